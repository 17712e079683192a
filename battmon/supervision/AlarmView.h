#pragma once
// What the supervision view shows after a sweep, without a screen: the total state, the alarm
// list that grows two groups a row, the link-failure list with a row per silent group, the
// flashing of the total-state panel and the sound switch. The window copies this into its
// controls.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bm {

// One column of the group grid: its title, which alarm bit it shows (-1: a text column) and
// whether it is shown at all.
struct DetailColumn {
    const char* title;
    int bit;
    bool visible;
    int width;
};
inline constexpr int kDetailColumnCount = 16;
inline constexpr int kCollectTimeColumn = 15;
const std::array<DetailColumn, kDetailColumnCount>& detailColumns();

// Columns that carry a red/green circle in the group rows.
bool columnHasCircle(int column);

// What the view needs of one monitored group.
struct AlarmViewRow {
    std::string stationName;
    std::string groupName;
    std::uint16_t alarmWord = 0;
    bool linked = false;
    bool paused = false;  // its link is a device window's: neither answered nor failed
};

// A string grid as the view keeps it: row 0 holds titles, rows 1.. data. Cells may be written
// below the last row; they are kept but not shown, as a grid that did not grow hides them.
class TextGrid {
public:
    TextGrid(int columns, int rowCount) : columns_(columns), rowCount_(rowCount) {}

    int columns() const { return columns_; }
    int rowCount() const { return rowCount_; }
    void setRowCount(int n) { rowCount_ = n; }

    const std::string& cell(int col, int row) const;
    void setCell(int col, int row, std::string text);
    // Empties rows 1.. in columns 1..; titles and the row count stay.
    void clearData();

private:
    int columns_;
    int rowCount_;
    std::map<std::pair<int, int>, std::string> cells_;  // (row, col)
};

enum class StateColour { Green, Red };
enum class PanelColour { BtnFace, Yellow };

struct TotalState {
    std::string text = "工作正常";
    StateColour colour = StateColour::Green;
};

class AlarmView {
public:
    AlarmView();

    // Before every sweep: titles back, data cells emptied, row counts kept.
    void resetLists();

    // End of a sweep; success = every group was reached in turn (the last one answered).
    // unlinkedCount is the sweep's count of groups that did not answer (failure only).
    void showSweepEnd(const std::vector<AlarmViewRow>& rows, bool success, int unlinkedCount);

    // tmrAlarmFlash: alternates the panel between yellow and the button face while any group
    // is in alarm; otherwise leaves the colour as it is.
    void flashTick(bool anyAlarm);

    // warningBtn: toggles the sound and returns the button's new caption.
    const char* toggleSound();
    bool soundOn() const { return soundOn_; }
    // A new alarm was raised: switched off or not, the tone sounds again.
    void newAlarmRaised() { soundOn_ = true; }
    const char* soundCaption() const { return soundOn_ ? "关闭声音警报" : "打开声音警报"; }

    const TextGrid& alarmList() const { return alarmList_; }
    const TextGrid& linkList() const { return linkList_; }
    const TotalState& totalState() const { return total_; }
    PanelColour panelColour() const { return panel_; }

private:
    TextGrid alarmList_;
    TextGrid linkList_;
    TotalState total_;
    PanelColour panel_ = PanelColour::BtnFace;
    bool soundOn_ = true;
};

// Number of tones one tick of tmrVoiceWarning sounds: one per group in alarm, none when off.
int tonesPerTick(const std::vector<std::uint16_t>& alarmWords, bool soundOn);

}  // namespace bm
