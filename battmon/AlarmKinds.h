#pragma once
// The sixteen bits of a group's alarm word: the kind texts of the alarm messages and the columns
// of the supervision grid. The two name the bits differently from bit 8 on; both are kept as the
// field knows them.
#include <array>
#include <cstdint>
#include <string>

namespace bm {

// Kind text of bit 0..15 in an alarm message ("单体电压" ... "电池组需更换").
const char* AlarmKindText(int bit);

// Bits 2, 3 and 6 count as an alarm but never produce a message.
bool BitProducesText(int bit);

// "<station>-<group> <kind> 告警|恢复", e.g. 一号站-1#电池组 单体电压 告警.
std::string AlarmText(const std::string& stationName, const std::string& groupName, int bit, bool raised);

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
const std::array<DetailColumn, kDetailColumnCount>& DetailColumns();

// Columns that carry a red/green circle in the group rows.
bool ColumnHasCircle(int column);

// "yy-mm-dd hh:nn:ss" from the first three words of a collect-time block (high byte first).
std::string CollectTimeText(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2);

}  // namespace bm
