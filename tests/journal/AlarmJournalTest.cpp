// The journal's rows for alarm words, link changes, collection alarms, rows of a kind judged
// elsewhere (health) and acknowledgements, and what it remembers across a restart.
#include <gtest/gtest.h>

#include <set>

#include "journal/AlarmJournal.h"
#include "support/TempRoot.h"

using namespace bm::journal;

namespace {

// Station and group numbers are equal in kG1 but differ in kG2, so a key built in the wrong order
// shows up with kG2.
const GroupRef kG1{1, 1, "一号站", "1#电池组"};
const GroupRef kG2{2, 3, "二号站", "3#电池组"};

// A text that does not fit the format gives an invalid QDateTime, not an error.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

std::vector<std::string> texts(const std::vector<JournalRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

// Each test gets an empty journal under its own temporary root. The root is declared first, so it
// exists before the journal is opened and outlives it.
struct AlarmJournalTest : ::testing::Test {
    bmtest::TempRoot root;
    AlarmJournal j;
    // A fatal failure here keeps the test body from running on a closed journal.
    void SetUp() override { ASSERT_TRUE(j.open()); }
    // The unfiltered query returns rows in the order they were written, which the indexes in the
    // tests rely on.
    std::vector<JournalRow> all()
    {
        auto r = j.query({});
        EXPECT_TRUE(r) << r.error;
        return r.value;
    }
};

// Each word is compared with the one before it, and only the bits that changed give rows. A word
// that repeats gives none.
TEST_F(AlarmJournalTest, RisingAndClearing_OneRowPerChangedBitWithAText)
{
    struct Step {
        std::uint16_t word;
        std::vector<std::string> rows;
    };
    // 0x0011 raises bits 0 and 4. 0x004D keeps bit 0 and drops bit 4. 0x8001 keeps bit 0 and
    // raises bit 15, while bits 2, 3 and 6 fall without a row. 0x0000 clears bits 0 and 15. That
    // makes 2 + 0 + 1 + 1 + 2 = 6 rows.
    const std::vector<Step> steps{
        {0x0011, {"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警"}},
        {0x0011, {}},
        {0x004D, {"一号站-1#电池组 组压 恢复"}},  // bits 2, 3 and 6 have no text and no row
        {0x8001, {"一号站-1#电池组 电池组需更换 告警"}},
        {0x0000, {"一号站-1#电池组 单体电压 恢复", "一号站-1#电池组 电池组需更换 恢复"}},
    };
    for (const auto& s : steps) {
        auto r = j.recordAlarmWord(kG1, s.word, at("2026-12-15 10:00:00"));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(texts(r.value), s.rows) << std::hex << s.word;
    }
    const auto rows = all();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].kind, "单体电压");
    EXPECT_EQ(rows[0].bit, 0);
    EXPECT_EQ(rows[0].state, JournalState::Raised);
    EXPECT_EQ(rows[2].state, JournalState::Cleared);
    EXPECT_EQ(rows[0].group.station, "一号站");
    EXPECT_EQ(rows[0].time, at("2026-12-15 10:00:00"));
    EXPECT_FALSE(rows[0].acked());
}

// The state to compare with comes from the file, not from memory: a second journal object must
// know which bits the first one left raised.
TEST_F(AlarmJournalTest, Restart_NoSecondRowForWhatWasRaised_AndAClearingMeanwhileIsJournaled)
{
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0011, at("2026-12-15 10:00:00")));
    ASSERT_TRUE(j.recordAlarmWord(kG2, 0x0100, at("2026-12-15 10:00:05")));
    // Closed first, so that the second object stands for a new run of the program.
    j.close();

    AlarmJournal again;
    ASSERT_TRUE(again.open());
    auto raised = again.raisedBits();
    ASSERT_TRUE(raised) << raised.error;
    EXPECT_EQ(raised.value, (RaisedBits{{{1, 1}, 0x0011}, {{2, 3}, 0x0100}}));
    // The same word as before the restart changes nothing, so nothing is written a second time.
    auto same = again.recordAlarmWord(kG1, 0x0011, at("2026-12-15 11:00:00"));
    ASSERT_TRUE(same);
    EXPECT_TRUE(same.value.empty());
    // The alarm went away while the program was down; the first word after the restart still has
    // to bring its clearing.
    auto cleared = again.recordAlarmWord(kG2, 0x0000, at("2026-12-15 11:00:05"));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(texts(cleared.value), std::vector<std::string>{"二号站-3#电池组 容量 恢复"});
    // Three raised rows from before the restart, bits 0 and 4 of kG1 and bit 8 of kG2, and one
    // clearing.
    EXPECT_EQ(again.query({}).value.size(), 4u);
}

