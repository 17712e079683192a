// Health.ini: the defaults, the file of the program root, every key's refused values, unknown
// keys, a watch/alarm pair out of order and the texts' switch.
#include <gtest/gtest.h>

#include "health/HealthSettings.h"
#include "platform/Ini.h"
#include "support/TempRoot.h"

using bm::IniFile;
using bm::health::HealthSettings;

namespace {

// The body goes under a [Health] header and is parsed in memory, so tests using this need no file
// and no TempRoot. A body may hold several keys, one to a line.
HealthSettings settingsOf(const std::string& body) { return HealthSettings::read(IniFile::parse("[Health]\n" + body)); }

TEST(HealthSettings, MissingFileGivesTheDefaults)
{
    // load() takes no path, so the temporary root has to exist before the call; with nothing
    // written into it, a missing file must count as all defaults and not as a problem.
    bmtest::TempRoot root;
    const auto s = HealthSettings::load();
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.rstWatchPct, 20);
    EXPECT_EQ(s.rstAlarmPct, 50);
    EXPECT_EQ(s.rstStringPct, 30);
    EXPECT_EQ(s.floatMvPer2V, 50);
    EXPECT_EQ(s.floatReadings, 3);
    EXPECT_EQ(s.tempRiseC, 5);
    EXPECT_EQ(s.tempReadings, 3);
    EXPECT_EQ(s.capWatchPct, 90);
    EXPECT_EQ(s.capAlarmPct, 80);
    EXPECT_EQ(s.trendDays, 90);
    EXPECT_EQ(s.trendFlatPctPerMonth, 0.1);
    EXPECT_EQ(s.baselineReadings, 5);
    EXPECT_TRUE(s.notify);
}

TEST(HealthSettings, FileInTheProgramRootIsRead)
{
    bmtest::TempRoot root;
    // The section and first key are in another case than the documented names, and the spacing
    // around "=" and before "%" varies, so the reading has to ignore all of that. Every value
    // differs from its default, so a key that was not read shows up as a failed comparison below.
    bmtest::writeFileBytes(root / "Health.ini",
                           "[health]\nRST_WATCH = 25%\nrst_alarm=60\nrst_string = 35\nfloat_mv = 40\n"
                           "float_readings = 4\ntemp_rise = 4.5\ntemp_readings = 2\ncap_watch = 95 %\ncap_alarm = 85\n"
                           "trend_days = 60\ntrend_flat = 0\nbaseline_readings = 7\n");
    const auto s = HealthSettings::load();
    // The message is evaluated on failure alone, when the list has an entry, so front() is not
    // called on an empty vector.
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    EXPECT_EQ(s.rstWatchPct, 25);
    EXPECT_EQ(s.rstAlarmPct, 60);
    EXPECT_EQ(s.rstStringPct, 35);
    EXPECT_EQ(s.floatMvPer2V, 40);
    EXPECT_EQ(s.floatReadings, 4);
    EXPECT_EQ(s.tempRiseC, 4.5);
    EXPECT_EQ(s.tempReadings, 2);
    EXPECT_EQ(s.capWatchPct, 95);
    EXPECT_EQ(s.capAlarmPct, 85);
    EXPECT_EQ(s.trendDays, 60);
    // Zero is accepted here, unlike for the other thresholds, whose range starts above 0.
    EXPECT_EQ(s.trendFlatPctPerMonth, 0);
    EXPECT_EQ(s.baselineReadings, 7);
    // Checks the comparison in both directions. Other tests rely on sameThresholds to prove that
    // defaults were kept, which would mean nothing if it returned true for everything.
    EXPECT_FALSE(s.sameThresholds(HealthSettings{}));
    EXPECT_TRUE(HealthSettings{}.sameThresholds(HealthSettings{}));
}

// One setting line, without its newline, and the complete message it must produce. The message
// quotes the value as written and names the default used instead.
struct Refused {
    std::string line;
    std::string problem;
};

class RefusedValues : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedValues, KeepTheDefaultAndAreSaidOnce)
{
    const auto s = settingsOf(GetParam().line + "\n");
    // Stops here on any other count, so that problems[0] below exists.
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0], GetParam().problem);
    // Covers the numeric settings. notify is not part of sameThresholds, so its fallback is
    // checked in the notify test further down.
    EXPECT_TRUE(s.sameThresholds(HealthSettings{}));
}

