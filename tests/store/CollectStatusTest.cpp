// The collection status table of History.db: successes, failures in a row, the reading back, a
// file from before the table; and the newest kept record a collection reads back to.
#include <gtest/gtest.h>

#include "store/CollectStatus.h"
#include "store/HistoryStore.h"
#include "StoreFixture.h"
#include "support/TempRoot.h"

using namespace bm::store;
using bmtest::at;

namespace {

class CollectStatusTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on an open
    // table.
    void SetUp() override { ASSERT_TRUE(status.open()) << status.open().error; }

    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns a row. When the row is missing the test is marked failed and goes on with a default
    // row.
    CollectStatusRow rowOf(int ts, int g, HistoryKind k)
    {
        auto r = status.row(ts, g, k);
        EXPECT_TRUE(r) << r.error;
        EXPECT_TRUE(r.value.has_value());
        return r.value.value_or(CollectStatusRow{});
    }

    bmtest::TempRoot root;
    CollectStatus status;
};

TEST_F(CollectStatusTest, SuccessesAreKeptWithTheirCountsAndTotal)
{
    EXPECT_EQ(status.file(), root / "History.db");
    // A group never collected has no row at all, which differs from a row with zero counts.
    EXPECT_FALSE(status.row(3, 2, HistoryKind::GroupVi).value.has_value());
    ASSERT_TRUE(status.recordSuccess(3, 2, HistoryKind::GroupVi, at("2026-03-01 06:00:00"), 720));
    ASSERT_TRUE(status.recordSuccess(3, 2, HistoryKind::GroupVi, at("2026-03-01 12:00:05"), 4));
    CollectStatusRow want;
    want.tsId = 3;
    want.groupId = 2;
    want.kind = HistoryKind::GroupVi;
    want.lastAttempt = at("2026-03-01 12:00:05");
    want.lastSuccess = at("2026-03-01 12:00:05");
    want.keptLast = 4;
    // The total adds up over the calls, 720 + 4 = 724, while keptLast holds the count of the
    // latest call.
    want.keptTotal = 724;
    EXPECT_EQ(rowOf(3, 2, HistoryKind::GroupVi), want);
    // Nothing new is a success too.
    ASSERT_TRUE(status.recordSuccess(3, 2, HistoryKind::GroupVi, at("2026-03-01 18:00:00"), 0));
    EXPECT_EQ(rowOf(3, 2, HistoryKind::GroupVi).keptLast, 0);
    EXPECT_EQ(rowOf(3, 2, HistoryKind::GroupVi).keptTotal, 724);
}

TEST_F(CollectStatusTest, FailuresCountInARowAndASuccessResetsThem)
{
    // Before any success: attempted, never succeeded.
    auto n = status.recordFailure(1, 1, HistoryKind::Event, at("2026-03-01 10:00:00"), "读取7次失败!");
    ASSERT_TRUE(n) << n.error;
    EXPECT_EQ(n.value, 1);
    auto r = rowOf(1, 1, HistoryKind::Event);
    EXPECT_EQ(r.lastAttempt, at("2026-03-01 10:00:00"));
    // An invalid time stands for "never succeeded"; the attempt time alone is filled in by a
    // failure.
    EXPECT_FALSE(r.lastSuccess.isValid());
    EXPECT_EQ(r.lastError, "读取7次失败!");

    // The returned value is the length of the current run of failures, including this one: 1
    // above, then 2 and 3.
    EXPECT_EQ(status.recordFailure(1, 1, HistoryKind::Event, at("2026-03-01 11:00:00"), "a").value, 2);
    EXPECT_EQ(status.recordFailure(1, 1, HistoryKind::Event, at("2026-03-01 12:00:00"), "timeout").value, 3);
    // Another group or kind counts on its own.
    EXPECT_EQ(status.recordFailure(1, 2, HistoryKind::Event, at("2026-03-01 12:00:00"), "x").value, 1);
    EXPECT_EQ(status.recordFailure(1, 1, HistoryKind::Alarm, at("2026-03-01 12:00:00"), "x").value, 1);

    ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::Event, at("2026-03-01 13:00:00"), 9));
    r = rowOf(1, 1, HistoryKind::Event);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.lastSuccess, at("2026-03-01 13:00:00"));
    EXPECT_EQ(r.lastError, "timeout");  // the last failure's text stays for whoever looks into it

    // The run starts again at 1, not 4, because the success set it to zero. A failure moves
    // lastAttempt to 14:00 but leaves the success time of 13:00 and its count of 9 untouched.
    EXPECT_EQ(status.recordFailure(1, 1, HistoryKind::Event, at("2026-03-01 14:00:00"), "again").value, 1);
    r = rowOf(1, 1, HistoryKind::Event);
    EXPECT_EQ(r.lastAttempt, at("2026-03-01 14:00:00"));
    EXPECT_EQ(r.lastSuccess, at("2026-03-01 13:00:00"));
    EXPECT_EQ(r.keptLast, 9);
}

