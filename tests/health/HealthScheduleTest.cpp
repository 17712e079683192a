// When the health alarms are judged again, on a fake clock: at the start, after a collection
// that kept readings the analysis reads, and at the latest an hour after the last run began; one
// run at a time.
#include <gtest/gtest.h>

#include "health/HealthSchedule.h"

using bm::health::HealthSchedule;
using bm::store::HistoryKind;
using Ms = HealthSchedule::Ms;

namespace {

constexpr Ms kHour = std::chrono::hours(1);

TEST(HealthSchedule, DueAtTheStart_ThenAnHourAfterTheLastRunBegan)
{
    HealthSchedule s;
    EXPECT_TRUE(s.due(Ms{0}));
    s.started(Ms{5});
    EXPECT_FALSE(s.due(Ms{5}));
    EXPECT_FALSE(s.deadline()) << "none while a run is under way";
    s.ended();
    EXPECT_EQ(s.deadline(), Ms{5} + kHour);
    EXPECT_FALSE(s.due(Ms{4} + kHour));
    EXPECT_TRUE(s.due(Ms{5} + kHour));
}

TEST(HealthSchedule, ACollectionThatKeptReadingsOfTheAnalysisMakesARunDue_OtherCollectionsDoNot)
{
    struct Case {
        HistoryKind kind;
        std::int64_t kept;
        bool due;
    };
    const Case cases[] = {
        {HistoryKind::Rst, 3, true},     {HistoryKind::Vol, 1, true},      {HistoryKind::Tmpr, 2, true},
        {HistoryKind::Cap, 1, true},     {HistoryKind::Rst, 0, false},     {HistoryKind::GroupVi, 12, false},
        {HistoryKind::Inter, 4, false},  {HistoryKind::Event, 9, false},   {HistoryKind::Month, 1, false},
        {HistoryKind::Alarm, 2, false},
    };
    for (const auto& c : cases) {
        HealthSchedule s;
        s.started(Ms{0});
        s.ended();
        s.collected(c.kind, c.kept);
        EXPECT_EQ(s.due(Ms{1000}), c.due) << bm::store::historyKindName(c.kind) << " " << c.kept;
    }
}

TEST(HealthSchedule, ReadingsKeptDuringARun_OneMoreRunRightAfterIt)
{
    HealthSchedule s(std::chrono::minutes(10));
    s.started(Ms{0});
    s.collected(HistoryKind::Rst, 1);
    s.collected(HistoryKind::Vol, 1);
    EXPECT_FALSE(s.due(Ms{100}));
    s.ended();
    EXPECT_TRUE(s.due(Ms{100}));
    s.started(Ms{100});
    s.ended();
    EXPECT_FALSE(s.due(Ms{200})) << "both asked for one run";
    EXPECT_EQ(s.deadline(), Ms{100} + std::chrono::minutes(10));
}

}  // namespace