// Several values sit just past a bound: 0 where the range starts above 0, 6 and 366 around 7 to
// 365, 101 above 100. Others are refused for their form: 1e3 equals the permitted 1000 but has an
// exponent, 50mV carries a unit, and temp_rise takes no percent sign although rst_watch does. The
// misspelt key at the end has no default to fall back to, so its message says it is ignored.
INSTANTIATE_TEST_SUITE_P(
    HealthSettings, RefusedValues,
    ::testing::Values(
        Refused{"rst_watch = abc",
                "Health.ini [Health] rst_watch = \"abc\": not a number above 0 up to 1000; 20 is used"},
        Refused{"rst_watch = 0", "Health.ini [Health] rst_watch = \"0\": not a number above 0 up to 1000; 20 is used"},
        Refused{"rst_alarm = 1e3",
                "Health.ini [Health] rst_alarm = \"1e3\": not a number above 0 up to 1000; 50 is used"},
        Refused{"rst_string = -5",
                "Health.ini [Health] rst_string = \"-5\": not a number above 0 up to 1000; 30 is used"},
        Refused{"float_mv = 50mV",
                "Health.ini [Health] float_mv = \"50mV\": not a number above 0 up to 1000; 50 is used"},
        Refused{"float_readings = 2.5",
                "Health.ini [Health] float_readings = \"2.5\": not a whole number from 1 to 100; 3 is used"},
        Refused{"temp_rise = 5%",
                "Health.ini [Health] temp_rise = \"5%\": not a number above 0 up to 100; 5 is used"},
        Refused{"temp_readings = 0",
                "Health.ini [Health] temp_readings = \"0\": not a whole number from 1 to 100; 3 is used"},
        Refused{"cap_watch = 101",
                "Health.ini [Health] cap_watch = \"101\": not a number above 0 up to 100; 90 is used"},
        Refused{"cap_alarm = nan",
                "Health.ini [Health] cap_alarm = \"nan\": not a number above 0 up to 100; 80 is used"},
        Refused{"trend_days = 6",
                "Health.ini [Health] trend_days = \"6\": not a whole number from 7 to 365; 90 is used"},
        Refused{"trend_days = 366",
                "Health.ini [Health] trend_days = \"366\": not a whole number from 7 to 365; 90 is used"},
        Refused{"trend_flat = -0.1",
                "Health.ini [Health] trend_flat = \"-0.1\": not a number from 0 to 100; 0.1 is used"},
        Refused{"baseline_readings = 101",
                "Health.ini [Health] baseline_readings = \"101\": not a whole number from 1 to 100; 5 is used"},
        Refused{"notify = maybe", "Health.ini [Health] notify = \"maybe\": not on or off; on is used"},
        Refused{"rst_watsh = 20", "Health.ini [Health] rst_watsh: no such setting; ignored"}));

TEST(HealthSettings, AWatchAndAlarmPairOutOfOrderFallsBackToBothDefaults)
{
    // Each value is within its own range, so it is the comparison of the pair that refuses them.
    // Resistance alarms above its watch level, capacity below it; 80 against 80 shows that equal
    // levels are refused too.
    auto s = settingsOf("rst_watch = 60\nrst_alarm = 40\ncap_watch = 80\ncap_alarm = 80\n");
    ASSERT_EQ(s.problems.size(), 2u);
    EXPECT_EQ(s.problems[0],
              "Health.ini [Health] rst_alarm = 40 is not above rst_watch = 60; 20 and 50 are used");
    EXPECT_EQ(s.problems[1],
              "Health.ini [Health] cap_alarm = 80 is not under cap_watch = 80; 90 and 80 are used");
    EXPECT_EQ(s.rstWatchPct, 20);
    EXPECT_EQ(s.rstAlarmPct, 50);
    EXPECT_EQ(s.capWatchPct, 90);
    EXPECT_EQ(s.capAlarmPct, 80);

    // One of the pair moved so far that the other's default no longer fits is out of order too.
    s = settingsOf("rst_watch = 55\n");
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.rstWatchPct, 20);
}

TEST(HealthSettings, EmptyValuesKeepTheDefaultsSilently)
{
    // An empty value counts as not set, with or without a blank after the "=", and is not
    // reported.
    const auto s = settingsOf("rst_watch =\ncap_alarm = \n");
    EXPECT_TRUE(s.problems.empty());
    EXPECT_TRUE(s.sameThresholds(HealthSettings{}));
}

TEST(HealthSettings, NotifyIsOnOrOffInAnyCase)
{
    struct Case {
        const char* line;
        bool notify;
    };
    for (const Case& c : {Case{"notify = off", false}, Case{"notify = OFF ", false}, Case{"notify = On", true},
                          Case{"notify =", true}}) {
        // The line is parsed with its trailing blank, as in "OFF ", which must not turn it into an
        // unknown word.
        const auto s = settingsOf(std::string(c.line) + "\n");
        EXPECT_TRUE(s.problems.empty()) << c.line;
        EXPECT_EQ(s.notify, c.notify) << c.line;
        // Switching the texts off must not look like a change of thresholds.
        EXPECT_TRUE(s.sameThresholds(HealthSettings{})) << c.line;
    }
    // A refused word leaves the texts on, the same result as an empty value, though this one is
    // reported.
    EXPECT_TRUE(settingsOf("notify = maybe\n").notify);
}

}  // namespace