TEST_F(CollectStatusTest, RowsComeByStationGroupAndKindOrder)
{
    // Written out of order on purpose, so that insertion order cannot pass for sorting.
    ASSERT_TRUE(status.recordSuccess(2, 1, HistoryKind::Vol, at("2026-03-01 10:00:00"), 1));
    ASSERT_TRUE(status.recordSuccess(1, 2, HistoryKind::Alarm, at("2026-03-01 10:00:00"), 1));
    ASSERT_TRUE(status.recordSuccess(1, 2, HistoryKind::GroupVi, at("2026-03-01 10:00:00"), 1));
    ASSERT_TRUE(status.recordSuccess(1, 2, HistoryKind::Vol, at("2026-03-01 10:00:00"), 1));
    ASSERT_TRUE(status.recordFailure(1, 1, HistoryKind::Cap, at("2026-03-01 10:00:00"), "x"));
    auto rows = status.rows();
    ASSERT_TRUE(rows) << rows.error;
    std::vector<std::string> got;
    for (const auto& r : rows.value)
        got.push_back(std::to_string(r.tsId) + "." + std::to_string(r.groupId) + " " + historyKindName(r.kind));
    // Within 1.2 the order is vol, groupvi, alarm, the reverse of both the insertion and the
    // alphabetical order. The group that has failed but never succeeded is listed too.
    EXPECT_EQ(got, (std::vector<std::string>{"1.1 cap", "1.2 vol", "1.2 groupvi", "1.2 alarm", "2.1 vol"}));
}

TEST_F(CollectStatusTest, RefusesWhatCannotBeKept)
{
    // Three inputs are refused: an invalid time, a negative count and a kind outside the
    // enumeration. The check at the end shows that no row is left behind by them.
    EXPECT_FALSE(status.recordSuccess(1, 1, HistoryKind::Vol, QDateTime(), 1));
    EXPECT_FALSE(status.recordSuccess(1, 1, HistoryKind::Vol, at("2026-03-01 10:00:00"), -1));
    EXPECT_FALSE(status.recordFailure(1, 1, static_cast<HistoryKind>(99), at("2026-03-01 10:00:00"), "x"));
    EXPECT_TRUE(status.rows().value.empty());
}

TEST_F(CollectStatusTest, ALongFailureTextIsCutAtACharacter)
{
    // One byte of room remains below the cap, too little for a 3-byte character, so the whole
    // character is dropped and cap - 1 bytes are kept.
    std::string text(kCollectErrorCap - 1, 'a');
    text += "电池";  // 3 bytes each: the cap falls inside the first
    ASSERT_TRUE(status.recordFailure(1, 1, HistoryKind::Vol, at("2026-03-01 10:00:00"), text));
    EXPECT_EQ(rowOf(1, 1, HistoryKind::Vol).lastError, std::string(kCollectErrorCap - 1, 'a'));
}

