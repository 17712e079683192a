// The labels under a chart's value axis: where the ticks fall, how they read, and that a zero
// never reads "-0".
#include <gtest/gtest.h>

#include "platform/AxisTicks.h"

using namespace bm;

namespace {

std::vector<std::string> textsOf(const std::vector<AxisTick>& ticks)
{
    std::vector<std::string> out;
    for (const auto& t : ticks) out.push_back(t.text);
    return out;
}

}  // namespace

TEST(AxisLabelText, ZeroNeverSigned)
{
    EXPECT_EQ(axisLabelText(-0.0, 0), "0");
    EXPECT_EQ(axisLabelText(-0.3, 0), "0");
    EXPECT_EQ(axisLabelText(-1e-17, 1), "0.0");
    EXPECT_EQ(axisLabelText(-0.04, 1), "0.0");
    EXPECT_EQ(axisLabelText(-0.6, 0), "-1");
    EXPECT_EQ(axisLabelText(-0.05000001, 1), "-0.1");
    EXPECT_EQ(axisLabelText(2.345, 2), "2.35");
}

struct TicksCase {
    const char* name;
    double min, max, anchor, step;
    int decimals;
    std::vector<std::string> texts;
};
void PrintTo(const TicksCase& c, std::ostream* os) { *os << c.name; }
class AxisTicksRule : public ::testing::TestWithParam<TicksCase> {};

TEST_P(AxisTicksRule, LabelsAsShown)
{
    const auto& c = GetParam();
    const auto ticks = axisTicks(c.min, c.max, c.anchor, c.step, c.decimals);
    EXPECT_EQ(textsOf(ticks), c.texts);
    for (const auto& t : ticks) {
        EXPECT_GE(t.value, c.min);
        EXPECT_LE(t.value, c.max);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AxisTicksRule,
    ::testing::Values(
        // The trend's current axis for -0.1 A all day: -5.1 .. 4.9 in steps of 1 from the start.
        TicksCase{"CurrentJustBelowZero", -5.1, 4.9, -5.1, 1, 0, {"-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5"}},
        // Steps added up from a negative start land a hair off zero.
        TicksCase{"TenthsThroughZero", -0.5, 0.5, -0.5, 0.1, 1,
                  {"-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        TicksCase{"AnchorOutsideTheRange", 2.5, 7.5, 0, 2, 0, {"4", "6"}},
        TicksCase{"EndsOnATick", 0, 2.64, 0, 0.264, 2,
                  {"0.00", "0.26", "0.53", "0.79", "1.06", "1.32", "1.58", "1.85", "2.11", "2.38", "2.64"}},
        // Steps finer than the decimals: more decimals, so that no two labels read alike.
        TicksCase{"FineSteps", 0, 1, 0, 0.25, 0, {"0.0", "0.2", "0.5", "0.8", "1.0"}},
        TicksCase{"EmptyRange", 0, 0, 0, 1, 0, {}},
        TicksCase{"ReversedRange", 1, 0, 0, 1, 0, {}},
        TicksCase{"NoStep", 0, 1, 0, 0, 0, {}},
        TicksCase{"TooManyTicks", 0, 1e9, 0, 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });
