/*
 * Checks how the result of a sweep becomes what the window shows: the lists of alarmed and of
 * unlinked groups, the overall state with its colour, the flashing panel and the alarm tones.
 * Tests pass rows and the way the sweep ended to showSweepEnd and read the grids by column, then
 * row. Before showing another sweep they call resetLists, as a view keeps its grids between
 * sweeps. The remaining tests cover the detail columns, the run time text and the station count.
 */
#include <gtest/gtest.h>

#include "protocol/AlarmKinds.h"
#include "supervision/AlarmView.h"
#include "supervision/SystemInfo.h"
#include "protocol/Frames.h"

using namespace bm;

namespace {

// Builds linked rows only, the alarmed ones first and numbered from 1. The quiet ones have the
// word 0 and must not appear in the alarm list.
std::vector<AlarmViewRow> rows(int alarmed, int quiet = 0)
{
    std::vector<AlarmViewRow> rows;
    for (int i = 1; i <= alarmed; ++i) rows.push_back({"站" + std::to_string(i), "组" + std::to_string(i), 0x0001, true});
    for (int i = 1; i <= quiet; ++i) rows.push_back({"静" + std::to_string(i), "组", 0, true});
    return rows;
}

}  // namespace

// Two groups share a row, the odd ones in columns 1 and 2 and the even ones in columns 3 and 4, so
// the third lands in row 2. The row count of 5 includes the title row 0.
TEST(AlarmView, ThreeAlarmedGroups_FillRow1AndHalfOfRow2)
{
    AlarmView v;
    v.showSweepEnd(rows(3, 1), true, 0);
    const auto& g = v.alarmList();
    EXPECT_EQ(g.cell(1, 1), "站1");
    EXPECT_EQ(g.cell(2, 1), "组1");
    EXPECT_EQ(g.cell(3, 1), "站2");
    EXPECT_EQ(g.cell(4, 1), "组2");
    EXPECT_EQ(g.cell(1, 2), "站3");
    EXPECT_EQ(g.cell(3, 2), "");
    EXPECT_EQ(g.rowCount(), 5);
    EXPECT_EQ(v.totalState().text, "告警");
    EXPECT_EQ(v.totalState().colour, StateColour::Red);
}

// Four rows below the title hold eight groups. The ninth needs row 5, which makes 6 rows, and
// eleven groups need row 6, which makes 7. resetLists clears the names but keeps the titles and
// the row count.
TEST(AlarmView, NineAlarmed_AddOneRowAtTheEighth_NinthInRow5_LaterSweepsDoNotGrowItAgain)
{
    AlarmView v;
    v.showSweepEnd(rows(9), true, 0);
    EXPECT_EQ(v.alarmList().rowCount(), 6);
    EXPECT_EQ(v.alarmList().cell(1, 5), "站9");
    EXPECT_EQ(v.alarmList().cell(4, 4), "组8");

    v.resetLists();
    EXPECT_EQ(v.alarmList().cell(1, 5), "");
    EXPECT_EQ(v.alarmList().cell(1, 0), "告警站点");
    for (int sweep = 0; sweep < 1000; ++sweep) {
        v.resetLists();
        v.showSweepEnd(rows(9), true, 0);
    }
    EXPECT_EQ(v.alarmList().rowCount(), 6);  // the row is there: not added again
    v.resetLists();
    v.showSweepEnd(rows(11), true, 0);
    EXPECT_EQ(v.alarmList().rowCount(), 7);  // grown as far as the names need
    EXPECT_EQ(v.alarmList().cell(1, 6), "站11");

    v.resetLists();
    v.showSweepEnd(rows(9), false, 0);  // a sweep that ended on a silent last group
    EXPECT_EQ(v.alarmList().rowCount(), 7);  // never reduced
}

// With 5 rows the last visible one is row 4, so the ninth name goes into a cell outside the grid.
TEST(AlarmView, FailedSweep_NoRowAdded_NamesBelowTheLastRowStayHidden)
{
    AlarmView v;
    v.showSweepEnd(rows(9), false, 0);
    EXPECT_EQ(v.alarmList().rowCount(), 5);
    EXPECT_EQ(v.alarmList().cell(1, 5), "站9");  // written, but row 5 is not part of the grid
}

