/*
 * Checks the grids, report data and charts that a history window shows, without any window. A view
 * is built for a kind with its number of points and a record capacity, which size the empty grids;
 * present() then fills them from the records and selects the first one. selectRow() and
 * selectCell() move the selection afterwards, and the lower grid, the report row and table, and
 * the charts follow it. Grid row 0 is the heading, so selections count from 1.
 */
#include <gtest/gtest.h>

#include "history/HistoryView.h"

using namespace bm;

namespace {

// A record in April of year 9 at 30 minutes 5 seconds past the hour; day and hour are the parts
// that vary. group and values take raw register words, as decoding would leave them.
HistoryRecord Rec(LogKind kind, int day, int hour, std::vector<std::uint16_t> group, std::vector<std::uint16_t> values)
{
    HistoryRecord r;
    r.kind = kind;
    r.stamp = {9, 4, day, hour, 30, 5};
    r.group = std::move(group);
    r.values = std::move(values);
    return r;
}

// Texts of one column below the heading row, so the result has rows - 1 entries.
std::vector<std::string> Column(const HistoryGrid& g, int col)
{
    std::vector<std::string> out;
    for (int r = 1; r < g.rows; ++r) out.push_back(g.text(col, r));
    return out;
}

}  // namespace

TEST(HistoryView, CellVoltageGridsAsSetUpAndPresented)
{
    HistoryView v(LogKind::Vol, 3, 24);
    EXPECT_EQ(v.upper.columns, 6);
    EXPECT_EQ(v.upper.rows, 25);
    EXPECT_EQ(v.upper.text(1, 0), "时间");
    EXPECT_EQ(v.upper.text(5, 0), "环境温度(℃)");
    // A width of -1 marks a column that is not shown. The float current in column 3 is hidden this
    // way but still filled, as the "-0.5" further down shows.
    EXPECT_EQ(v.upper.widths, (std::vector<int>{15, 100, 100, -1, 100, 100}));
    EXPECT_EQ(v.lower.rows, 4);
    EXPECT_EQ(v.lower.text(2, 0), "电压(V)");
    EXPECT_FALSE(v.selectRow(1));  // nothing read yet

    v.present({Rec(LogKind::Vol, 17, 8, {535, 0x8005, 0x0064, 0x00FB}, {2235, 2240, 2250}),
               Rec(LogKind::Vol, 17, 9, {536, 0, 0, 0}, {2100, 2101, 2102})});
    // The rows shrink from the capacity to the two records plus the heading, and the time column
    // widens from 100 to 150.
    EXPECT_EQ(v.upper.rows, 3);
    EXPECT_EQ(v.upper.widths[1], 150);
    EXPECT_EQ(Column(v.upper, 0), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(v.upper.text(3, 1), "-0.5");
    EXPECT_EQ(Column(v.lower, 1), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column(v.lower, 2), (std::vector<std::string>{"2.235", "2.240", "2.250"}));
    // present() has already selected the first record, so the report data are ready before any
    // click.
    EXPECT_EQ(v.reportRow, (report::ReportRow{"09-04-17    08:30:05", "53.5", "-0.5", "10.0", "25.1"}));
    EXPECT_EQ(v.reportTable[0], (std::vector<std::string>{"1", "2.235"}));

    ASSERT_TRUE(v.selectRow(2));
    EXPECT_EQ(Column(v.lower, 2), (std::vector<std::string>{"2.100", "2.101", "2.102"}));
    EXPECT_EQ(v.reportRow[0], "09-04-17    09:30:05");
    EXPECT_EQ(v.reportTable[2], (std::vector<std::string>{"3", "2.102"}));
    // Two records leave row 3 out of range, and selectRow refuses it.
    EXPECT_FALSE(v.selectRow(3));
}

TEST(HistoryView, ResistanceShowsOnlyTheTimeColumn)
{
    HistoryView v(LogKind::Rst, 2, 12);
    EXPECT_EQ(v.upper.rows, 13);
    // All four group value columns are hidden for resistance, unlike cell voltage, which hides
    // one.
    EXPECT_EQ(v.upper.widths, (std::vector<int>{15, 100, -1, -1, -1, -1}));
    EXPECT_EQ(v.lower.text(2, 0), "内阻(uΩ)");
}

TEST(HistoryView, TemperatureAndTieBarGrids)
{
    HistoryView t(LogKind::Tmpr, 2, 30);
    EXPECT_EQ(t.upper.columns, 2);
    EXPECT_EQ(t.upper.rows, 31);
    EXPECT_EQ(t.lower.text(1, 0), "编号");
    EXPECT_EQ(t.lower.text(2, 0), "温度(℃)");
    // Point kinds have no group values, so the report row is the stamp alone.
    t.present({Rec(LogKind::Tmpr, 17, 8, {}, {0x8014, 0x00FA})});
    EXPECT_EQ(Column(t.lower, 2), (std::vector<std::string>{"-2.0", "25.0"}));
    EXPECT_EQ(t.reportRow, (report::ReportRow{"09-04-17    08:30:05"}));

    HistoryView i(LogKind::Inter, 1, 12);
    EXPECT_EQ(i.lower.text(2, 0), "连接条电阻(uΩ)");
    i.present({Rec(LogKind::Inter, 17, 8, {}, {65535})});
    EXPECT_EQ(i.lower.text(2, 1), "65535");
}

TEST(HistoryView, InterleavedDays_GiveTwoDateRowsAndADaysSamplesInWalkOrder)
{
    HistoryView v(LogKind::GroupVI, 0, 720);
    // The capacity of 720 does not size this upper grid, which lists days and not records.
    EXPECT_EQ(v.upper.rows, 2);
    EXPECT_EQ(v.upper.text(1, 0), "日期");
    EXPECT_EQ(v.lower.text(3, 0), "充放电电流(A)");
    // Days 17, 18 and 17 again: the third record joins the first date row, although another day
    // lies between.
    v.present({Rec(LogKind::GroupVI, 17, 8, {535, 0x8064}, {}), Rec(LogKind::GroupVI, 18, 9, {536, 0x0064}, {}),
               Rec(LogKind::GroupVI, 17, 10, {537, 0}, {})});
    EXPECT_EQ(Column(v.upper, 1), (std::vector<std::string>{"09-04-17", "09-04-18"}));
    EXPECT_EQ(Column(v.lower, 1), (std::vector<std::string>{"08:30:05", "10:30:05"}));
    EXPECT_EQ(Column(v.lower, 3), (std::vector<std::string>{"-10.0", "0.0"}));
    EXPECT_EQ(v.reportRow, (report::ReportRow{"09-04-17"}));
    ASSERT_TRUE(v.selectRow(2));
    EXPECT_EQ(v.lower.rows, 2);
    EXPECT_EQ(v.reportTable, (report::ReportTable{{"09:30:05", "53.6", "10.0"}}));
    ASSERT_TRUE(v.selectRow(1));
    // Going back to day 17 brings its two samples again, so a selection does not use up the
    // records.
    EXPECT_EQ(v.lower.rows, 3);
}

TEST(HistoryView, OneRecord_GivesOneDateAndOneSample)
{
    HistoryView v(LogKind::GroupVI, 0, 720);
    v.present({Rec(LogKind::GroupVI, 17, 8, {535, 1}, {})});
    EXPECT_EQ(v.upper.rows, 2);
    EXPECT_EQ(v.lower.rows, 2);
}

TEST(HistoryView, ResistanceCharts)
{
    HistoryView v(LogKind::Rst, 2, 12);
    v.present({Rec(LogKind::Rst, 17, 2, {}, {400, 500}), Rec(LogKind::Rst, 18, 2, {}, {0, 0}),
               Rec(LogKind::Rst, 19, 2, {}, {410, 300})});
    HistoryChart h = v.horizontalChart();
    // One record across its cells: x is the cell number, y the resistance. The axis ends a tenth
    // above the largest value, 500 * 1.1 = 550.
    EXPECT_EQ(h.points, (std::vector<std::pair<double, double>>{{1, 400}, {2, 500}}));
    EXPECT_DOUBLE_EQ(h.leftMax, 550);
    EXPECT_DOUBLE_EQ(h.leftIncrement, 50);
    EXPECT_EQ(h.bottomMax, 2);
    // One cell across the records, the first cell to begin with: 400, 0 and 410. The bottom axis
    // counts three records, and the left one ends at 410 * 1.1 = 451.
    HistoryChart c = v.verticalChart();
    EXPECT_EQ(c.bottomMax, 3);
    EXPECT_DOUBLE_EQ(c.leftMax, 451);

    ASSERT_TRUE(v.selectRow(2));  // a record of zeros
    // With nothing above zero the axis maximum is 0 as well.
    EXPECT_EQ(v.horizontalChart().leftMax, 0);
    EXPECT_EQ(v.verticalChart().points, c.points);  // the cell chart stays
    // Choosing a cell changes the vertical chart alone; the horizontal one stays on record 2 with
    // its zeros.
    ASSERT_TRUE(v.selectCell(2));
    EXPECT_EQ(v.verticalChart().points, (std::vector<std::pair<double, double>>{{1, 500}, {2, 0}, {3, 300}}));
    EXPECT_EQ(v.horizontalChart().points, (std::vector<std::pair<double, double>>{{1, 0}, {2, 0}}));

    // x = 3 is looked up as the third record and gives its stamp.
    EXPECT_EQ(v.verticalReadOut(std::pair{3.0, 300.0}),
              (std::pair<std::string, std::string>{"时间:09-04-19    02:30:05", "内阻:300uΩ"}));
    // The text comes from the point passed in, not from the selected record, whose values are zero
    // here. With no point just the labels remain.
    EXPECT_EQ(v.horizontalReadOut(std::pair{2.0, 500.0}),
              (std::pair<std::string, std::string>{"电池编号:2", "内阻:500uΩ"}));
    EXPECT_EQ(v.horizontalReadOut(std::nullopt), (std::pair<std::string, std::string>{"电池编号:", "内阻:"}));
}
