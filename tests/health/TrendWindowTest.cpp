// The trend window of a cell: one sum per day, the days of the window only, the least-squares
// line through them and the day it reaches a level.
#include <gtest/gtest.h>

#include "health/TrendWindow.h"

using bm::health::LineFit;
using bm::health::TrendWindow;

namespace {

constexpr int kDay0 = 2461042;  // 2026-01-01

TEST(TrendWindow, FitsTheLeastSquaresLineOfAHandComputedExample)
{
    // Days 0, 10, 20, 30: 1000, 1010, 1030, 1040. Mean day 15, mean value 1020; the sums of
    // squares about them 500 and of products 700: 1.4 µΩ a day.
    TrendWindow w;
    for (auto [d, v] : {std::pair{0, 1000.0}, {10, 1010.0}, {20, 1030.0}, {30, 1040.0}}) w.add(kDay0 + d, v, 90);
    const auto f = w.fit();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->firstDay, kDay0);
    EXPECT_EQ(f->lastDay, kDay0 + 30);
    EXPECT_EQ(f->readings, 4);
    EXPECT_DOUBLE_EQ(f->slopePerDay, 1.4);
    EXPECT_DOUBLE_EQ(f->valueAt(kDay0 + 15), 1020);
    EXPECT_DOUBLE_EQ(f->valueAt(kDay0), 999);
    // 1500 is reached 480 / 1.4 = 342.86 days after day 15: on day 358.
    EXPECT_EQ(f->dayReaching(1500, 36525), kDay0 + 358);
    // Already reached: the newest day.
    EXPECT_EQ(f->dayReaching(1000, 36525), kDay0 + 30);
    // Beyond the horizon: none.
    EXPECT_FALSE(f->dayReaching(1500, 300));
}

TEST(TrendWindow, AFallingOrFlatLineReachesNothing)
{
    TrendWindow falling, flat;
    for (int d = 0; d < 4; ++d) {
        falling.add(kDay0 + d, 1000 - 10 * d, 90);
        flat.add(kDay0 + d, 1000, 90);
    }
    ASSERT_TRUE(falling.fit());
    EXPECT_DOUBLE_EQ(falling.fit()->slopePerDay, -10);
    EXPECT_FALSE(falling.fit()->dayReaching(1500, 36525));
    ASSERT_TRUE(flat.fit());
    EXPECT_EQ(flat.fit()->slopePerDay, 0);
    EXPECT_FALSE(flat.fit()->dayReaching(1500, 36525));
}

TEST(TrendWindow, ReadingsOfOneDayAreEachAPointOfThatDay)
{
    // Day 0: 990 and 1010 (two points at x = 0), days 1 and 2: 1010 and 1020.
    TrendWindow w;
    w.add(kDay0, 990, 90);
    w.add(kDay0, 1010, 90);
    w.add(kDay0 + 1, 1010, 90);
    w.add(kDay0 + 2, 1020, 90);
    const auto f = w.fit();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->readings, 4);
    EXPECT_EQ(w.dayCount(), 3);
    // x: 0, 0, 1, 2 (mean 0.75); y: 990, 1010, 1010, 1020 (mean 1007.5).
    // Sxx = 0.5625 * 2 + 0.0625 + 1.5625 = 2.75; Sxy = -0.75 * (-17.5 + 2.5) + 0.25 * 2.5 + 1.25 * 12.5 = 27.5.
    EXPECT_DOUBLE_EQ(f->slopePerDay, 10);
}

TEST(TrendWindow, DaysLeaveTheWindowAsNewOnesComeAndOlderReadingsAreRefused)
{
    TrendWindow w;
    w.add(kDay0, 5000, 90);  // leaves the window when day 90 comes
    for (int d = 60; d <= 90; d += 10) w.add(kDay0 + d, 1000 + d, 90);
    EXPECT_EQ(w.dayCount(), 4);
    EXPECT_DOUBLE_EQ(w.fit()->slopePerDay, 1);
    EXPECT_EQ(w.fit()->firstDay, kDay0 + 60);
    EXPECT_FALSE(w.add(kDay0 + 80, 1, 90));
    EXPECT_EQ(w.fit()->readings, 4);
}

TEST(TrendWindow, TwoDaysAreNoTrend)
{
    TrendWindow w;
    w.add(kDay0, 1000, 90);
    w.add(kDay0 + 1, 1100, 90);
    w.add(kDay0 + 1, 1100, 90);
    EXPECT_FALSE(w.fit());
    w.add(kDay0 + 2, 1200, 90);
    EXPECT_TRUE(w.fit());
}

TEST(TrendWindow, AYearOfDailyReadingsHoldsNoMoreThanTheWindow)
{
    TrendWindow w;
    for (int d = 0; d < 365; ++d) w.add(kDay0 + d, 1000 + d, 90);
    EXPECT_EQ(w.dayCount(), 90);
    EXPECT_LE(w.heapBytes(), 90 * 12u);
    EXPECT_DOUBLE_EQ(w.fit()->slopePerDay, 1);
    EXPECT_EQ(w.fit()->firstDay, kDay0 + 275);
    w.clear();
    EXPECT_EQ(w.dayCount(), 0);
    EXPECT_EQ(w.heapBytes(), 0u);
}

}  // namespace
