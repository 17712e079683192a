// The health analysis: each rule just under, at and just over its threshold; baselines by median
// and by date; the trend's slope and forecast against a hand-computed fit; missing readings, a
// single reading, a replaced cell; the ranking of cells and groups.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "health/HealthAnalysis.h"

using namespace bm::health;

namespace {

// Drives HealthAnalysis with made-up readings and checks the states, reasons, baselines, trends
// and order it reports. A test first registers a group with setGroup, then feeds readings oldest
// first through the add calls, and finally reads a GroupHealth back through reportOf and picks a
// cell with cellOf. Both orders matter: readings for an unregistered group, or older than the
// newest fed, are refused. The threshold rules run as one parameterized test over a table whose
// feeds are built by small factory functions. The ranking tests mostly skip the analysis and sort
// hand-built cells and groups with the comparison functions.
const QDate kDay0(2026, 1, 1);
// The hour lets two readings of one day follow each other: hot() feeds the voltage record at 02:00
// and the temperatures at 03:00.
QDateTime day(int n, int hour = 2) { return QDateTime(kDay0.addDays(n), QTime(hour, 0)); }

// The defaults give the group that kKey addresses, without temperature points. A rated capacity of
// 0 stands for unknown, so capacity tests of such a group are not judged.
HealthGroupInfo groupOf(int cells, int temps = 0, double ratedAh = 0, int ts = 1, int g = 1)
{
    HealthGroupInfo i;
    i.tsId = ts;
    i.groupId = g;
    i.station = "站" + std::to_string(ts);
    i.group = std::to_string(g) + "#组";
    i.cells = cells;
    i.temperatures = temps;
    i.ratedAh = ratedAh;
    return i;
}

// Must stay equal to the default `ts` and `g` of groupOf, or the feeds would go to a group that
// was never set.
const GroupKey kKey{1, 1};

// Searches by number because the report lists cells weakest first, so an index says nothing about
// the cell. The result refers into `g`: a caller that passes a temporary report has to copy the
// cell within the same statement, as the tests do with `const auto c = cellOf(reportOf(a), 5)`.
const CellHealth& cellOf(const GroupHealth& g, int cell)
{
    for (const auto& c : g.cells)
        if (c.cell == cell) return c;
    // Static so that the reference stays valid after the return. ADD_FAILURE does not stop the
    // test, so the caller goes on to read this empty cell.
    static const CellHealth none;
    ADD_FAILURE() << "no cell " << cell;
    return none;
}

// A missing group is recorded as a failure but does not end the test; the empty report returned
// then makes cellOf fail as well instead of reading an empty optional.
GroupHealth reportOf(const HealthAnalysis& a, GroupKey key = kKey)
{
    auto r = a.groupReport(key);
    EXPECT_TRUE(r.has_value());
    return r.value_or(GroupHealth{});
}

// ---- The rules at their thresholds ----------------------------------------------------------

struct RuleCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and consist of letters, digits and underscores.
    const char* name;
    std::function<void(HealthAnalysis&)> feed;  // on a group of 5 cells; cell 5 is the one judged
    // Expected of cell 5, or of the group's own state when `groupReason` is set, and in both cases
    // of the group's overall state.
    HealthState state;
    // Empty means that no reason at all may be reported.
    std::string reason;  // of cell 5, or of the group when `groupReason`
    bool groupReason = false;
};

// Five resistance readings of 1000 µΩ (the baseline), then cell 5 at `last`.
std::function<void(HealthAnalysis&)> overBaseline(double last)
{
    // Captures by value, since the function runs long after the factory's parameter is gone.
    return [last](HealthAnalysis& a) {
        // Five readings are what the default settings need for a baseline, so the sixth is judged
        // against a settled 1000: 1200 gives +20.0%.
        for (int d = 0; d < 5; ++d) a.addResistance(kKey, day(d), std::vector<double>(5, 1000.0));
        a.addResistance(kKey, day(5), std::vector<double>{1000, 1000, 1000, 1000, last});
    };
}

// One reading: four cells at 1000 µΩ, cell 5 at `last` (no baseline yet).
std::function<void(HealthAnalysis&)> overMedian(double last)
{
    // With four of five cells at 1000 the median stays 1000 whatever cell 5 reads, so 1301 is
    // exactly +30.1%.
    return [last](HealthAnalysis& a) { a.addResistance(kKey, day(0), std::vector<double>{1000, 1000, 1000, 1000, last}); };
}

// `n` float readings: four cells at `median` V, cell 5 at `v`.
std::function<void(HealthAnalysis&)> floatOff(double median, double v, int n = 3)
{
    // The default of three readings is the shortest run that the default settings report; the
    // "two_readings" case passes 2 to stay just below it.
    return [=](HealthAnalysis& a) {
        for (int d = 0; d < n; ++d) a.addVoltage(kKey, day(d), std::vector<double>{median, median, median, median, v});
    };
}

