// A collection's end on the store side, at once on a real History.db of a temporary program root:
// the failures counted to the setting raise one "采集" row with one global-log line, a success
// clears it, across restarts and changed settings, and a store that cannot keep the records is a
// counted failure with its reason.
#include <gtest/gtest.h>

#include <memory>

#include "collect/CollectStore.h"
#include "journal/AlarmJournal.h"
#include "store/CollectStatus.h"
#include "support/TempRoot.h"

using namespace bm;
using journal::JournalState;
using store::HistoryKind;

namespace {

// Settles collections through DirectCollectStore and checks the three places the result reaches:
// the status row with its count of failures in a row, the alarm journal and the global log. When
// the count reaches the setting, one Raised row and one log line appear; the next success sets the
// count to zero and writes a Cleared row. Count and raised alarm live in the database, so ending
// one Program and making another acts as a restart. The TempRoot has to be made before the first
// Program, whose open() calls take no path.
const journal::GroupRef kGroup{3, 2, "三号站", "2#电池组"};

// Minutes may be negative: at(-5) is 09:55.
QDateTime at(int minute) { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)).addSecs(minute * 60); }

// The log names the group by its numbers, 3 and 2 from kGroup, while the journal row's text uses
// the station and group names.
const std::string kRaisedLine = "站3-组2 groupvi: 采集连续失败 3 次: 读取7次失败!";
const std::string kClearedLine = "站3-组2 groupvi: 采集恢复正常";

// The connections of one program run; a new Program is a restart.
struct Program {
    // Declared ahead of the store that is built on them: members are destroyed in reverse order,
    // so the store goes first.
    store::HistoryStore history;
    store::CollectStatus status;
    journal::AlarmJournal journal;
    std::unique_ptr<collect::DirectCollectStore> store;
    explicit Program(int failuresToSay = 3)
    {
        // EXPECT, because googletest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(history.open());
        EXPECT_TRUE(status.open());
        EXPECT_TRUE(journal.open());
        store = std::make_unique<collect::DirectCollectStore>(history, status, journal, failuresToSay);
    }
    // Settles one collection and hands back its outcome. The error text is filled in only for a
    // failure, and records matter only to tests that look at what is kept.
    collect::CollectSettled end(bool ok, int minute, HistoryKind kind = HistoryKind::GroupVi,
                                std::vector<store::StoredRecord> records = {})
    {
        collect::CollectEnd e;
        e.group = kGroup;
        e.kind = kind;
        e.at = at(minute);
        e.ok = ok;
        e.error = ok ? "" : "读取7次失败!";
        e.records = std::move(records);
        collect::CollectSettled out;
        bool answered = false;
        // The callback writes to locals by reference, which works only because this store answers
        // before settle returns.
        store->settle(std::move(e), nullptr, [&](collect::CollectSettled s) {
            out = std::move(s);
            answered = true;
        });
        EXPECT_TRUE(answered);  // at once
        return out;
    }
    std::vector<journal::JournalRow> rows()
    {
        auto r = journal.query({});
        EXPECT_TRUE(r) << r.error;
        return r.value;
    }
};

}  // namespace

