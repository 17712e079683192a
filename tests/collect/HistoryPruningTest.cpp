// The retention pass on a real History.db: older records go, those within the retention and those
// of kinds that keep everything stay.
#include <gtest/gtest.h>

#include "collect/HistoryPruning.h"
#include "platform/Ini.h"
#include "support/TempRoot.h"

using namespace bm::collect;
using bm::store::HistoryKind;
using bm::store::HistoryStore;
using bm::store::StoredRecord;

namespace {

// Times are written to the second with no zone, so they are local times. A text that does not fit
// the pattern would give an invalid QDateTime.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

StoredRecord rec(const char* time, double v) { return {at(time), QJsonObject{{"voltage", v}}}; }

class HistoryPruningTest : public ::testing::Test {
protected:
    // Group 1 gets a record one second before the 30 day limit, one exactly on it and one after
    // it. Group 2 holds a single old record, and Vol an even older one under another kind.
    void SetUp() override
    {
        ASSERT_TRUE(store.open());
        ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1,
                              {rec("2026-01-30 11:59:59", 1), rec("2026-01-30 12:00:00", 2), rec("2026-02-20 08:00:00", 3)}));
        ASSERT_TRUE(store.put(HistoryKind::GroupVi, 2, 1, {rec("2025-06-01 00:00:00", 4)}));
        // An invalid time with the device's raw text beside it. Such a record is read back through
        // undated() and is not counted by kept(), which sees three records in group 1 although
        // four were put.
        StoredRecord undated{QDateTime(), QJsonObject{{"voltage", 5}}, "09-13-45    25:00:00"};
        ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, {undated}));
        ASSERT_TRUE(store.put(HistoryKind::Vol, 1, 1, {rec("2020-01-01 00:00:00", 6)}));
    }

    std::size_t kept(HistoryKind k, int ts, int g) { return store.range(k, ts, g).value.size(); }

    // Declared before the store, so the folder is made first and removed last, after the store has
    // been destroyed.
    bmtest::TempRoot root;
    HistoryStore store;
    // Fixed, so the limit can be worked out by hand: 30 days before 2026-03-01 12:00:00, across a
    // February of 28 days, is 2026-01-30 12:00:00.
    const QDateTime now = at("2026-03-01 12:00:00");
};

TEST_F(HistoryPruningTest, RecordsBeforeNowMinusTheRetentionGoOthersStay)
{
    const auto s = CollectSettings::read(bm::IniFile::parse("[Collect]\nkeep_groupvi = 30d\n"));
    const auto pruned = pruneHistory(store, s, now);
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0].kind, HistoryKind::GroupVi);
    EXPECT_EQ(pruned[0].before, at("2026-01-30 12:00:00"));
    EXPECT_EQ(pruned[0].removed, 2);  // one of each group
    EXPECT_EQ(pruned[0].error, "");

    const auto left = store.range(HistoryKind::GroupVi, 1, 1);
    ASSERT_EQ(left.value.size(), 2u);
    EXPECT_EQ(left.value[0].time, at("2026-01-30 12:00:00"));  // exactly at the limit: kept
    EXPECT_EQ(kept(HistoryKind::GroupVi, 2, 1), 0u);
    EXPECT_EQ(store.undated(HistoryKind::GroupVi, 1, 1).value.size(), 1u);  // no date, no age
    EXPECT_EQ(kept(HistoryKind::Vol, 1, 1), 1u);                             // keeps everything

    // Again: nothing left to remove.
    EXPECT_EQ(pruneHistory(store, s, now)[0].removed, 0);
}

TEST_F(HistoryPruningTest, KeepEverythingTouchesNothing)
{
    const auto s = CollectSettings::read(bm::IniFile::parse("[Collect]\nkeep_groupvi = all\n"));
    // A kind that keeps everything gives no entry at all, not one with zero removed.
    EXPECT_TRUE(pruneHistory(store, s, now).empty());
    EXPECT_EQ(kept(HistoryKind::GroupVi, 1, 1), 3u);
    EXPECT_EQ(kept(HistoryKind::GroupVi, 2, 1), 1u);
    EXPECT_EQ(kept(HistoryKind::Vol, 1, 1), 1u);
}

TEST_F(HistoryPruningTest, AStoreThatCannotBeWrittenIsSaidPerKind)
{
    store.close();
    const auto s = CollectSettings::read(bm::IniFile::parse("[Collect]\nkeep_groupvi = 1d\nkeep_vol = 1d\n"));
    const auto pruned = pruneHistory(store, s, now);
    // Two entries show that the failure of the first kind does not end the pass before the second.
    ASSERT_EQ(pruned.size(), 2u);
    for (const auto& p : pruned) {
        EXPECT_EQ(p.removed, 0);
        EXPECT_NE(p.error.find("not open"), std::string::npos) << p.error;
    }
}

}  // namespace