// `n` temperature readings with the group's ambient 25.0 °C: cell 5 at `t`.
std::function<void(HealthAnalysis&)> hot(double t, int n = 3)
{
    return [=](HealthAnalysis& a) {
        for (int d = 0; d < n; ++d) {
            // The ambient temperature arrives with the voltage record, because addTemperature
            // takes none. Equal voltages keep the float rule silent, so only the temperature can
            // change the state.
            a.addVoltage(kKey, day(d), std::vector<double>(5, 2.25), 25.0, 0.5);
            a.addTemperature(kKey, day(d, 3), std::vector<double>{25, 25, 25, 25, t});
        }
    };
}

// The last capacity test gave `ah` of the rated 100 Ah.
std::function<void(HealthAnalysis&)> capacity(double ah)
{
    return [ah](HealthAnalysis& a) {
        // At 50% this test would raise an alarm if it counted, so the Normal expected for 90 Ah
        // also shows that the newer test replaces it.
        a.addCapacityTest(kKey, day(0), 50);  // an older test does not count
        a.addCapacityTest(kKey, day(30), ah);
    };
}

class Rules : public ::testing::TestWithParam<RuleCase> {};

// Sets up a fresh analysis with default settings for each case, feeds it and compares state and
// reasons exactly, so a second rule firing by accident fails the case too.
TEST_P(Rules, JudgeAtTheirThresholds)
{
    const RuleCase& c = GetParam();
    HealthAnalysis a;
    // Five temperature points for five cells make each point belong to a cell, and a rated 100 Ah
    // makes the tested Ah equal to the percentage.
    a.setGroup(groupOf(5, 5, 100));
    c.feed(a);
    const auto g = reportOf(a);
    if (c.groupReason) {
        EXPECT_EQ(g.ownState, c.state);
        EXPECT_EQ(g.reasons, c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reason});
    } else {
        const auto& cell = cellOf(g, 5);
        EXPECT_EQ(cell.state, c.state);
        EXPECT_EQ(cell.reasons, c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reason});
    }
    // The other cells stay Normal in each case, so the group's state has to follow the one cell or
    // the group's own finding.
    EXPECT_EQ(g.state, c.state);
}

