// What the "电池健康" window shows, as data: the rows of its tables, the filters, the trend chart
// of a cell (levels, fitted line, forecast, the time axis), and its print and sheet.
#include <gtest/gtest.h>

#include "health/HealthChart.h"
#include "health/HealthPrint.h"
#include "health/HealthView.h"
#include "support/RecordingReportOutput.h"

using namespace bm::health;

namespace {

const QDate kDay0(2026, 3, 1);
QDateTime at(int day, int hour = 2) { return QDateTime(kDay0.addDays(day), QTime(hour, 0)); }

CellHealth cellOf(int n, HealthState s, std::optional<double> deviation = {}, QDate forecast = {})
{
    CellHealth c;
    c.cell = n;
    c.state = s;
    c.deviationPct = deviation;
    c.forecast = forecast;
    // The newest value is worked out against a baseline of 1000, so 23.46 gives 1234.6. The
    // baseline field itself stays empty unless a test sets it.
    if (deviation) c.last = 1000 * (1 + *deviation / 100);
    return c;
}

GroupHealth groupOf(int ts, int g, HealthState s, std::vector<CellHealth> cells = {})
{
    GroupHealth out;
    out.tsId = ts;
    out.groupId = g;
    out.station = ts == 1 ? "一号站" : "二号站";
    out.group = std::to_string(g) + "#电池组";
    out.state = s;
    out.cells = std::move(cells);
    // Takes the first cell as the weakest, so callers have to pass the cells weakest first.
    if (!out.cells.empty()) out.worstCell = out.cells.front().cell;
    return out;
}

// Reduces groups to "station/group", so that a wrong order or selection is readable in a failure.
std::vector<std::string> keys(const std::vector<GroupHealth>& groups)
{
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(std::to_string(g.tsId) + "/" + std::to_string(g.groupId));
    return out;
}

}  // namespace

TEST(HealthViewTest, GroupRow_TheWorstCellsFigures_TheGroupsReasonsThenTheCells)
{
    CellHealth c5 = cellOf(5, HealthState::Watch, 23.46, QDate(2026, 8, 1));
    c5.slopePctPerMonth = 2.5;
    c5.reasons = {"内阻超基准 +23.5%"};
    // Cell 2 is there to show that the row takes its figures and reasons from the weakest cell
    // alone.
    GroupHealth g = groupOf(1, 1, HealthState::Alarm, {c5, cellOf(2, HealthState::Normal, 1.0)});
    g.reasons = {"容量测试 78.0%，建议更换"};
    g.capacityPct = 78;
    // Deviation is rounded to one decimal and slope to two, both with their sign: 23.46 becomes
    // +23.5 and 2.5 becomes +2.50. Reasons of the cell carry its number, those of the group do
    // not.
    EXPECT_EQ(healthGroupCells(g), (std::vector<std::string>{"一号站", "1#电池组", "告警", "5", "+23.5", "+2.50",
                                                             "2026-08-01", "78.0",
                                                             "容量测试 78.0%，建议更换；#5 内阻超基准 +23.5%"}));
    // The titles and the cells are built separately; a column added to one and not the other would
    // shift the table.
    EXPECT_EQ(healthGroupColumnTitles().size(), healthGroupCells(g).size());

    // No reading yet: nothing but the names and the state.
    EXPECT_EQ(healthGroupCells(groupOf(2, 1, HealthState::Normal)),
              (std::vector<std::string>{"二号站", "1#电池组", "正常", "-", "-", "-", "-", "-", ""}));
}

TEST(HealthViewTest, CellRow_BaselineAndItsDate_TheNewest_Deviation_Slope_Forecast_Reasons)
{
    CellHealth c = cellOf(7, HealthState::Watch, 25.04, QDate(2026, 6, 30));
    c.baseline = 1000;
    c.baselineFrom = QDate(2026, 3, 10);
    c.lastDate = QDate(2026, 4, 2);
    c.slopePctPerMonth = -0.5;
    c.reasons = {"内阻超基准 +25.0%", "浮充电压偏离中位数 +62 mV"};
    // 25.04 % over 1000 is 1250.4 in full, while the deviation is rounded to +25.0.
    EXPECT_EQ(healthCellCells(c), (std::vector<std::string>{"7", "关注", "1000.0", "2026-03-10", "1250.4", "2026-04-02",
                                                            "+25.0", "-0.50", "2026-06-30",
                                                            "内阻超基准 +25.0%；浮充电压偏离中位数 +62 mV"}));
    EXPECT_EQ(healthCellColumnTitles().size(), healthCellCells(c).size());
    EXPECT_EQ(healthCellCells(cellOf(3, HealthState::Normal)),
              (std::vector<std::string>{"3", "正常", "-", "-", "-", "-", "-", "-", "-", ""}));
}