// The first unlinked of the groups get no link, and all of them carry the same alarm word.
struct TotalCase {
    const char* name;
    bool success;
    int unlinked;
    int groups;
    std::uint16_t word;
    const char* text;
    StateColour colour;
};
void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.name; }
class TotalStateTest : public ::testing::TestWithParam<TotalCase> {};
TEST_P(TotalStateTest, FollowsTheSweepsEnd)
{
    const auto& c = GetParam();
    std::vector<AlarmViewRow> rows;
    for (int i = 0; i < c.groups; ++i) rows.push_back({"站", "组", c.word, i >= c.unlinked});
    AlarmView v;
    v.showSweepEnd(rows, c.success, c.unlinked);
    EXPECT_EQ(v.totalState().text, c.text);
    EXPECT_EQ(v.totalState().colour, c.colour);
}
// An alarm word outranks a lost link: with all groups silent, old words still give the alarm text.
// Connection failure is shown only if no group answered and no word is set. 0x08 counts as an
// alarm too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TotalStateTest,
    ::testing::Values(TotalCase{"success_quiet", true, 0, 3, 0, "工作正常", StateColour::Green},
                      TotalCase{"last_silent_others_answered", false, 1, 3, 0, "工作正常", StateColour::Green},
                      TotalCase{"all_silent", false, 3, 3, 0, "连接失败", StateColour::Red},
                      TotalCase{"all_silent_old_alarm_words", false, 3, 3, 0x10, "告警", StateColour::Red},
                      TotalCase{"success_alarm", true, 0, 2, 0x08, "告警", StateColour::Red}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the alarm list, this one shrinks again. Six silent groups need 7 rows with the title;
// when five return, the sixth moves up to row 1 and the count falls back to 5.
TEST(AlarmView, LinkFailureList_OneGroupPerRow_EverySilentGroupShown_ShrinksWhenTheyReturn)
{
    AlarmView v;
    std::vector<AlarmViewRow> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({"站" + std::to_string(i), "组", 0, false});
    v.showSweepEnd(rows, false, 6);
    EXPECT_EQ(v.linkList().cell(1, 1), "站1");
    EXPECT_EQ(v.linkList().cell(2, 4), "组");
    EXPECT_EQ(v.linkList().cell(1, 6), "站6");
    EXPECT_EQ(v.linkList().rowCount(), 7);  // the title and all six
    EXPECT_EQ(v.linkList().cell(1, 0), "站点");

    for (int i = 0; i < 5; ++i) rows[static_cast<std::size_t>(i)].linked = true;
    v.resetLists();
    v.showSweepEnd(rows, false, 1);
    EXPECT_EQ(v.linkList().cell(1, 1), "站6");
    EXPECT_EQ(v.linkList().rowCount(), 5);  // back to the four rows it starts with
}

// Each tick in alarm swaps the two colours, while a tick without alarm leaves the colour as it is.
// The panel therefore stays yellow if the alarm clears after an odd number of swaps.
TEST(AlarmView, Flash_AlternatesWhileInAlarm_StaysYellowWhenTheLastAlarmClears)
{
    AlarmView v;
    EXPECT_EQ(v.panelColour(), PanelColour::BtnFace);
    v.flashTick(false);
    EXPECT_EQ(v.panelColour(), PanelColour::BtnFace);
    v.flashTick(true);
    EXPECT_EQ(v.panelColour(), PanelColour::Yellow);
    v.flashTick(true);
    EXPECT_EQ(v.panelColour(), PanelColour::BtnFace);
    v.flashTick(true);
    v.flashTick(false);
    EXPECT_EQ(v.panelColour(), PanelColour::Yellow);
}

// One tone goes to each word that is not 0, whichever bit is set. toggleSound returns the caption
// for the next press, so switching off gives the text for switching on.
TEST(AlarmView, SoundSwitch_ThreeAlarmedGroupsGiveThreeTones_NoneWhenSwitchedOff)
{
    AlarmView v;
    EXPECT_EQ(tonesPerTick({0x1, 0, 0x8, 0x100}, v.soundOn()), 3);
    EXPECT_STREQ(v.toggleSound(), "打开声音警报");
    EXPECT_EQ(tonesPerTick({0x1, 0, 0x8, 0x100}, v.soundOn()), 0);
    EXPECT_STREQ(v.toggleSound(), "关闭声音警报");
    EXPECT_EQ(tonesPerTick({0x1}, v.soundOn()), 1);
}

// The grid takes the bit number as the column index minus 2, so column 10 shows bit 8, which is
// set in 0x0100. Grid title and alarm text name that bit differently, and both must stay so.
TEST(DetailColumns, Bit8_IsTheDeviceColumnInTheGrid_ButCapacityInTheText)
{
    const auto& cols = detailColumns();
    EXPECT_STREQ(cols[10].title, "设备");
    EXPECT_EQ(cols[10].bit, 8);
    EXPECT_TRUE(columnHasCircle(10));
    EXPECT_TRUE(TestBit(0x0100, 10 - 2));
    EXPECT_STREQ(alarmKindText(8), "容量");
    int visible = 0;
    for (const auto& c : cols) visible += c.visible ? 1 : 0;
    EXPECT_EQ(visible, 11);
    EXPECT_EQ(cols[15].width, 200);
    for (int hidden : {4, 5, 8, 11, 14}) EXPECT_FALSE(cols[static_cast<std::size_t>(hidden)].visible) << hidden;
}

struct RunTimeCase {
    qint64 seconds;
    const char* text;
};
void PrintTo(const RunTimeCase& c, std::ostream* os) { *os << c.seconds << "s"; }
class RunTimeTest : public ::testing::TestWithParam<RunTimeCase> {};
// 93900 s is 86400 + 7200 + 300, hence 1 day, 2 hours and 5 minutes. Leftover seconds are dropped,
// so 86399 s gives 23:59. A time before the start gives no value, which the test turns into its
// own marker.
TEST_P(RunTimeTest, DaysThenHoursAndMinutes)
{
    const QDateTime start(QDate(2024, 12, 15), QTime(10, 0, 0));
    EXPECT_EQ(runTimeText(start.addSecs(GetParam().seconds), start).value_or("<none>"), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, RunTimeTest,
                         ::testing::Values(RunTimeCase{0, "0天 00 时 00分 "}, RunTimeCase{93900, "1天 02 时 05分 "},
                                           RunTimeCase{86399, "0天 23 时 59分 "}, RunTimeCase{40 * 86400 + 60, "40天 00 时 01分 "},
                                           RunTimeCase{-5, "<none>"}));

// Only neighbours are compared: in {1, 1, 2, 1} the last 1 starts a new run, which makes 3
// although there are two distinct numbers. An empty list gives 0.
TEST(StationCount, CountsRunsOfEqualStationNumbers)
{
    EXPECT_EQ(countStationRuns({1, 1, 2, 1}), 3);
    EXPECT_EQ(countStationRuns({1, 1, 1}), 1);
    EXPECT_EQ(countStationRuns({}), 0);
    EXPECT_EQ(countStationRuns({3, 1, 2}), 3);
}