// The boundaries differ by rule. Resistance over the baseline counts from the threshold on (+20.0%
// is Watch, +50.0% is Alarm), while the median, float, temperature and capacity rules need it to
// be passed. The float limit grows with the nominal voltage: 50 mV for 2 V, 150 mV for 6 V and 300
// mV for 12 V. Rules compare unrounded values: 1199.9 is +19.99%, which would print as +20.0% but
// stays Normal.
INSTANTIATE_TEST_SUITE_P(
    HealthAnalysis, Rules,
    ::testing::Values(
        RuleCase{"rst_watch_under", overBaseline(1199.9), HealthState::Normal, ""},
        RuleCase{"rst_watch_at", overBaseline(1200), HealthState::Watch, "内阻超基准 +20.0%"},
        RuleCase{"rst_watch_over", overBaseline(1201), HealthState::Watch, "内阻超基准 +20.1%"},
        RuleCase{"rst_alarm_under", overBaseline(1499), HealthState::Watch, "内阻超基准 +49.9%"},
        RuleCase{"rst_alarm_at", overBaseline(1500), HealthState::Alarm, "内阻超基准 +50.0%"},
        RuleCase{"rst_alarm_over", overBaseline(1501), HealthState::Alarm, "内阻超基准 +50.1%"},
        RuleCase{"median_under", overMedian(1299), HealthState::Normal, ""},
        RuleCase{"median_at", overMedian(1300), HealthState::Normal, ""},
        RuleCase{"median_over", overMedian(1301), HealthState::Watch, "内阻高于组中位数 +30.1%"},
        RuleCase{"float_2v_under", floatOff(2.245, 2.294), HealthState::Normal, ""},
        RuleCase{"float_2v_at", floatOff(2.245, 2.295), HealthState::Normal, ""},
        RuleCase{"float_2v_over", floatOff(2.245, 2.296), HealthState::Watch, "浮充电压偏离中位数 +51 mV"},
        RuleCase{"float_2v_low_over", floatOff(2.245, 2.194), HealthState::Watch, "浮充电压偏离中位数 -51 mV"},
        RuleCase{"float_12v_at", floatOff(13.5, 13.8), HealthState::Normal, ""},
        RuleCase{"float_12v_over", floatOff(13.5, 13.801), HealthState::Watch, "浮充电压偏离中位数 +301 mV"},
        RuleCase{"float_6v_over", floatOff(6.75, 6.901), HealthState::Watch, "浮充电压偏离中位数 +151 mV"},
        RuleCase{"float_two_readings", floatOff(2.245, 2.4, 2), HealthState::Normal, ""},
        RuleCase{"temp_under", hot(29.9), HealthState::Normal, ""},
        RuleCase{"temp_at", hot(30.0), HealthState::Normal, ""},
        RuleCase{"temp_over", hot(30.1), HealthState::Watch, "温度高于环境 +5.1°C"},
        RuleCase{"temp_two_readings", hot(40, 2), HealthState::Normal, ""},
        RuleCase{"cap_watch_at", capacity(90), HealthState::Normal, "", true},
        RuleCase{"cap_watch_under", capacity(89.9), HealthState::Watch, "容量测试 89.9%", true},
        RuleCase{"cap_alarm_at", capacity(80), HealthState::Watch, "容量测试 80.0%", true},
        RuleCase{"cap_alarm_under", capacity(79.9), HealthState::Alarm, "容量测试 79.9%，建议更换", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Picks values that the defaults would pass: +12% is under the default 20%, and 21 mV is under the
// default 50 mV and read only once. Both reasons are expected, resistance before voltage.
TEST(HealthAnalysis, ThresholdsComeFromTheSettings)
{
    HealthSettings s;
    s.rstWatchPct = 10;
    s.rstAlarmPct = 15;
    s.floatMvPer2V = 20;
    s.floatReadings = 1;
    HealthAnalysis a(s);
    a.setGroup(groupOf(5));
    overBaseline(1120)(a);
    a.addVoltage(kKey, day(9), std::vector<double>{2.245, 2.245, 2.245, 2.245, 2.266});
    const auto c = cellOf(reportOf(a), 5);
    EXPECT_EQ(c.state, HealthState::Watch);
    EXPECT_EQ(c.reasons, (std::vector<std::string>{"内阻超基准 +12.0%", "浮充电压偏离中位数 +21 mV"}));
}

// Five readings with four off would be enough for Watch if the count merely went on. The good one
// in the middle leaves a run of two, and only the next off reading makes it three.
TEST(HealthAnalysis, AGoodReadingEndsARunAndTheCountStartsAgain)
{
    HealthAnalysis a;
    a.setGroup(groupOf(5));
    const std::vector<double> off{2.245, 2.245, 2.245, 2.245, 2.4}, good(5, 2.245);
    int d = 0;
    for (const auto* v : {&off, &off, &good, &off, &off}) a.addVoltage(kKey, day(d++), *v);
    EXPECT_EQ(cellOf(reportOf(a), 5).state, HealthState::Normal);
    // `d` keeps rising across both feeds, because a record older than the newest one fed is passed
    // over.
    a.addVoltage(kKey, day(d++), off);
    EXPECT_EQ(cellOf(reportOf(a), 5).state, HealthState::Watch);
    EXPECT_DOUBLE_EQ(*cellOf(reportOf(a), 5).voltageOffMv, 155);
}

TEST(HealthAnalysis, AReadingWhileDischargingIsNoFloatReading)
{
    HealthAnalysis a;
    a.setGroup(groupOf(5));
    // Cell 5 lies 200 mV below the median in the discharging record, so only the current can keep
    // that record out of the float rule.
    const std::vector<double> off{2.245, 2.245, 2.245, 2.245, 2.4}, discharging{2.0, 2.0, 2.0, 2.0, 1.8};
    a.addVoltage(kKey, day(0), off, 25.0, 0.3);
    a.addVoltage(kKey, day(1), off, 25.0, 0.3);
    // The negative current marks the discharge. The off readings of days 0, 1 and 3 must still
    // form one run of three.
    a.addVoltage(kKey, day(2), discharging, 25.0, -30.0);  // neither counts nor breaks the run
    a.addVoltage(kKey, day(3), off, 25.0, 0.3);
    const auto c = cellOf(reportOf(a), 5);
    EXPECT_EQ(c.state, HealthState::Watch);
    EXPECT_DOUBLE_EQ(c.voltage.value_or(0), 2.4);
    EXPECT_EQ(reportOf(a).nominalVolts, 2);
}

// Six points cannot be matched to 24 cells, so a hot point is reported by its number, counted from
// 1, as the group's own finding, and no cell gets a temperature. Point 6 is 35.2 - 24.0 = 11.2 °C
// over the ambient, which here comes with the resistance records.
TEST(HealthAnalysis, TemperaturePointsThatAreNotOnePerCellAreTheGroupsOwn)
{
    HealthAnalysis a;
    a.setGroup(groupOf(24, 6));
    for (int d = 0; d < 3; ++d) {
        a.addResistance(kKey, day(d), std::vector<double>(24, 300.0), 24.0);
        a.addTemperature(kKey, day(d, 3), std::vector<double>{24, 25, 24, 24, 24, 35.2});
    }
    const auto g = reportOf(a);
    EXPECT_EQ(g.ownState, HealthState::Watch);
    EXPECT_EQ(g.reasons, std::vector<std::string>{"温度点6高于环境 +11.2°C"});
    EXPECT_EQ(g.state, HealthState::Watch);
    for (const auto& c : g.cells) EXPECT_FALSE(c.temperature.has_value());
}

TEST(HealthAnalysis, WithoutAnAmbientTemperaturesAreNotJudged)
{
    HealthAnalysis a;
    a.setGroup(groupOf(5, 5));
    // Four readings are more than the run of three the rule needs, so the missing ambient is the
    // only thing that keeps 60 °C from being judged.
    for (int d = 0; d < 4; ++d) a.addTemperature(kKey, day(d), std::vector<double>(5, 60.0));
    EXPECT_EQ(reportOf(a).state, HealthState::Normal);
    EXPECT_FALSE(cellOf(reportOf(a), 1).temperature.has_value());
}

TEST(HealthAnalysis, AGroupWithoutARatedCapacityIsNotJudgedByItsTest)
{
    HealthAnalysis a;
    // Without a rated capacity there is nothing to divide the 10 Ah by, so no percentage may
    // appear.
    a.setGroup(groupOf(5, 0, 0));
    a.addCapacityTest(kKey, day(0), 10);
    EXPECT_EQ(reportOf(a).state, HealthState::Normal);
    EXPECT_FALSE(reportOf(a).capacityPct.has_value());
}

// ---- Baselines -----------------------------------------------------------------------------

TEST(HealthAnalysis, TheBaselineIsTheMedianOfTheFirstReadings)
{
    HealthAnalysis a;
    a.setGroup(groupOf(1));
    const double readings[] = {1000, 1040, 980, 1100, 1010, 2000, 2100};
    for (int d = 0; d < 4; ++d) a.addResistance(kKey, day(d), std::vector<double>{readings[d]});
    // Four readings are one short of the default five, so there must be no provisional baseline.
    EXPECT_FALSE(cellOf(reportOf(a), 1).baseline.has_value());
    for (int d = 4; d < 7; ++d) a.addResistance(kKey, day(d), std::vector<double>{readings[d]});
    const auto c = cellOf(reportOf(a), 1);
    EXPECT_EQ(c.baseline, 1010);  // of 980 1000 1010 1040 1100; the later ones do not move it
    EXPECT_EQ(c.last, 2100);
    EXPECT_EQ(c.lastDate, kDay0.addDays(6));
    // (2100 - 1010) / 1010 is 107.920792%.
    EXPECT_NEAR(*c.deviationPct, 107.920792, 1e-6);
    // False says that the deviation was measured against the cell's own baseline, not against the
    // group's median.
    EXPECT_FALSE(c.deviationOfMedian);

    HealthSettings even;
    // An even count has no middle reading: 980, 1000, 1040 and 1100 give the mean of the inner
    // two.
    even.baselineReadings = 4;
    HealthAnalysis b(even);
    b.setGroup(groupOf(1));
    for (int d = 0; d < 4; ++d) b.addResistance(kKey, day(d), std::vector<double>{readings[d]});
    EXPECT_EQ(cellOf(reportOf(b), 1).baseline, 1020);  // (1000 + 1040) / 2
}

// The later of the group's and the cell's date applies, and the day itself is included. Each
// reading is 100 plus its day, so a baseline tells which days went into it: 105 is the median of
// 103 to 107.
TEST(HealthAnalysis, ABaselineDateLeavesOutEarlierReadingsOfTheGroupOrCell)
{
    HealthAnalysis a;
    BaselineDates dates;
    dates.group = kDay0.addDays(3);
    dates.cells[2] = kDay0.addDays(5);
    dates.cells[3] = kDay0.addDays(1);  // before the group's: the group's counts
    a.setGroup(groupOf(3), dates);
    for (int d = 0; d < 10; ++d) a.addResistance(kKey, day(d), std::vector<double>{100.0 + d, 100.0 + d, 100.0 + d});
    const auto g = reportOf(a);
    EXPECT_EQ(cellOf(g, 1).baseline, 105);  // days 3..7
    EXPECT_EQ(cellOf(g, 1).baselineFrom, kDay0.addDays(3));
    EXPECT_EQ(cellOf(g, 2).baseline, 107);  // days 5..9
    EXPECT_EQ(cellOf(g, 2).baselineFrom, kDay0.addDays(5));
    EXPECT_EQ(cellOf(g, 3).baseline, 105);
    // The date cuts the trend as well as the baseline; otherwise readings of an earlier cell would
    // bend the line.
    EXPECT_EQ(cellOf(g, 2).trend->from, kDay0.addDays(5));
    EXPECT_EQ(cellOf(g, 2).trend->readings, 5);

    EXPECT_EQ(dates.of(2), kDay0.addDays(5));
    EXPECT_EQ(dates.of(3), kDay0.addDays(3));
    EXPECT_EQ(BaselineDates{}.of(1), QDate());
}

// The result of setGroup tells the caller whether it has to feed the group's readings from the
// start. True means that whatever was fed is gone and newestFed is invalid again; false means that
// feeding can go on from the newest reading.
TEST(HealthAnalysis, ChangedBaselineDatesOrCellsStartTheGroupOver)
{
    HealthAnalysis a;
    EXPECT_TRUE(a.setGroup(groupOf(3)));
    a.addResistance(kKey, day(0), std::vector<double>(3, 100.0));
    EXPECT_EQ(a.newestFed(kKey, ReadingKind::Resistance), day(0));

    auto renamed = groupOf(3, 0, 200);
    renamed.station = "新站名";
    EXPECT_FALSE(a.setGroup(renamed));  // names and rated capacity: nothing to read again
    EXPECT_EQ(reportOf(a).station, "新站名");
    EXPECT_EQ(a.newestFed(kKey, ReadingKind::Resistance), day(0));

    BaselineDates dates;
    // This date leaves out no reading, since the only one is from that day. A change of the dates
    // alone is enough to start over.
    dates.cells[1] = kDay0;
    EXPECT_TRUE(a.setGroup(renamed, dates));
    EXPECT_FALSE(a.newestFed(kKey, ReadingKind::Resistance).isValid());
    EXPECT_FALSE(cellOf(reportOf(a), 1).last.has_value());
    EXPECT_FALSE(a.setGroup(renamed, dates));
    // A different number of cells starts the group over even though the dates are unchanged.
    EXPECT_TRUE(a.setGroup(groupOf(4), dates));

    // An empty list drops the group, after which its readings are refused until setGroup is called
    // again.
    a.keepOnly({});
    EXPECT_EQ(a.groupCount(), 0u);
    EXPECT_FALSE(a.addResistance(kKey, day(1), std::vector<double>(3, 100.0)));
}

// ---- Trend and forecast --------------------------------------------------------------------

HealthAnalysis trendOf(const std::vector<std::pair<int, double>>& readings, int baselineReadings = 1)
{
    HealthSettings s;
    // With the default of 1 the first reading alone is the baseline, which keeps the percentages
    // easy to work out by hand.
    s.baselineReadings = baselineReadings;
    HealthAnalysis a(s);
    a.setGroup(groupOf(1));
    for (auto [d, v] : readings) a.addResistance(kKey, day(d), std::vector<double>{v});
    return a;
}

TEST(HealthAnalysis, SlopeAndForecastFollowTheHandComputedFit)
{
    // Baseline 1000 (the first reading); the fit through days 0, 10, 20, 30 rises 1.4 µΩ a day:
    // 0.14 % of the baseline a day, 4.26125 % a month of 365.25 / 12 days. The line reaches
    // 告警 (1500 µΩ) 342.86 days after day 15: on day 358, 2026-12-25.
    const auto a = trendOf({{0, 1000}, {10, 1010}, {20, 1030}, {30, 1040}});
    const auto c = cellOf(reportOf(a), 1);
    EXPECT_EQ(c.baseline, 1000);
    EXPECT_DOUBLE_EQ(*c.slopePctPerMonth, 4.26125);
    EXPECT_EQ(c.forecast, QDate(2026, 12, 25));
    ASSERT_TRUE(c.trend);
    EXPECT_EQ(c.trend->from, kDay0);
    EXPECT_EQ(c.trend->to, kDay0.addDays(30));
    // The trend's end values lie on the fitted line, not on the readings: the mean is 1020 at day
    // 15, and 15 days at 1.4 take it down to 999 and up to 1041.
    EXPECT_DOUBLE_EQ(c.trend->fromValue, 999);
    EXPECT_DOUBLE_EQ(c.trend->toValue, 1041);
    EXPECT_EQ(c.state, HealthState::Normal);
}

TEST(HealthAnalysis, AFallingOrFlatTrendHasNoForecast)
{
    const auto falling = cellOf(reportOf(trendOf({{0, 1000}, {10, 990}, {20, 980}, {30, 970}})), 1);
    EXPECT_DOUBLE_EQ(*falling.slopePctPerMonth, -3.04375);
    EXPECT_FALSE(falling.forecast.isValid());

    // trend_flat 3.04375 % a month: 1 µΩ a day over a baseline of 1000 µΩ is flat, a little more is not.
    HealthSettings s;
    s.baselineReadings = 1;
    s.trendFlatPctPerMonth = 3.04375;
    // The third reading alone sets the slope: 1020 gives exactly 1 µΩ a day, 1021 gives 21 / 20 =
    // 1.05, about 3.2% a month. The slope is still reported when it is flat; only the forecast is
    // withheld.
    auto rising = [&](double third) {
        HealthAnalysis a(s);
        a.setGroup(groupOf(1));
        for (auto [d, v] : {std::pair{0, 1000.0}, {10, 1010.0}, {20, third}}) a.addResistance(kKey, day(d), std::vector<double>{v});
        return cellOf(reportOf(a), 1);
    };
    const auto flat = rising(1020);
    EXPECT_DOUBLE_EQ(*flat.slopePctPerMonth, 3.04375);
    EXPECT_FALSE(flat.forecast.isValid());
    const auto over = rising(1021);
    EXPECT_GT(*over.slopePctPerMonth, 3.04375);
    EXPECT_TRUE(over.forecast.isValid());
}

TEST(HealthAnalysis, OnlyTheTrendDaysUpToTheNewestReadingAreFitted)
{
    // Day 0 is 100 days before the newest: out of the 90-day window, so only the rise counts.
    const auto c = cellOf(reportOf(trendOf({{0, 1000}, {70, 900}, {80, 910}, {90, 920}, {100, 930}})), 1);
    EXPECT_EQ(c.trend->from, kDay0.addDays(70));
    EXPECT_EQ(c.trend->readings, 4);
    EXPECT_DOUBLE_EQ(c.trend->slopePerDay, 1);
    EXPECT_DOUBLE_EQ(*c.slopePctPerMonth, 3.04375);
    // 1500 µΩ: the line is 915 at day 85, so 585 days later, day 670.
    EXPECT_EQ(c.forecast, kDay0.addDays(670));
}

TEST(HealthAnalysis, ACellAlreadyInAlarmIsForecastForItsNewestDay)
{
    // The newest reading is 60% over the baseline. The line through 1000, 1300 and 1600 passes
    // 1500 at about day 1.67, before the newest reading, and the forecast must not lie earlier
    // than that reading's day.
    const auto c = cellOf(reportOf(trendOf({{0, 1000}, {1, 1300}, {2, 1600}})), 1);
    EXPECT_EQ(c.state, HealthState::Alarm);
    EXPECT_EQ(c.forecast, kDay0.addDays(2));
}

// ---- Missing readings, one reading, a replaced cell ------------------------------------------

TEST(HealthAnalysis, MissingReadingsCountForNothing)
{
    HealthAnalysis a;
    a.setGroup(groupOf(4));
    // Cell 2 reads 0 (not measured) every other day; cell 4 is missing from the short records.
    for (int d = 0; d < 10; ++d)
        a.addResistance(kKey, day(d), std::vector<double>{1000, d % 2 ? 0.0 : 1000.0 + d, 1000});
    // A day without any record, then an older record than the newest fed: passed over.
    EXPECT_FALSE(a.addResistance(kKey, day(5), std::vector<double>(4, 9999.0)));
    const auto g = reportOf(a);
    const auto c2 = cellOf(g, 2);
    EXPECT_EQ(c2.baseline, 1004);  // of days 0, 2, 4, 6, 8
    EXPECT_EQ(c2.last, 1008);
    // The last date belongs to the cell's own last valid reading; the group itself was fed up to
    // day 9.
    EXPECT_EQ(c2.lastDate, kDay0.addDays(8));
    EXPECT_EQ(c2.trend->readings, 5);
    const auto c4 = cellOf(g, 4);
    EXPECT_FALSE(c4.last.has_value());
    EXPECT_FALSE(c4.baseline.has_value());
    EXPECT_FALSE(c4.deviationPct.has_value());
    EXPECT_FALSE(c4.hasData());
    EXPECT_EQ(c4.state, HealthState::Normal);
    // Cell 4 has nothing to say: it comes last, and is never the worst.
    EXPECT_EQ(g.cells.back().cell, 4);
    EXPECT_NE(g.worstCell, 4);

    // A voltage of 0 in a run neither counts nor ends it.
    HealthAnalysis v;
    v.setGroup(groupOf(5));
    const std::vector<double> off{2.245, 2.245, 2.245, 2.245, 2.4}, gap{2.245, 2.245, 2.245, 2.245, 0};
    int d = 0;
    // Three off readings with gaps between them still make a run of three. A 0 taken as a voltage
    // would be far off the median and would count by itself.
    for (const auto* r : {&off, &gap, &off, &gap, &off}) v.addVoltage(kKey, day(d++), *r);
    EXPECT_EQ(cellOf(reportOf(v), 5).state, HealthState::Watch);
}

TEST(HealthAnalysis, ASingleReadingHasNoBaselineTrendOrForecast)
{
    HealthAnalysis a;
    a.setGroup(groupOf(1));
    a.addResistance(kKey, day(0), std::vector<double>{1234});
    const auto g = reportOf(a);
    const auto c = cellOf(g, 1);
    EXPECT_EQ(c.last, 1234);
    EXPECT_FALSE(c.baseline.has_value());
    EXPECT_FALSE(c.deviationPct.has_value());  // a string of one cell has no median to compare with
    EXPECT_FALSE(c.slopePctPerMonth.has_value());
    EXPECT_FALSE(c.trend.has_value());
    EXPECT_FALSE(c.forecast.isValid());
    EXPECT_EQ(c.state, HealthState::Normal);
    // One reading is enough to be the worst cell, unlike a cell without data.
    EXPECT_EQ(g.worstCell, 1);
}

// Replays what a caller does after a baseline date changes: setGroup drops the old state, then the
// whole history is fed again and the date keeps the old cell's readings out.
TEST(HealthAnalysis, AReplacedCellStartsOverFromItsBaselineDate)
{
    // Cell 2 climbs to 告警; it is replaced on day 20 and an administrator sets its baseline date.
    HealthAnalysis a;
    a.setGroup(groupOf(4));
    for (int d = 0; d < 20; ++d)
        a.addResistance(kKey, day(d), std::vector<double>{1000, d < 5 ? 1000.0 : 1000.0 + 40 * d, 1000, 1000});
    // Day 19 reads 1000 + 40 * 19 = 1760, or 76% over the baseline of the first five days.
    EXPECT_EQ(cellOf(reportOf(a), 2).state, HealthState::Alarm);

    BaselineDates dates;
    dates.cells[2] = kDay0.addDays(20);
    ASSERT_TRUE(a.setGroup(groupOf(4), dates));  // fed again from the start
    // Repeats the values of the first feed up to day 19, so the difference in the result comes
    // from the baseline date and the new cell's 520.
    auto feed = [&](int d) {
        a.addResistance(kKey, day(d),
                        std::vector<double>{1000, d < 5 ? 1000.0 : d < 20 ? 1000.0 + 40 * d : 520.0, 1000, 1000});
    };
    for (int d = 0; d < 22; ++d) feed(d);
    auto c = cellOf(reportOf(a), 2);
    // Two readings of the new cell: no baseline yet; far under the string's median, so 正常.
    EXPECT_EQ(c.state, HealthState::Normal);
    EXPECT_FALSE(c.baseline.has_value());
    // Until the cell has a baseline, it is compared with the median of 1000, which gives (520 -
    // 1000) / 1000 = -48%. The median rule only reports cells above it.
    EXPECT_TRUE(c.deviationOfMedian);
    EXPECT_DOUBLE_EQ(*c.deviationPct, -48);
    EXPECT_EQ(c.last, 520);
    // Days 22 to 24 bring the new cell to five readings, from which point its own baseline
    // replaces the median.
    for (int d = 22; d < 25; ++d) feed(d);
    c = cellOf(reportOf(a), 2);
    EXPECT_EQ(c.baseline, 520);
    EXPECT_EQ(c.baselineFrom, kDay0.addDays(20));
    EXPECT_DOUBLE_EQ(*c.deviationPct, 0);
    EXPECT_EQ(c.trend->from, kDay0.addDays(20));
    EXPECT_EQ(c.state, HealthState::Normal);
    EXPECT_EQ(reportOf(a).state, HealthState::Normal);
}

// ---- Ranking -------------------------------------------------------------------------------

CellHealth cell(int n, HealthState st, std::optional<double> dev, QDate forecast = {})
{
    CellHealth c;
    c.cell = n;
    c.state = st;
    c.deviationPct = dev;
    // A cell made without a deviation also has no last reading, like one that was never measured.
    c.last = dev ? std::optional<double>(1000) : std::nullopt;
    c.forecast = forecast;
    return c;
}

// A forecast outranks the size of the deviation within a state: cell 7 at 21% comes before cell 6
// at 30%. Cells 2 and 9 tie at 25%, and since std::sort promises no order for equals, the number
// has to decide.
TEST(HealthRanking, CellsByStateThenSoonestForecastThenLargestDeviationThenNumber)
{
    std::vector<CellHealth> cells{
        cell(1, HealthState::Normal, std::nullopt),
        cell(2, HealthState::Watch, 25),
        cell(3, HealthState::Normal, 5, QDate(2026, 6, 1)),
        cell(4, HealthState::Watch, 22, QDate(2026, 9, 1)),
        cell(5, HealthState::Alarm, 55),
        cell(6, HealthState::Watch, 30),
        cell(7, HealthState::Watch, 21, QDate(2026, 7, 1)),
        cell(8, HealthState::Alarm, 70),
        cell(9, HealthState::Watch, 25),
        cell(10, HealthState::Normal, 12),
    };
    std::sort(cells.begin(), cells.end(), weakerCell);
    std::vector<int> order;
    for (const auto& c : cells) order.push_back(c.cell);
    EXPECT_EQ(order, (std::vector<int>{8, 5, 7, 4, 6, 2, 9, 3, 10, 1}));
}

TEST(HealthRanking, GroupsByStateThenTheirWorstCellThenNumber)
{
    auto group = [](int ts, int g, HealthState st, std::optional<CellHealth> worst) {
        GroupHealth r;
        r.tsId = ts;
        r.groupId = g;
        r.state = st;
        // Without a cell `worstCell` keeps its default, as for a group with nothing measured.
        if (worst) {
            r.cells.push_back(*worst);
            r.worstCell = worst->cell;
        }
        return r;
    };
    std::vector<GroupHealth> groups{
        group(1, 1, HealthState::Normal, cell(1, HealthState::Normal, 3)),
        group(1, 2, HealthState::Alarm, cell(4, HealthState::Normal, 2)),  // its capacity test
        group(2, 1, HealthState::Alarm, cell(9, HealthState::Alarm, 60)),
        group(2, 2, HealthState::Watch, cell(3, HealthState::Watch, 21, QDate(2026, 5, 1))),
        group(3, 1, HealthState::Watch, cell(3, HealthState::Watch, 40)),
        group(3, 2, HealthState::Normal, std::nullopt),
        group(0, 9, HealthState::Normal, cell(1, HealthState::Normal, 3)),
    };
    std::sort(groups.begin(), groups.end(), weakerGroup);
    std::vector<std::pair<int, int>> order;
    for (const auto& g : groups) order.emplace_back(g.tsId, g.groupId);
    // Group 1/2 is in alarm through its own finding while its worst cell is Normal, so it follows
    // 2/1, whose cell is in alarm. 2/2 precedes 3/1 by its forecast despite the smaller deviation.
    // 0/9 and 1/1 have equal cells and go by number, and 3/2, without a cell, comes last.
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 2}, {3, 1}, {0, 9}, {1, 1}, {3, 2}}));
}