// A first answer from a group gives no row, but a first failure does, even for a group that never
// answered. After that only a change of the link is journaled.
TEST_F(AlarmJournalTest, LinkChanges_UnlinkedAndLinkedAgain_FirstAnswerIsNoNews)
{
    struct Step {
        const GroupRef* g;
        bool linked;
        std::vector<std::string> rows;
    };
    const std::vector<Step> steps{
        {&kG1, true, {}},
        {&kG1, false, {"一号站-1#电池组 通讯 连接失败"}},
        {&kG1, false, {}},
        {&kG1, true, {"一号站-1#电池组 通讯 连接成功"}},
        {&kG2, false, {"二号站-3#电池组 通讯 连接失败"}},  // never answered since the journal began
    };
    for (const auto& s : steps) {
        auto r = j.recordLink(*s.g, s.linked, at("2026-12-15 10:00:00"));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(texts(r.value), s.rows);
    }
    const auto rows = all();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, "通讯");
    EXPECT_EQ(rows[0].bit, kLinkBit);
    EXPECT_EQ(rows[0].state, JournalState::Unlinked);
    EXPECT_EQ(rows[1].state, JournalState::Linked);
    // Link rows are for information; only raised alarms wait for somebody.
    EXPECT_FALSE(rows[0].needsAck());
}