TEST(CollectStore, FailuresCountedToTheSetting_OneRaisedRowAndOneLine_ASuccessClearsIt)
{
    bmtest::TempRoot root;
    Program p;
    // rows, raisedLines and clearedLines are totals after the step, not what the step added;
    // failures starts again from zero after a success.
    struct Step {
        bool ok;
        int failures;  // in a row after it
        std::size_t rows;
        std::size_t raisedLines;
        std::size_t clearedLines;
    };
    const std::vector<Step> steps{
        {false, 1, 0, 0, 0}, {false, 2, 0, 0, 0},  // below the setting: nothing said
        {false, 3, 1, 1, 0},                       // said once
        {false, 4, 1, 1, 0}, {false, 5, 1, 1, 0},  // and not again
        {true, 0, 2, 1, 1},                        // cleared, said once
        {true, 0, 2, 1, 1},
        {false, 1, 2, 1, 1}, {false, 2, 2, 1, 1},
        {false, 3, 3, 2, 1},  // a new streak is a new alarm, said again
    };
    // The minute doubles as the step number: the third failure falls on at(3), the success that
    // clears it on at(6), and the second alarm on at(10).
    int minute = 0;
    for (const auto& s : steps) {
        const auto out = p.end(s.ok, ++minute);
        SCOPED_TRACE("step " + std::to_string(minute));
        EXPECT_EQ(out.ok, s.ok);
        EXPECT_EQ(out.failures, s.failures);
        EXPECT_EQ(p.rows().size(), s.rows);
        const std::string log = bmtest::globalLogText();
        EXPECT_EQ(bmtest::occurrences(log, kRaisedLine), s.raisedLines) << log;
        EXPECT_EQ(bmtest::occurrences(log, kClearedLine), s.clearedLines) << log;
    }
    // The rows come oldest first: raised, cleared, raised.
    const auto rows = p.rows();
    EXPECT_EQ(rows[0].state, JournalState::Raised);
    EXPECT_EQ(rows[0].time, at(3));
    EXPECT_EQ(rows[0].kind, "采集");
    EXPECT_EQ(rows[0].bit, journal::collectBit(HistoryKind::GroupVi));
    EXPECT_EQ(rows[0].text, "三号站-2#电池组 采集 组压电流历史记录 连续失败");
    EXPECT_EQ(rows[1].state, JournalState::Cleared);
    EXPECT_EQ(rows[1].time, at(6));
    EXPECT_EQ(rows[2].state, JournalState::Raised);
}

TEST(CollectStore, Restart_StillFailing_NoSecondRow_ThenASuccessClearsTheRaisedRow)
{
    bmtest::TempRoot root;
    {
        Program before;
        for (int m = 1; m <= 3; ++m) before.end(false, m);
        ASSERT_EQ(before.rows().size(), 1u);
    }
    Program after;
    // The count goes on from the stored 3 to 4. Had it begun afresh it would be 1, and two
    // failures later the same alarm would be raised a second time.
    EXPECT_EQ(after.end(false, 10).failures, 4);
    EXPECT_EQ(after.rows().size(), 1u);
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), kRaisedLine), 1u);
    {
        Program again;
        // This run has seen no failure itself, so it can know of the raised alarm only from the
        // database.
        const auto out = again.end(true, 20);
        EXPECT_TRUE(out.ok);
        ASSERT_EQ(out.journaled.size(), 1u);
        EXPECT_EQ(out.journaled[0].state, JournalState::Cleared);
    }
    Program last;
    // With nothing raised any more, another success adds neither a row nor a line.
    last.end(true, 30);
    EXPECT_EQ(last.rows().size(), 2u);
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), kClearedLine), 1u);
}

TEST(CollectStore, ChangedSetting_ALowerOneRaisesAtTheNextFailure_AHigherOneNeverRaisesTwice)
{
    bmtest::TempRoot root;
    {
        Program five(5);
        for (int m = 1; m <= 3; ++m) five.end(false, m);
        EXPECT_TRUE(five.rows().empty());
    }
    {
        Program two(2);
        EXPECT_EQ(two.end(false, 4).journaled.size(), 1u);  // 4 in a row, 2 to say: raised now
    }
    Program ten(10);
    // Five in a row is below ten, yet the alarm is already raised. The success that follows must
    // clear it all the same: clearing depends on what is raised, not on the present setting.
    EXPECT_TRUE(ten.end(false, 5).journaled.empty());
    EXPECT_EQ(ten.rows().size(), 1u);
    EXPECT_EQ(ten.end(true, 6).journaled.size(), 1u);  // what was raised is cleared
}