TEST(HealthViewTest, Filters_ByStationAndState_TheGroupsStayWeakestFirst)
{
    HealthReport rep;
    // Given out of order on purpose, so the order expected below has to come from sorting.
    rep.groups = {groupOf(1, 2, HealthState::Normal), groupOf(2, 2, HealthState::Watch),
                  groupOf(1, 1, HealthState::Watch, {cellOf(3, HealthState::Watch, 21)}),
                  groupOf(2, 1, HealthState::Alarm)};
    // Alarm comes before watch and watch before normal. Between the two watch groups 1/1 goes
    // first, as it has a weak cell 21 % up and 2/2 has no cell at all.
    EXPECT_EQ(keys(filteredGroups(rep, {})), (std::vector<std::string>{"2/1", "1/1", "2/2", "1/2"}));
    // The filter holds a station and a state, and one left empty lets everything through.
    EXPECT_EQ(keys(filteredGroups(rep, {2, std::nullopt})), (std::vector<std::string>{"2/1", "2/2"}));
    EXPECT_EQ(keys(filteredGroups(rep, {std::nullopt, HealthState::Watch})), (std::vector<std::string>{"1/1", "2/2"}));
    EXPECT_EQ(keys(filteredGroups(rep, {2, HealthState::Watch})), std::vector<std::string>{"2/2"});
    // A station with no groups gives an empty list, not an error.
    EXPECT_TRUE(filteredGroups(rep, {3, std::nullopt}).empty());

    EXPECT_EQ(reportStations(rep), (std::vector<std::pair<int, std::string>>{{1, "一号站"}, {2, "二号站"}}));
    // Normal groups are not listed by name: of the four, one alarm and two watch leave one normal.
    EXPECT_EQ(groupCountText(filteredGroups(rep, {})), "共 4 组: 告警 1, 关注 2");
}

namespace {

// Cell 5 of a group: 10 daily readings (a 0 among them), its baseline 1000 from day 2, the line
// fitted over days 4 to 9 rising 10 µΩ a day, 告警 (1500) reached on day 44.
struct HealthChartTest : ::testing::Test {
    HealthSettings settings;
    GroupHealth group = groupOf(1, 1, HealthState::Watch);
    CellHealth cell = cellOf(5, HealthState::Watch, 5.0, kDay0.addDays(44));
    std::vector<CellReading> readings;

    void SetUp() override
    {
        for (int d = 0; d < 10; ++d) {
            std::vector<double> values(24, 1000.0);
            // The values are indexed from 0, so cell 5 is values[4]. Day 3 is the unusable 0; the
            // other days stay at 1000 up to day 4 and then climb to 1050 on day 9.
            values[4] = d == 3 ? 0 : 1000 + 10 * std::max(0, d - 4);
            readings.push_back({at(d), values, 25.0, 0.8});
        }
        cell.baseline = 1000;
        cell.baselineFrom = kDay0.addDays(2);
        // Trend, baseline and forecast are set by hand, so the chart is tested apart from the
        // analysis that normally works them out.
        cell.trend = TrendLine{kDay0.addDays(4), kDay0.addDays(9), 1000, 1050, 10, 6};
    }
};

}  // namespace

