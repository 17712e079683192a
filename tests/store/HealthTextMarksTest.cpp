// The days the health texts went out: one claim per group and day, kept across a reopen and
// shared with another connection (another program on the file); a day that is no date is refused.
#include <gtest/gtest.h>

#include "store/HealthTextMarks.h"
#include "support/TempRoot.h"

using namespace bm::store;

namespace {

const QDate kDay(2026, 3, 1);

TEST(HealthTextMarks, OneClaimPerGroupAndDay_KeptAcrossAReopenAndSharedWithAnotherConnection)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    HealthTextMarks a, b;
    ASSERT_TRUE(a.open(file));
    ASSERT_TRUE(b.open(file));
    EXPECT_TRUE(a.all().value.empty());

    struct Step {
        HealthTextMarks* by;
        int group;
        QDate day;
        std::int64_t rowId;
        bool claimed;
    };
    const Step steps[] = {
        {&a, 1, kDay, 10, true},
        {&a, 1, kDay, 12, false},  // the same day
        {&b, 1, kDay, 12, false},  // the same day, from another program
        {&b, 2, kDay, 11, true},   // another group
        {&b, 1, kDay.addDays(1), 15, true},
    };
    for (const auto& s : steps) {
        auto r = s.by->claim(1, s.group, s.day, s.rowId);
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.value, s.claimed) << s.group << " " << s.day.toString().toStdString() << " " << s.rowId;
    }
    a.close();
    HealthTextMarks again;
    ASSERT_TRUE(again.open(file));
    auto all = again.all();
    ASSERT_TRUE(all) << all.error;
    EXPECT_EQ(all.value, (HealthTextMarkMap{{{1, 1}, {kDay.addDays(1), 15}}, {{1, 2}, {kDay, 11}}}));
    EXPECT_FALSE(again.claim(1, 3, QDate(), 1));
}

}  // namespace