// Does not use the fixture, whose SetUp would create the status table before the old file could be
// made.
TEST(CollectStatusFile, AFileMadeBeforeTheTableGetsItAndKeepsItsRecords)
{
    bmtest::TempRoot root;
    {
        HistoryStore h;
        ASSERT_TRUE(h.open());
        ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 1, {{at("2026-02-01 00:00:00"), bmtest::groupviRecord(53, 1)}}));
    }
    {
        StoreDb db;
        ASSERT_TRUE(db.open(root / "History.db"));
        // Version 0 means the file has no tables of this part yet.
        EXPECT_EQ(db.schemaVersion("collect").value, 0);
    }
    CollectStatus status;
    ASSERT_TRUE(status.open()) << status.open().error;
    ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-03-01 10:00:00"), 1));
    EXPECT_EQ(status.rows().value.size(), 1u);
    StoreDb db;
    ASSERT_TRUE(db.open(root / "History.db"));
    // Parts of one file carry separate versions: adding the collect table brings that part to 1
    // and leaves history at 2.
    EXPECT_EQ(db.schemaVersion("collect").value, 1);
    EXPECT_EQ(db.schemaVersion("history").value, 2);
    HistoryStore h;
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.range(HistoryKind::GroupVi, 1, 1).value.size(), 1u);
}

TEST(CollectStatusFile, ATableOfALaterProgramIsRefused)
{
    bmtest::TempRoot root;
    {
        StoreDb db;
        ASSERT_TRUE(db.open(root / "History.db"));
        // Each entry of the list raises the version by one, so two entries make version 2. What
        // the second one does is of no matter here.
        ASSERT_TRUE(db.ensureSchema("collect", {"CREATE TABLE collect_status (x);", "SELECT 1;"}));
    }
    CollectStatus status;
    const auto st = status.open();
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find("newer than this program's 1"), std::string::npos) << st.error;
}

TEST(NewestKept, IsTheNewestDatedRecordOfTheGroupAndKind)
{
    bmtest::TempRoot root;
    HistoryStore h;
    ASSERT_TRUE(h.open());
    // With nothing kept the value is an invalid time, which a caller has to test before comparing
    // it.
    EXPECT_FALSE(h.newestTime(HistoryKind::GroupVi, 1, 1).value.isValid());  // nothing kept
    // The ring's walk order is not time order.
    ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 1,
                      {{at("2026-02-28 18:00:00"), bmtest::groupviRecord(53, 1)},
                       {at("2026-03-01 00:00:00"), bmtest::groupviRecord(53, 2)},
                       {at("2026-02-27 06:00:00"), bmtest::groupviRecord(53, 3)}}));
    // A record without a time is kept under its stamp text. It is put after the dated ones, so an
    // answer taken from the latest insertion would show up as wrong.
    ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 1, {{QDateTime(), bmtest::groupviRecord(1, 1), "09-13-45    25:00:00"}}));
    // Newer than anything in group 1, so a query that forgot the group would return this time.
    ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 2, {{at("2026-03-05 00:00:00"), bmtest::groupviRecord(53, 4)}}));
    ASSERT_TRUE(h.put(HistoryKind::Event, 1, 1,
                      {{at("2026-03-02 07:00:00"), QJsonObject{{"code", 1}}},
                       {at("2026-03-02 07:00:00"), QJsonObject{{"code", 2}}}}));

    auto newest = h.newestTime(HistoryKind::GroupVi, 1, 1);
    ASSERT_TRUE(newest) << newest.error;
    EXPECT_EQ(newest.value, at("2026-03-01 00:00:00"));  // undated and other groups aside
    EXPECT_EQ(h.newestTime(HistoryKind::GroupVi, 1, 2).value, at("2026-03-05 00:00:00"));
    EXPECT_EQ(h.newestTime(HistoryKind::Event, 1, 1).value, at("2026-03-02 07:00:00"));
    EXPECT_FALSE(h.newestTime(HistoryKind::Vol, 1, 1).value.isValid());
    h.close();
    // On a closed store the result itself is an error, unlike the invalid time given when nothing
    // is kept.
    EXPECT_FALSE(h.newestTime(HistoryKind::GroupVi, 1, 1));
}

}  // namespace