TEST_F(HealthChartTest, Readings_BaselineWithItsLevels_TheFittedLine_AndItsForecastToTheMark)
{
    const HealthChart c = healthChartOf(group, cell, readings, settings);
    ASSERT_EQ(c.readings.size(), 9u);  // the 0 is no reading
    EXPECT_EQ(c.readings.front(), (TrendPoint{at(0), 1000}));
    EXPECT_EQ(c.readings.back(), (TrendPoint{at(9), 1050}));
    // Baseline, fit and forecast are dates and are drawn from midnight, while readings keep their
    // time of 02:00. The levels start on the baseline's day 2, later than the axis, which starts
    // at the first reading.
    const QDateTime from(kDay0.addDays(2), QTime(0, 0));
    const QDateTime forecast(kDay0.addDays(44), QTime(0, 0));
    EXPECT_EQ(c.from, at(0));
    EXPECT_EQ(c.to, forecast);
    EXPECT_EQ(c.baseline, (std::vector<TrendPoint>{{from, 1000}, {forecast, 1000}}));
    // The default watch and alarm levels, 20 % and 50 % over the baseline of 1000.
    EXPECT_EQ(c.watch, (std::vector<TrendPoint>{{from, 1200}, {forecast, 1200}}));
    EXPECT_EQ(c.alarm, (std::vector<TrendPoint>{{from, 1500}, {forecast, 1500}}));
    const QDateTime fitTo(kDay0.addDays(9), QTime(0, 0));
    EXPECT_EQ(c.fit, (std::vector<TrendPoint>{{QDateTime(kDay0.addDays(4), QTime(0, 0)), 1000}, {fitTo, 1050}}));
    // The line carried on: 35 days of 10 µΩ from 1050.
    EXPECT_EQ(c.forecast, (std::vector<TrendPoint>{{fitTo, 1050}, {forecast, 1400}}));
    // The mark sits on the extended line at the forecast date, 1400, and is not moved up to the
    // alarm level at 1500.
    EXPECT_EQ(c.forecastMark, (std::vector<TrendPoint>{{forecast, 1400}}));
    // The value axis has to take in the level lines too: the highest reading is 1050, but the
    // alarm line is at 1500.
    EXPECT_LE(c.low, 1000);
    EXPECT_GE(c.high, 1500);
    EXPECT_GT(c.step, 0);
    EXPECT_EQ(c.caption, "一号站 1#电池组 第5节 内阻(uΩ)   基准 1000.0 (自2026-03-03)   最新 1050.0   预计 2026-04-14 达到告警");

    // Other levels in Health.ini, other lines.
    settings.rstWatchPct = 10;
    settings.rstAlarmPct = 30;
    const HealthChart other = healthChartOf(group, cell, readings, settings);
    EXPECT_EQ(other.watch.front().value, 1100);
    EXPECT_EQ(other.alarm.front().value, 1300);
}

TEST_F(HealthChartTest, AForecastFarAway_TheAxisStopsHalfAYearOn_TheCaptionNamesIt)
{
    cell.forecast = kDay0.addDays(2000);
    const HealthChart c = healthChartOf(group, cell, readings, settings);
    // The axis is counted from the last reading, not from today, so a chart of old data looks the
    // same whenever it is opened.
    EXPECT_EQ(c.to, at(9).addDays(kForecastShownDays));
    ASSERT_EQ(c.forecast.size(), 2u);
    // The end of the line is kept at its true date, outside the axis, so the slope drawn stays
    // right; a drawing has to cut it at the edge.
    EXPECT_EQ(c.forecast.back().time, QDateTime(kDay0.addDays(2000), QTime(0, 0)));
    EXPECT_NE(c.caption.find("预计 2031-08-22 达到告警"), std::string::npos) << c.caption;
    // The part of the line shown sets the value axis, not its far end.
    EXPECT_LT(c.high, 3500);
}

TEST_F(HealthChartTest, BeforeABaseline_NoLevels_NoForecast_OneReadingOnHalfADayEitherSide)
{
    // Clears everything that rests on a baseline, as for a cell with too few readings so far.
    cell.baseline.reset();
    cell.baselineFrom = {};
    cell.forecast = {};
    cell.trend.reset();
    HealthChart c = healthChartOf(group, cell, readings, settings);
    // The readings are drawn without a baseline as well; the 0 is still left out.
    EXPECT_EQ(c.readings.size(), 9u);
    EXPECT_TRUE(c.baseline.empty() && c.watch.empty() && c.alarm.empty() && c.fit.empty() && c.forecast.empty() &&
                c.forecastMark.empty());
    EXPECT_NE(c.caption.find("尚无基准"), std::string::npos);

    // One reading has no span in time, so the axis is widened by 12 hours on both sides.
    readings.resize(1);
    c = healthChartOf(group, cell, readings, settings);
    EXPECT_EQ(c.from, at(0).addSecs(-12 * 3600));
    EXPECT_EQ(c.to, at(0).addSecs(12 * 3600));
    // One value has no height either; the value axis must leave room above and below it, or
    // scaling would divide by zero.
    EXPECT_LT(c.low, 1000);
    EXPECT_GT(c.high, 1000);

    // A cell the readings do not reach: nothing to draw.
    cell.cell = 30;
    c = healthChartOf(group, cell, readings, settings);
    EXPECT_TRUE(c.empty());
    EXPECT_NE(c.caption.find("无内阻读数"), std::string::npos);
}

namespace {

HealthPrintInput printInput(bool chosen)
{
    CellHealth c5 = cellOf(5, HealthState::Watch, 23.46, QDate(2026, 8, 1));
    c5.baseline = 1000;
    c5.reasons = {"内阻超基准 +23.5%"};
    GroupHealth g1 = groupOf(1, 1, HealthState::Watch, {c5, cellOf(2, HealthState::Normal, 1.0)});
    GroupHealth g2 = groupOf(2, 1, HealthState::Alarm);
    g2.reasons = {"容量测试 78.0%，建议更换"};
    g2.capacityPct = 78;
    g2.capacityDate = QDate(2026, 3, 5);
    // The alarm group comes first. Printing and the sheet keep the order they are given and do not
    // sort again.
    HealthPrintInput in{{g2, g1}, "站点: 全部   状态: 全部", QDateTime(QDate(2026, 3, 12), QTime(9, 30)), {}};
    // The chosen group brings the second part, its cells; without it the groups stand alone.
    if (chosen) in.chosen = g1;
    return in;
}

}  // namespace