TEST(CollectStore, EveryGroupAndKindIsAnAlarmOfItsOwn)
{
    bmtest::TempRoot root;
    // With a setting of 1 the first failure already raises, so two kinds failing once each give
    // two rows.
    Program p(1);
    p.end(false, 1, HistoryKind::GroupVi);
    p.end(false, 2, HistoryKind::Event);
    EXPECT_EQ(p.rows().size(), 2u);
    const auto cleared = p.end(true, 3, HistoryKind::Event);
    ASSERT_EQ(cleared.journaled.size(), 1u);
    EXPECT_EQ(cleared.journaled[0].bit, journal::collectBit(HistoryKind::Event));
    EXPECT_EQ(cleared.journaled[0].text, "三号站-2#电池组 采集 事件顺序记录 恢复");
    // Read back from the journal: clearing Event must leave the alarm of GroupVi standing for the
    // same group.
    auto raised = p.journal.raisedCollections();
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised.value, (journal::RaisedCollections{{3, 2, journal::collectBit(HistoryKind::GroupVi)}}));
}

TEST(CollectStore, AJournalThatCannotBeWritten_SaidAtTheSettingAllTheSame_RowWrittenAtTheNextFailure)
{
    bmtest::TempRoot root;
    Program p;
    bool journalFails = true;
    // Built by hand so that the journal step is a lambda that the test can make fail and later let
    // through to the real journal.
    collect::CollectStoreSide side{p.history, p.status,
                                   [&](const journal::GroupRef& g, HistoryKind kind, bool failing, const QDateTime& t) {
                                       if (journalFails)
                                           return store::StoreResult<std::vector<journal::JournalRow>>::failure(
                                               "History.db: database is locked");
                                       return p.journal.recordCollect(g, kind, "组压电流历史记录", failing, t);
                                   },
                                   3};
    collect::CollectEnd e;
    e.group = kGroup;
    e.kind = HistoryKind::GroupVi;
    e.error = "读取7次失败!";
    for (int m = 1; m <= 3; ++m) {
        e.at = at(m);
        EXPECT_TRUE(collect::settleCollection(side, e).journaled.empty());
    }
    std::string log = bmtest::globalLogText();
    // The log line does not depend on the journal row: it is said at the third failure although
    // the row could not be written. The reason for the missing row appears once, as the first two
    // failures had nothing to journal.
    EXPECT_EQ(bmtest::occurrences(log, kRaisedLine), 1u) << log;
    EXPECT_EQ(bmtest::occurrences(log, "站3-组2 groupvi: the collection alarm is not journaled: History.db: database is "
                                       "locked"),
              1u);
    journalFails = false;
    e.at = at(4);
    // The count is now 4, past the setting, but no raised row exists yet, so this failure writes
    // it without a second streak being needed.
    EXPECT_EQ(collect::settleCollection(side, e).journaled.size(), 1u);
    EXPECT_EQ(p.rows().size(), 1u);
}

TEST(CollectStore, RecordsTheStoreCannotKeep_AFailureWithItsReason_CountedAndNothingKept)
{
    bmtest::TempRoot root;
    Program p(1);
    // A record with neither a time nor a stamp: the store refuses the whole put.
    const auto out = p.end(true, 1, HistoryKind::GroupVi,
                           {{at(-5), QJsonObject{{"voltage", 53.5}}}, {QDateTime(), QJsonObject{{"voltage", 1.0}}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.kept, 0);
    EXPECT_NE(out.error.find("has no valid time and no stamp"), std::string::npos) << out.error;
    EXPECT_EQ(out.failures, 1);
    const auto row = p.status.row(3, 2, HistoryKind::GroupVi).value;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->failures, 1);
    EXPECT_EQ(row->lastError, out.error);
    // The first record is valid on its own and still must not be there: the put keeps all of its
    // records or none.
    EXPECT_TRUE(p.history.range(HistoryKind::GroupVi, 3, 2).value.empty());
    EXPECT_EQ(out.journaled.size(), 1u);  // one failure to say: raised
}
