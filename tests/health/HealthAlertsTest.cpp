// The health alarms: journal rows raised and cleared once per change of a cell's state, across
// restarts; one text per group and day, none for 关注, none when notify is off; the texts as the
// journal, the SMS and the MQTT events say them.
#include <gtest/gtest.h>

#include "health/HealthAlerts.h"
#include "journal/AlarmJournal.h"
#include "store/HealthTextMarks.h"
#include "support/TempRoot.h"

using namespace bm::health;
using bm::journal::AlarmJournal;
using bm::journal::GroupRef;
using bm::journal::JournalRow;
using bm::journal::JournalState;
using bm::journal::healthBit;

namespace {

// The two groups differ in station id, group id and names, so an alarm filed under the wrong one
// shows up.
const GroupRef kG{1, 1, "一号变电站", "1#电池组"};
const GroupRef kOther{2, 3, "二号变电站", "3#电池组"};

// `day` counts from 1 March 2026: at(1, 9) is 2 March, 09:00. Texts are limited per calendar day,
// so the day matters more than the hours between two steps.
QDateTime at(int day, int hour) { return QDateTime(QDate(2026, 3, 1).addDays(day), QTime(hour, 0)); }

using Findings = std::vector<HealthFinding>;

HealthFinding watch(int cell, std::string why) { return {cell, HealthState::Watch, {std::move(why)}}; }
HealthFinding alarm(int cell, std::string why) { return {cell, HealthState::Alarm, {std::move(why)}}; }

std::vector<std::string> textsOf(const std::vector<JournalRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

// The journal and the text marks of one run of the program; a restart is a new one.
struct Store {
    AlarmJournal journal;
    bm::store::HealthTextMarks marks;
    // Journal and marks share one database file. EXPECT is used because googletest's ASSERT macros
    // cannot be used in a constructor.
    explicit Store(const std::filesystem::path& file)
    {
        EXPECT_TRUE(journal.open(file));
        EXPECT_TRUE(marks.open(file));
    }
};

class HealthAlertsTest : public ::testing::Test {
protected:
    // Switching notify off means passing no marks at all; settleHealth then writes its rows but
    // returns no texts.
    bm::journal::JournalWork settle(const HealthJudgement& j, const QDateTime& t, bool notify = true)
    {
        auto w = settleHealth(store->journal, notify ? &store->marks : nullptr, j, t);
        EXPECT_TRUE(w.error.empty()) << w.error;
        return w;
    }
    // The new Store is built before the old one is released, so both have the file open for a
    // moment. What the old one knew only in memory is lost; the file has to carry the rest.
    void restart() { store = std::make_unique<Store>(root / "History.db"); }

    bmtest::TempRoot root;
    // Must stay below `root`: its initialiser uses the path, and the store has to close before the
    // directory goes.
    std::unique_ptr<Store> store = std::make_unique<Store>(root / "History.db");
};

TEST_F(HealthAlertsTest, RowsRaisedAndClearedOncePerChange_TextsOncePerGroupAndDay_AcrossRestarts)
{
    struct Step {
        QDateTime at;
        bool restartFirst;
        Findings findings;  // of kG, whose cells 3 and 5 are judged
        std::vector<std::string> rows;
        std::vector<std::string> texts;
    };
    const std::string g = "一号变电站-1#电池组 健康 ";
    // The steps build on each other, so their order matters. On day 0 cell 5 takes the day's text
    // at 12:00, so cell 3, at 告警 from 14:00, waits until 09:00 the next day. That text names only
    // cell 3, as cell 5 has been told. When cell 5 returns at 13:00 the day is taken again, and
    // its text comes at midnight, when the date changes.
    const std::vector<Step> steps{
        {at(0, 10), false, {watch(5, "内阻超基准 +24.9%")}, {g + "第5节 关注: 内阻超基准 +24.9%"}, {}},
        // The same level with other figures is no change.
        {at(0, 11), false, {watch(5, "内阻超基准 +25.3%")}, {}, {}},
        {at(0, 12),
         true,
         {watch(3, "浮充电压偏离中位数 +62 mV"), alarm(5, "内阻超基准 +52.1%")},
         {g + "第3节 关注: 浮充电压偏离中位数 +62 mV", g + "第5节 告警: 内阻超基准 +52.1%"},
         {g + "告警 第5节: 内阻超基准 +52.1%"}},
        // A restart raises nothing twice and sends nothing twice.
        {at(0, 13), true, {watch(3, "浮充电压偏离中位数 +62 mV"), alarm(5, "内阻超基准 +52.1%")}, {}, {}},
        // A second cell at 告警 the same day: its row at once, its text the next day.
        {at(0, 14),
         false,
         {alarm(3, "内阻超基准 +50.0%"), alarm(5, "内阻超基准 +52.4%")},
         {g + "第3节 告警: 内阻超基准 +50.0%"},
         {}},
        {at(1, 9), true, {alarm(3, "内阻超基准 +50.2%"), alarm(5, "内阻超基准 +52.6%")}, {}, {g + "告警 第3节: 内阻超基准 +50.2%"}},
        {at(1, 10), false, {alarm(3, "内阻超基准 +50.2%"), alarm(5, "内阻超基准 +52.6%")}, {}, {}},
        {at(1, 11), false, {}, {g + "第3节 正常", g + "第5节 正常"}, {}},
        {at(1, 12), true, {}, {}, {}},
        {at(1, 13), false, {alarm(5, "内阻超基准 +55.0%")}, {g + "第5节 告警: 内阻超基准 +55.0%"}, {}},
        {at(2, 0), false, {alarm(5, "内阻超基准 +55.0%")}, {}, {g + "告警 第5节: 内阻超基准 +55.0%"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // The restart comes before the judgement, so the step can rely only on what earlier steps
        // left in the file.
        if (s.restartFirst) restart();
        const auto w = settle({{kG, s.findings}}, s.at);
        EXPECT_EQ(textsOf(w.rows), s.rows) << "step " << i;
        EXPECT_EQ(w.texts, s.texts) << "step " << i;
    }
    restart();
    auto all = store->journal.query({});
    ASSERT_TRUE(all) << all.error;
    // The steps write 1, 2, 1, 2 and 1 rows; those in which no cell changes its level add none.
    ASSERT_EQ(all.value.size(), 7u);
    for (const auto& r : all.value) {
        EXPECT_EQ(r.kind, "健康");
        EXPECT_EQ(r.group.station, "一号变电站");
    }
    // Oldest first: row 0 is cell 5's first 关注, and row 4 is cell 3 going back to normal on day 1
    // at 11:00.
    EXPECT_EQ(all.value[0].bit, healthBit(5));
    EXPECT_EQ(all.value[0].state, JournalState::Raised);
    EXPECT_TRUE(all.value[0].needsAck());
    EXPECT_EQ(all.value[4].state, JournalState::Cleared);
    EXPECT_EQ(all.value[4].time, at(1, 11));
    // Only cell 5 is left: it was raised again after the clearing, while cell 3 stayed normal.
    EXPECT_EQ(store->journal.raisedHealth().value, (bm::journal::RaisedHealth{{1, 1, healthBit(5)}}));
}

TEST_F(HealthAlertsTest, NoTextWhenNotifyIsOff_RowsAllTheSame)
{
    auto w = settle({{kG, {alarm(5, "内阻超基准 +52.1%")}}}, at(0, 10), false);
    EXPECT_EQ(w.rows.size(), 1u);
    EXPECT_TRUE(w.texts.empty());
    // The row of the first judgement stands although no text was sent, so the same level raises no
    // second one.
    w = settle({{kG, {alarm(5, "内阻超基准 +52.1%")}}}, at(0, 11), false);
    EXPECT_TRUE(w.rows.empty());
    EXPECT_TRUE(w.texts.empty());
    EXPECT_TRUE(store->marks.all().value.empty()) << "no day is taken by a text not sent";
    // Switched on again: what is at 告警 and was never told is told once.
    w = settle({{kG, {alarm(5, "内阻超基准 +52.1%")}}}, at(0, 12));
    EXPECT_EQ(w.texts, std::vector<std::string>{"一号变电站-1#电池组 健康 告警 第5节: 内阻超基准 +52.1%"});
}

TEST_F(HealthAlertsTest, GroupsKeepTheirOwnAlarms_AGroupNotJudgedKeepsItsAlarms_ACellNoLongerThereIsCleared)
{
    // Cell 0 stands for the group as a whole and is written 整组 in its row. Cell 24 is only at 关注,
    // so it gets a row but no text.
    auto w = settle({{kG, {alarm(0, "容量测试 78.0%，建议更换"), watch(24, "内阻超基准 +21.0%")}},
                     {kOther, {alarm(2, "内阻超基准 +51.0%")}}},
                    at(0, 10));
    EXPECT_EQ(textsOf(w.rows), (std::vector<std::string>{"一号变电站-1#电池组 健康 整组 告警: 容量测试 78.0%，建议更换",
                                                         "一号变电站-1#电池组 健康 第24节 关注: 内阻超基准 +21.0%",
                                                         "二号变电站-3#电池组 健康 第2节 告警: 内阻超基准 +51.0%"}));
    EXPECT_EQ(w.texts, (std::vector<std::string>{"一号变电站-1#电池组 健康 告警: 容量测试 78.0%，建议更换",
                                                 "二号变电站-3#电池组 健康 告警 第2节: 内阻超基准 +51.0%"}));
    // Group kG now has 12 cells and its capacity test is still low; kOther was not read.
    w = settle({{kG, {alarm(0, "容量测试 78.0%，建议更换")}}}, at(0, 11));
    EXPECT_EQ(textsOf(w.rows), std::vector<std::string>{"一号变电站-1#电池组 健康 第24节 正常"});
    EXPECT_EQ(store->journal.raisedHealth().value,
              (bm::journal::RaisedHealth{{1, 1, healthBit(0)}, {2, 3, healthBit(2)}}));
}

TEST(HealthAlertTexts, TheCellsComeFirst_TheirReasonsAfter)
{
    struct Case {
        Findings alarms;
        std::string text;
    };
    // With several cells the numbers are gathered in front, 第5、7节, and each cell's reasons follow
    // under its own number. Cell 0 adds no number: its reason comes first and unlabelled. Further
    // reasons of the same cell follow after ； without repeating the number.
    const Case cases[] = {
        {{alarm(5, "内阻超基准 +52.1%")}, "一号变电站-1#电池组 健康 告警 第5节: 内阻超基准 +52.1%"},
        {{alarm(5, "内阻超基准 +52.1%"), alarm(7, "内阻超基准 +50.3%")},
         "一号变电站-1#电池组 健康 告警 第5、7节: 第5节 内阻超基准 +52.1%；第7节 内阻超基准 +50.3%"},
        {{{0, HealthState::Alarm, {"容量测试 78.0%，建议更换"}}, {5, HealthState::Alarm, {"内阻超基准 +52.1%", "温度高于环境 +6.3°C"}}},
         "一号变电站-1#电池组 健康 告警 第5节: 容量测试 78.0%，建议更换；第5节 内阻超基准 +52.1%；温度高于环境 +6.3°C"},
        {{alarm(0, "容量测试 78.0%，建议更换")}, "一号变电站-1#电池组 健康 告警: 容量测试 78.0%，建议更换"},
    };
    for (const auto& c : cases) EXPECT_EQ(healthAlarmText(kG, c.alarms), c.text);
    EXPECT_EQ(healthRowText(kG, 5, HealthState::Watch, {"内阻超基准 +24.9%", "浮充电压偏离中位数 +62 mV"}),
              "一号变电站-1#电池组 健康 第5节 关注: 内阻超基准 +24.9%；浮充电压偏离中位数 +62 mV");
    // A normal state has no reasons, so the colon is dropped too.
    EXPECT_EQ(healthRowText(kG, 5, HealthState::Normal, {}), "一号变电站-1#电池组 健康 第5节 正常");
}

TEST(HealthAlertTexts, ARowsLevelIsReadAfterItsOwnNames)
{
    auto row = [](GroupRef g, int cell, JournalState s, std::string text, const char* kind = "健康") {
        JournalRow r;
        r.group = std::move(g);
        r.bit = healthBit(cell);
        r.kind = kind;
        r.state = s;
        r.text = std::move(text);
        return r;
    };
    // Both names contain 告警, and the group name even looks like an alarm on cell 5. Searching the
    // whole text for the level would read the 关注 row below as an alarm, so the level has to be
    // looked for after the names.
    const GroupRef odd{1, 1, "告警站", "告警 第5节 告警"};
    EXPECT_EQ(healthStateOfRow(row(kG, 5, JournalState::Raised, healthRowText(kG, 5, HealthState::Alarm, {"x"}))),
              HealthState::Alarm);
    EXPECT_EQ(healthStateOfRow(row(odd, 5, JournalState::Raised, healthRowText(odd, 5, HealthState::Watch, {"告警"}))),
              HealthState::Watch);
    EXPECT_EQ(healthStateOfRow(row(odd, 5, JournalState::Raised, healthRowText(odd, 5, HealthState::Alarm, {}))),
              HealthState::Alarm);
    // The text does not begin with the row's own names, so the 告警 in it is not trusted; a raised
    // row then counts as 关注, the lower of the two levels.
    EXPECT_EQ(healthStateOfRow(row(kG, 5, JournalState::Raised, "edited by hand 告警")), HealthState::Watch);
    // A cleared row is normal by its state alone.
    EXPECT_EQ(healthStateOfRow(row(kG, 5, JournalState::Cleared, "")), HealthState::Normal);
    // A row of another kind has no health state, so the result is empty and not 正常.
    EXPECT_FALSE(healthStateOfRow(row(kG, 5, JournalState::Raised, "", "采集")));
}

TEST(HealthJudgements, FromTheReport_UnreadGroupsPassedOver_ChangesCarryTheirReasons)
{
    HealthReport rep;
    GroupHealth a;
    a.tsId = 2;
    a.groupId = 1;
    a.station = "二号变电站";
    a.group = "1#电池组";
    a.ownState = HealthState::Watch;
    a.reasons = {"容量测试 85.0%"};
    CellHealth c7, c2, c1;
    c7.cell = 7;
    c7.state = HealthState::Alarm;
    c7.reasons = {"内阻超基准 +52.1%"};
    c2.cell = 2;
    c2.state = HealthState::Watch;
    c2.reasons = {"温度高于环境 +6.3°C"};
    c1.cell = 1;
    // Deliberately out of order, and with cell 1 left at its default state, to show that findings
    // are sorted by cell and leave out a cell with nothing to report.
    a.cells = {c7, c2, c1};
    // Copied once `a` is complete, so both groups have the same findings and differ only in
    // station.
    GroupHealth b = a;
    b.tsId = 1;
    b.station = "一号变电站";
    GroupHealth unread = a;
    unread.tsId = 3;
    rep.groups = {a, b, unread};

    // The second argument lists the unread groups by station and group id. Station 3 is dropped
    // from the judgement, so its earlier alarms would stay as they are.
    const auto j = judgementOf(rep, {{3, 1}});
    ASSERT_EQ(j.size(), 2u);
    // Sorted by station id, although station 2 came first in the report.
    EXPECT_EQ(j[0].group.tsId, 1);
    EXPECT_EQ(j[1].group.station, "二号变电站");
    // The group's own state becomes the finding for cell 0 and so comes before the cells.
    EXPECT_EQ(j[1].findings, (Findings{{0, HealthState::Watch, {"容量测试 85.0%"}}, watch(2, "温度高于环境 +6.3°C"),
                                       alarm(7, "内阻超基准 +52.1%")}));

    const auto rows = healthRows(j, {}, at(0, 10));
    // With no earlier rows each finding is a change: two groups with three findings each.
    ASSERT_EQ(rows.size(), 6u);
    const auto changes = healthChanges(rows, j);
    ASSERT_EQ(changes.size(), 6u);
    // Changes keep the order of the rows, cells 0, 2 and 7 of station 1 first, so index 2 is cell
    // 7.
    EXPECT_EQ(changes[2].cell, 7);
    EXPECT_EQ(changes[2].state, HealthState::Alarm);
    EXPECT_EQ(changes[2].reasons, std::vector<std::string>{"内阻超基准 +52.1%"});
    EXPECT_EQ(changes[2].text, "一号变电站-1#电池组 健康 第7节 告警: 内阻超基准 +52.1%");
    EXPECT_EQ(changes[2].time, at(0, 10));

    bm::journal::LastRows last;
    // The key is station, group and bit, so equal cells of the two stations stay apart.
    for (auto r : rows) last[{r.group.tsId, r.group.groupId, r.bit}] = r;
    // Station 1 is judged with no findings, which clears its three alarms; station 2 is not judged
    // and adds nothing. `j` still holds the old reasons for these cells, yet a change to normal
    // must not take them over.
    const auto cleared = healthChanges(healthRows({{j[0].group, {}}}, last, at(0, 11)), j);
    ASSERT_EQ(cleared.size(), 3u);
    EXPECT_EQ(cleared[0].state, HealthState::Normal);
    EXPECT_TRUE(cleared[0].reasons.empty());
}

}  // namespace