TEST(HealthPrintTest, Report_TheGroupsShown_ThenTheChosenGroupsCells_PagesCountedThroughBoth)
{
    const auto doc = prepareHealthReport(printInput(true));
    EXPECT_TRUE(doc.landscape());
    ASSERT_EQ(doc.pages.size(), 2u);
    const std::string first = doc.pages[0].dump();
    EXPECT_NE(first.find("电池健康"), std::string::npos) << first;
    EXPECT_NE(first.find("站点: 全部   状态: 全部   共 2 组: 告警 1, 关注 1   分析于 2026-03-12 09:30:00"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("站点 | 电池组 | 状态 | 最弱单体 | 偏差(%) | 斜率(%/月) | 预计告警日期 | 容量(%) | 原因"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("二号站 | 1#电池组 | 告警 | - | - | - | - | 78.0 | 容量测试 78.0%，建议更换"), std::string::npos)
        << first;
    EXPECT_NE(first.find("一号站 | 1#电池组 | 关注 | 5 | +23.5 | - | 2026-08-01 | - | #5 内阻超基准 +23.5%"),
              std::string::npos)
        << first;
    // Compares positions in the page text to prove that the row order follows the input.
    EXPECT_LT(first.find("二号站"), first.find("一号站"));
    // The total includes the cell page, so both parts have to be laid out before the numbers are
    // written.
    EXPECT_NE(first.find("第 1 页 / 共 2 页"), std::string::npos);
    const std::string second = doc.pages[1].dump();
    EXPECT_NE(second.find("电池健康 一号站 1#电池组 单体"), std::string::npos) << second;
    // The dates of the baseline and the newest reading were not set, so "-" stands beside 1000.0
    // and 1234.6.
    EXPECT_NE(second.find("5 | 关注 | 1000.0 | - | 1234.6 | - | +23.5 | - | 2026-08-01 | 内阻超基准 +23.5%"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("第 2 页 / 共 2 页"), std::string::npos);

    EXPECT_EQ(prepareHealthReport(printInput(false)).pages.size(), 1u);

    // A group's own findings head its cells, the capacity test with its day.
    auto in = printInput(false);
    // This group has no cells, yet it still gets its second page, headed by its state and reasons.
    in.chosen = in.groups.front();
    const std::string cells = prepareHealthReport(in).pages[1].dump();
    EXPECT_NE(cells.find("状态: 告警   容量测试 78.0%，建议更换   容量测试于 2026-03-05"), std::string::npos) << cells;
}

TEST(HealthPrintTest, Sheet_TheGroupsAndTheChosenCells_FiguresAsNumbers_NamesAsText)
{
    const auto s = healthSheet(printInput(true));
    EXPECT_EQ(s.name(), "电池健康");
    ASSERT_TRUE(s.title());
    EXPECT_EQ(s.title()->text, "电池健康 站点: 全部   状态: 全部   共 2 组: 告警 1, 关注 1   分析于 2026-03-12 09:30:00");
    // Rows and columns count from 1. Row 1 is the title, row 2 the column titles, rows 3 and 4 the
    // groups; the chosen group's cells have their heading in row 6 and their own titles in row 7.
    EXPECT_EQ(s.text(2, 1), "站点");
    EXPECT_EQ(s.text(3, 1), "二号站");
    EXPECT_EQ(s.text(3, 8), "78.0");
    EXPECT_EQ(s.text(4, 5), "23.5");  // the sign off: a number in the sheet
    // The table's "+23.5" would be taken as text by a spreadsheet, so the sheet writes it without
    // the sign and the cell can be sorted and summed.
    EXPECT_TRUE(bm::report::Sheet::numberOf(s.cells().at({4, 5})).has_value());
    EXPECT_EQ(s.kind(3, 1), bm::report::CellKind::Text);
    EXPECT_EQ(s.text(6, 1), "电池健康 一号站 1#电池组 单体   状态: 关注");
    EXPECT_EQ(s.text(7, 3), "基准(uΩ)");
    EXPECT_EQ(s.text(8, 1), "5");
    EXPECT_EQ(s.text(8, 3), "1000.0");
    EXPECT_EQ(s.text(9, 1), "2");
    // Nothing follows the last cell.
    EXPECT_EQ(s.text(10, 1), "");
}