// Ids count up from 1 in the order of writing, so the calls below can name rows by number. The
// return value lists just the rows that this call acknowledged.
TEST_F(AlarmJournalTest, Acknowledge_OneByAnOperatorWithNote_AllOfAGroupByAnAdministrator)
{
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0011, at("2026-12-15 10:00:00")));  // rows 1, 2
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0001, at("2026-12-15 10:01:00")));  // row 3 cleared
    ASSERT_TRUE(j.recordAlarmWord(kG2, 0x0080, at("2026-12-15 10:02:00")));  // row 4

    auto one = j.acknowledge({1, 3, 99}, "operator1", "已派人检查", at("2026-12-15 10:05:00"));
    ASSERT_TRUE(one) << one.error;
    EXPECT_EQ(one.value, std::vector<std::int64_t>{1});  // a clearing and an unknown id need none
    auto again = j.acknowledge({1}, "admin", "", at("2026-12-15 10:06:00"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again.value.empty());  // the first acknowledgement stays

    auto row1 = j.row(1);
    // Two checks: the read itself worked, and a row with that id was found.
    ASSERT_TRUE(row1 && row1.value);
    EXPECT_EQ(row1.value->ackedBy, "operator1");
    EXPECT_EQ(row1.value->ackedAt, at("2026-12-15 10:05:00"));
    EXPECT_EQ(row1.value->note, "已派人检查");

    // Rows 2 and 4 still wait. Row 2 does so although its alarm was cleared by row 3, because a
    // clearing does not count as an acknowledgement.
    JournalFilter waiting;
    waiting.waitingOnly = true;
    EXPECT_EQ(j.query(waiting).value.size(), 2u);
    // Takes the remaining row of station 1, group 1 and has to leave row 4 of the other station
    // waiting.
    auto group = j.acknowledgeGroup(1, 1, "admin", "", at("2026-12-15 10:07:00"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group.value, std::vector<std::int64_t>{2});
    auto left = j.query(waiting);
    ASSERT_EQ(left.value.size(), 1u);
    EXPECT_EQ(left.value[0].group.tsId, 2);
}

// Four rows are set up: 1 raised and 2 cleared for kG1, 3 raised and 4 unlinked for kG2. Row 3 is
// acknowledged, so row 1 is the only one that waits.
TEST_F(AlarmJournalTest, Filters_DatesStationStateAndWaitingFirst)
{
    // One second before midnight, with the clearing exactly at midnight: the filter for the 14th
    // has to leave out row 1 and take row 2.
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0001, at("2026-12-13 23:59:59")));
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0000, at("2026-12-14 00:00:00")));
    ASSERT_TRUE(j.recordAlarmWord(kG2, 0x0010, at("2026-12-15 08:00:00")));
    ASSERT_TRUE(j.recordLink(kG2, false, at("2026-12-15 09:00:00")));
    ASSERT_TRUE(j.acknowledge({3}, "admin", "", at("2026-12-15 09:30:00")));

    struct Case {
        const char* what;
        JournalFilter f;
        std::vector<std::int64_t> ids;
    };
    JournalFilter day14;
    day14.from = day14.to = QDate(2026, 12, 14);
    JournalFilter from14;
    from14.from = QDate(2026, 12, 14);
    JournalFilter station2;
    station2.tsId = 2;
    JournalFilter unlinked;
    unlinked.state = JournalState::Unlinked;
    JournalFilter kind;
    kind.kind = "单体电压";
    // Row 1 is the oldest but the only one waiting, so it comes first; the others follow from
    // newest to oldest as 4, 3, 2.
    JournalFilter first;
    first.waitingFirst = true;
    // Copies the order of `first`, then skips one row and takes two: 1, 4, 3, 2 becomes 4, 3.
    JournalFilter page = first;
    page.limit = 2;
    page.offset = 1;
    const std::vector<Case> cases{
        {"one day, both ends included", day14, {2}},
        {"from a day on", from14, {2, 3, 4}},
        {"a station", station2, {3, 4}},
        {"a state", unlinked, {4}},
        {"a kind", kind, {1, 2}},
        {"waiting first, then newest first", first, {1, 4, 3, 2}},
        {"a page of that", page, {4, 3}},
    };
    for (const auto& c : cases) {
        auto r = j.query(c.f);
        ASSERT_TRUE(r) << r.error;
        std::vector<std::int64_t> ids;
        for (const auto& row : r.value) ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }

    // Rows 1, 3 and 4 each differ in station or kind, so each makes a count of 1.
    auto counts = j.counts({});
    ASSERT_TRUE(counts) << counts.error;
    ASSERT_EQ(counts.value.size(), 3u);  // raised and unlinked rows count; clearings do not
    for (const auto& c : counts.value) EXPECT_EQ(c.count, 1) << c.station << " " << c.kind;
}