// Checks that report() applies both rankings itself. The groups are set up in the order 1, 2, 3
// and must come out as 2, 1, 3.
TEST(HealthRanking, TheReportListsGroupsAndCellsWeakestFirst)
{
    HealthAnalysis a;
    for (int g = 1; g <= 3; ++g) a.setGroup(groupOf(3, 0, 100, 1, g));
    for (int d = 0; d < 6; ++d) {
        // Days 0 to 4 settle the baseline at 1000, so day 5 puts cell 3 of group 1 at +25% (Watch)
        // and cell 2 of group 2 at +60% (Alarm).
        a.addResistance({1, 1}, day(d), std::vector<double>{1000, 1000, d == 5 ? 1250.0 : 1000.0});
        a.addResistance({1, 2}, day(d), std::vector<double>{1000, d == 5 ? 1600.0 : 1000.0, 1000});
        a.addResistance({1, 3}, day(d), std::vector<double>(3, 1000.0));
    }
    const auto rep = a.report();
    ASSERT_EQ(rep.groups.size(), 3u);
    EXPECT_EQ(rep.groups[0].groupId, 2);
    EXPECT_EQ(rep.groups[0].state, HealthState::Alarm);
    EXPECT_EQ(rep.groups[0].worstCell, 2);
    EXPECT_EQ(rep.groups[0].cells.front().cell, 2);
    EXPECT_EQ(rep.groups[1].groupId, 1);
    EXPECT_EQ(rep.groups[1].state, HealthState::Watch);
    EXPECT_EQ(rep.groups[1].worstCell, 3);
    EXPECT_EQ(rep.groups[2].groupId, 3);
    EXPECT_EQ(rep.groups[2].state, HealthState::Normal);
    EXPECT_EQ(healthStateText(rep.groups[0].state), std::string("告警"));
    EXPECT_EQ(healthStateText(rep.groups[1].state), std::string("关注"));
    EXPECT_EQ(healthStateText(rep.groups[2].state), std::string("正常"));
}

}  // namespace
