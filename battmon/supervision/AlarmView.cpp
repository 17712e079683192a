#include "supervision/AlarmView.h"

#include <algorithm>

namespace bm {

namespace {

constexpr std::array<DetailColumn, kDetailColumnCount> kColumns{{
    {"站点名称", -1, true, 80},
    {"电池组名称", -1, true, 80},
    {"单体电压", 0, true, 80},
    {"单体内阻", 1, true, 80},
    {"连接条电阻", 2, false, 80},
    {"电池温度", 3, false, 80},
    {"组压", 4, true, 80},
    {"充放电电流", 5, true, 80},
    {"浮充电流", 6, false, 80},
    {"环境温度", 7, true, 80},
    {"设备", 8, true, 80},
    {"通讯", 9, false, 80},
    {"浮充电压", 10, true, 80},
    {"浮充组压", 11, true, 80},
    {"", 12, false, 80},
    {"更新时间", -1, true, 200},
}};

const std::string kEmpty;

// A grid of the view starts with its title row and four data rows.
constexpr int kInitialRows = 5;

}  // namespace

const std::array<DetailColumn, kDetailColumnCount>& detailColumns() { return kColumns; }

bool columnHasCircle(int column)
{
    return column == 2 || column == 3 || column == 6 || column == 7 || (column >= 9 && column <= 14);
}

const std::string& TextGrid::cell(int col, int row) const
{
    auto it = cells_.find({row, col});
    return it == cells_.end() ? kEmpty : it->second;
}

void TextGrid::setCell(int col, int row, std::string text)
{
    if (text.empty())
        cells_.erase({row, col});
    else
        cells_[{row, col}] = std::move(text);
}

void TextGrid::clearData()
{
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first.first >= 1 && it->first.second >= 1)
            it = cells_.erase(it);
        else
            ++it;
    }
}

AlarmView::AlarmView() : alarmList_(5, kInitialRows), linkList_(3, kInitialRows) { resetLists(); }

void AlarmView::resetLists()
{
    alarmList_.setCell(1, 0, "告警站点");
    alarmList_.setCell(2, 0, "电池组");
    alarmList_.setCell(3, 0, "告警站点");
    alarmList_.setCell(4, 0, "电池组");
    linkList_.setCell(1, 0, "站点");
    linkList_.setCell(2, 0, "电池组");
    alarmList_.clearData();
    linkList_.clearData();
}

void AlarmView::showSweepEnd(const std::vector<AlarmViewRow>& rows, bool success, int unlinkedCount)
{
    const bool allFailed = !success && unlinkedCount == static_cast<int>(rows.size());
    total_ = allFailed ? TotalState{"连接失败", StateColour::Red} : TotalState{"工作正常", StateColour::Green};

    int k = 1;
    int r = 1;
    for (const auto& row : rows) {
        if (row.alarmWord == 0) continue;
        if (k % 2 == 1) {
            alarmList_.setCell(1, r, row.stationName);
            alarmList_.setCell(2, r, row.groupName);
        } else {
            alarmList_.setCell(3, r, row.stationName);
            alarmList_.setCell(4, r, row.groupName);
            ++r;
            // Only a completed sweep grows the list; after a failed one the names below the
            // last row stay out of sight. A row already there is not added again: a program that
            // runs for months (a desk sweeps every few seconds) would grow the grid without end.
            if (success && r > 4 && r >= alarmList_.rowCount()) alarmList_.setRowCount(alarmList_.rowCount() + 1);
        }
        ++k;
        total_ = {"告警", StateColour::Red};
    }

    int next = 1;
    for (const auto& row : rows) {
        if (row.linked || row.paused) continue;
        linkList_.setCell(1, next, row.stationName);
        linkList_.setCell(2, next, row.groupName);
        ++next;
    }
    // Every group that did not answer is listed, however many: a list cut at four rows showed a
    // site with a dead link as a site with four. It shrinks again as groups come back.
    linkList_.setRowCount(std::max(kInitialRows, next));
}

void AlarmView::flashTick(bool anyAlarm)
{
    if (!anyAlarm) return;
    panel_ = panel_ == PanelColour::Yellow ? PanelColour::BtnFace : PanelColour::Yellow;
}

const char* AlarmView::toggleSound()
{
    soundOn_ = !soundOn_;
    return soundCaption();
}

int tonesPerTick(const std::vector<std::uint16_t>& alarmWords, bool soundOn)
{
    if (!soundOn) return 0;
    int n = 0;
    for (auto w : alarmWords)
        if (w != 0) ++n;
    return n;
}

}  // namespace bm