// The state is kept for each pair of group and kind: a failure of the event log does not hide one
// of the group voltage log, nor does kG1 speak for kG2.
TEST_F(AlarmJournalTest, CollectAlarms_ARowOnlyWhenTheStateChanges_EachGroupAndKindItsOwn_KeptAcrossARestart)
{
    using bm::store::HistoryKind;
    struct Step {
        GroupRef g;
        HistoryKind kind;
        bool failing;
        std::vector<std::string> rows;
    };
    const std::vector<Step> steps{
        {kG1, HistoryKind::GroupVi, false, {}},  // never raised: nothing to clear
        {kG1, HistoryKind::GroupVi, true, {"一号站-1#电池组 采集 组压电流历史记录 连续失败"}},
        {kG1, HistoryKind::GroupVi, true, {}},
        {kG1, HistoryKind::Event, true, {"一号站-1#电池组 采集 事件顺序记录 连续失败"}},
        {kG2, HistoryKind::GroupVi, true, {"二号站-3#电池组 采集 组压电流历史记录 连续失败"}},
        {kG1, HistoryKind::GroupVi, false, {"一号站-1#电池组 采集 组压电流历史记录 恢复"}},
        {kG1, HistoryKind::GroupVi, false, {}},
    };
    for (const auto& s : steps) {
        const auto title = s.kind == HistoryKind::GroupVi ? "组压电流历史记录" : "事件顺序记录";
        auto r = j.recordCollect(s.g, s.kind, title, s.failing, at("2026-12-15 10:00:00"));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(texts(r.value), s.rows) << s.g.tsId << " " << bm::store::historyKindName(s.kind) << " " << s.failing;
    }
    // Seven steps give four rows: the first has nothing to clear, and the two repeats change
    // nothing.
    const auto rows = all();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, "采集");
    EXPECT_EQ(rows[0].bit, collectBit(HistoryKind::GroupVi));
    EXPECT_EQ(rows[1].bit, collectBit(HistoryKind::Event));
    EXPECT_EQ(rows[0].state, JournalState::Raised);
    EXPECT_TRUE(rows[0].needsAck());
    EXPECT_EQ(rows[3].state, JournalState::Cleared);
    // Apart from the alarm word's bits and the link's; every kind a bit of its own.
    std::set<int> bits;
    // Bits 0 to 15 belong to the alarm word, so collection bits have to lie above 15. Each must
    // lead back to its own kind, and the set shows that no two kinds share one.
    for (auto k : bm::store::kHistoryKinds) {
        const int b = collectBit(k);
        EXPECT_TRUE(b > 15) << b;
        EXPECT_EQ(collectKindOfBit(b), k);
        bits.insert(b);
    }
    EXPECT_EQ(bits.size(), std::size(bm::store::kHistoryKinds));
    EXPECT_FALSE(collectKindOfBit(kLinkBit));
    EXPECT_FALSE(collectKindOfBit(3));
    // The alarm word's state is not touched.
    EXPECT_TRUE(j.raisedBits().value.empty());

    j.close();
    AlarmJournal again;
    ASSERT_TRUE(again.open());
    auto raised = again.raisedCollections();
    ASSERT_TRUE(raised) << raised.error;
    // GroupVi of kG1 was cleared before the restart, so one raised collection is left for each
    // group.
    EXPECT_EQ(raised.value, (RaisedCollections{{1, 1, collectBit(HistoryKind::Event)},
                                               {2, 3, collectBit(HistoryKind::GroupVi)}}));
    // Still failing after the restart, as before it, hence no new row.
    auto still = again.recordCollect(kG2, HistoryKind::GroupVi, "组压电流历史记录", true, at("2026-12-15 11:00:00"));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still.value.empty());
    auto cleared = again.recordCollect(kG1, HistoryKind::Event, "事件顺序记录", false, at("2026-12-15 11:00:00"));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(texts(cleared.value), std::vector<std::string>{"一号站-1#电池组 采集 事件顺序记录 恢复"});
    // Acknowledged like any raised alarm, also with the whole group.
    auto acked = again.acknowledgeGroup(2, 3, "admin", "", at("2026-12-15 12:00:00"));
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked.value.size(), 1u);
}

TEST(AlarmJournalFile, NoDatabaseFile_FailsWithTheFileAndReason)
{
    bmtest::TempRoot root;
    // 4096 bytes that are no SQLite database; opening must report this and not start a new journal
    // over the file.
    bmtest::writeFileBytes(root / "History.db", std::string(4096, 'x'));
    AlarmJournal j;
    auto st = j.open();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("History.db"), std::string::npos) << st.error;
    // A journal that did not open has to return an error for a later write too.
    auto r = j.recordAlarmWord(kG1, 1, QDateTime::currentDateTime());
    EXPECT_FALSE(r);
}

// A raised or cleared row of a health alarm, as the health alarms make them.
JournalRow healthRow(const GroupRef& g, int cell, bool raised, const std::string& text)
{
    // Id and kind stay unset here; recordRows supplies both, which the test below checks on the
    // returned row.
    JournalRow r;
    r.time = at("2026-12-15 10:00:00");
    r.group = g;
    r.bit = healthBit(cell);
    r.state = raised ? JournalState::Raised : JournalState::Cleared;
    r.text = text;
    return r;
}

// Raises cell 5 of kG1 unless its newest row is raised.
std::vector<JournalRow> raiseCell5(const LastRows& last)
{
    // Alarms are keyed by station, group and bit. A missing key means never raised; a newest row
    // that is a clearing lets the alarm be raised again.
    auto it = last.find({1, 1, healthBit(5)});
    if (it != last.end() && it->second.state == JournalState::Raised) return {};
    return {healthRow(kG1, 5, true, "一号站-1#电池组 健康 第5节 关注: x")};
}

// recordRows hands the newest row of each alarm to a callback that decides what to write. The
// decision has to hold at the moment of writing, even with a second journal open on the same file.
TEST_F(AlarmJournalTest, RowsOfAJudgedKind_DecidedFromTheNewestRowOfEachAlarm_NeverTwice)
{
    auto r = j.recordRows(kHealthKind, raiseCell5);
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_GT(r.value[0].id, 0);
    EXPECT_EQ(r.value[0].kind, "健康");
    r = j.recordRows(kHealthKind, raiseCell5);
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(r.value.empty());

    // Another program raises it between the decision and the write: decided again inside the
    // write, it is not raised twice.
    ASSERT_TRUE(j.recordRows(kHealthKind, [](const LastRows&) {
        return std::vector<JournalRow>{healthRow(kG1, 5, false, "一号站-1#电池组 健康 第5节 正常")};
    }));
    // Opened on the same file, it plays the other program.
    AlarmJournal other;
    ASSERT_TRUE(other.open());
    int asked = 0;
    // The first call lets the other journal raise cell 5 and then still decides from its own older
    // rows, so it asks for a second raise. That answer must be dropped: the callback is asked
    // again with the new state and returns nothing, hence two calls and no row.
    r = j.recordRows(kHealthKind, [&](const LastRows& last) {
        if (asked++ == 0) {
            EXPECT_EQ(other.recordRows(kHealthKind, raiseCell5).value.size(), 1u);
        }
        return raiseCell5(last);
    });
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(r.value.empty());
    EXPECT_EQ(asked, 2);

    // The newest row of each alarm, of that kind only.
    ASSERT_TRUE(j.recordRows(kHealthKind, [](const LastRows&) {
        return std::vector<JournalRow>{healthRow(kG2, 0, true, "二号站-3#电池组 健康 整组 告警: y")};
    }));
    // A raised row of another kind, which must not appear among the health rows below but only in
    // raisedCollections().
    ASSERT_TRUE(j.recordCollect(kG1, bm::store::HistoryKind::Vol, "单体电压历史记录", true, at("2026-12-15 10:00:00")));
    auto last = j.lastRows(kHealthKind);
    ASSERT_TRUE(last) << last.error;
    ASSERT_EQ(last.value.size(), 2u);
    EXPECT_EQ(last.value.at({1, 1, healthBit(5)}).text, "一号站-1#电池组 健康 第5节 关注: x");
    EXPECT_EQ(last.value.at({2, 3, healthBit(0)}).state, JournalState::Raised);
    auto raised = j.raisedHealth();
    ASSERT_TRUE(raised) << raised.error;
    EXPECT_EQ(raised.value, (RaisedHealth{{1, 1, healthBit(5)}, {2, 3, healthBit(0)}}));
    EXPECT_EQ(j.raisedCollections().value.size(), 1u);
}

// Health bits are 1000 plus the cell number, with 0 for the whole group, so cell 5 is 1005. Bits
// of the other ranges must not be taken for a cell.
TEST(HealthBits, ApartFromTheAlarmWordTheLinkAndTheCollections)
{
    EXPECT_EQ(healthBit(0), 1000);
    EXPECT_EQ(healthBit(5), 1005);
    EXPECT_EQ(healthCellOfBit(1005), 5);
    EXPECT_EQ(healthCellOfBit(1000), 0);
    for (int bit : {kLinkBit, 0, 15, collectBit(bm::store::HistoryKind::Vol), collectBit(bm::store::HistoryKind::Alarm)}) {
        EXPECT_FALSE(healthCellOfBit(bit)) << bit;
    }
    // Every collection bit stays below the health range, so a bit number alone tells which sort of
    // alarm a row is about.
    for (auto k : bm::store::kHistoryKinds) EXPECT_LT(collectBit(k), kHealthBitBase);
}

}  // namespace
