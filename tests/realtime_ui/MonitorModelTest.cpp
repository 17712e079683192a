// The real-time window's grids and charts as data: texts, placement, colours, widths, page
// visibility, chart points and axes, read-outs.
#include <gtest/gtest.h>

#include "ReadingFixture.h"
#include "realtime/MonitorCharts.h"
#include "realtime/MonitorGrids.h"
#include "realtime/MonitorReport.h"

using namespace bm;
using bmtest::filledReading;

namespace {

// Measures text without a font: seven units per byte, so a Chinese character of three UTF-8 bytes
// counts 21. The expected widths below can then be worked out by hand and come out the same on any
// machine.
int sevenPerByte(const std::string& s) { return static_cast<int>(s.size()) * 7; }

}  // namespace

TEST(MonitorGroupGrid, OtherTypes_ElevenColumnsColumnThreeHiddenTextsAndColours)
{
    // Type 0 with seven cells and no other points. A group word shows one column to the right of
    // its index: word 0 in column 1, word 4 in column 5, word 5 in column 6.
    const auto r = filledReading(0, 7, 0, 0, 0);
    const GridModel g = groupGrid(r, true, sevenPerByte);
    ASSERT_EQ(g.columns, 11);
    ASSERT_EQ(g.rows, 2);
    EXPECT_EQ(g.text(1, 0), "组压\r\n(V)");
    EXPECT_EQ(g.text(10, 0), "极差值\r\n(mV)");
    EXPECT_EQ(g.text(1, 1), "53.5");
    // The raw word is 0x8005: the top bit is the sign and the rest the size in tenths, so 5 reads
    // -0.5. Column 5 holds 0x00FB, which is 251 and reads 25.1.
    EXPECT_EQ(g.text(2, 1), "-0.5");
    EXPECT_EQ(g.text(5, 1), "25.1");
    EXPECT_EQ(g.text(6, 1), "7");
    for (int c = 1; c < g.columns; ++c) EXPECT_EQ(g.hidden(c), c == 3) << c;
    // The fixture's state word 0x0002 puts column 1 in alarm. Column 2 has a value but no alarm,
    // which paints it green rather than leaving it plain.
    EXPECT_EQ(g.at(1, 1).colour, CellColour::Red);
    EXPECT_EQ(g.at(2, 1).colour, CellColour::Green);
    EXPECT_EQ(g.at(1, 0).kind, CellKind::Title);
    for (int c : {6, 7, 8}) EXPECT_EQ(g.at(c, 0).kind, CellKind::TitleSingleLine) << c;
    EXPECT_EQ(g.at(9, 0).kind, CellKind::Title);
    // Widths: the default, or the title's widest line and the cell's insets.
    EXPECT_EQ(g.widths[0], 15);
    EXPECT_EQ(g.widths[1], 75);
    // The title's widest line is 21 bytes, so 147 units plus the padding set this width, while the
    // short title of column 1 leaves it at 75.
    EXPECT_EQ(g.widths[6], 21 * 7 + kTitlePadding);
}

TEST(MonitorGroupGrid, Type10_SixteenColumnsThreeAndFourHidden)
{
    // Type 10 has one more word ahead of the ambient temperature than the other types. The
    // temperature therefore moves from column 5 to 6, the 7 from column 6 to 7, and the
    // single-line titles from 6..8 to 7..9.
    const auto r = filledReading(10, 7, 0, 0, 0);
    const GridModel g = groupGrid(r, true, sevenPerByte);
    ASSERT_EQ(g.columns, 16);
    for (int c = 1; c < g.columns; ++c) EXPECT_EQ(g.hidden(c), c == 3 || c == 4) << c;
    EXPECT_EQ(g.text(3, 0), "充放电电流补码");
    // The capacity and load-time figures with their units, as wide as their longer line.
    EXPECT_EQ(g.text(12, 0), "按最低电池容量整组剩余容量\r\n(%)");
    EXPECT_EQ(g.text(13, 0), "按最低电池容量整组带载时间\r\n(min)");
    EXPECT_EQ(g.text(14, 0), "按组压整组剩余容量\r\n(%)");
    EXPECT_EQ(g.text(15, 0), "按组压整组带载时间\r\n(min)");
    // Thirteen characters are 39 bytes, so 273 units before the padding. The unit line "(%)"
    // measures only 21 and has no say.
    EXPECT_EQ(g.widths[12], static_cast<int>(std::string("按最低电池容量整组剩余容量").size()) * 7 + kTitlePadding);
    EXPECT_EQ(g.text(6, 1), "25.1");
    EXPECT_EQ(g.text(7, 1), "7");
    for (int c : {7, 8, 9}) EXPECT_EQ(g.at(c, 0).kind, CellKind::TitleSingleLine) << c;
    EXPECT_EQ(g.at(6, 0).kind, CellKind::Title);
}

TEST(MonitorGroupGrid, BeforeTheGroupRowAndBeforeItsHandler)
{
    auto r = filledReading(0, 7, 0, 0, 0);
    // With the flag false the values are filled in but no colour is given: column 1 stays Plain
    // although the reading holds its alarm.
    const GridModel plain = groupGrid(r, false, sevenPerByte);
    EXPECT_FALSE(plain.painted);
    EXPECT_EQ(plain.text(1, 1), "53.5");
    EXPECT_EQ(plain.at(1, 1).colour, CellColour::Plain);
    // Without the group block the grid keeps the column count of its type, but even the titles
    // stay blank.
    r.groupBlock.clear();
    const GridModel empty = groupGrid(r, false, sevenPerByte);
    EXPECT_EQ(empty.columns, 11);
    EXPECT_EQ(empty.text(1, 0), "");
}

TEST(MonitorCellGrid, SevenCellsRunDownTheColumns)
{
    const GridModel g = cellGrid(filledReading(0, 7, 0, 0, 0), true);
    // One leading column and four groups of three (number, voltage, resistance) make 13. The rows
    // are ceil(7 / 4) = 2 for cells plus the title row.
    ASSERT_EQ(g.columns, 13);
    ASSERT_EQ(g.rows, 3);
    EXPECT_EQ(g.text(1, 0), "电池编号");
    EXPECT_EQ(g.text(2, 0), "电压\r\n(V)");
    EXPECT_EQ(g.text(12, 0), "内阻\r\n(uΩ)");
    struct Place { int cell, col, row; };
    // With two cell rows, cell k stands in row (k - 1) % 2 + 1 and in the group (k - 1) / 2, three
    // columns apart. Cell 5 gives row 1 and group 2, so column 7.
    for (const Place p : {Place{1, 1, 1}, {2, 1, 2}, {3, 4, 1}, {4, 4, 2}, {5, 7, 1}, {6, 7, 2}, {7, 10, 1}})
        EXPECT_EQ(std::stoi(g.text(p.col, p.row)), p.cell) << p.cell;
    EXPECT_EQ(g.text(1, 1), "001");
    // This place would belong to cell 8, which a group of seven doesn't have.
    EXPECT_EQ(g.text(10, 2), "");
    // Cell 3 has index 2 in the fixture, so 2202 mV and 502 µΩ; the voltage is shown in volts with
    // three decimals.
    EXPECT_EQ(g.text(5, 1), "2.202");
    EXPECT_EQ(g.text(6, 1), "502");
    EXPECT_EQ(g.at(4, 1).kind, CellKind::Number);
    EXPECT_EQ(g.at(5, 1).colour, CellColour::Red);    // cell 3 voltage
    EXPECT_EQ(g.at(6, 1).colour, CellColour::Red);    // cell 3 resistance
    EXPECT_EQ(g.at(5, 2).colour, CellColour::Green);  // cell 4
    EXPECT_EQ(g.at(10, 2).kind, CellKind::Plain);     // empty cells keep the plain drawing
    EXPECT_TRUE(g.at(5, 2).bold);
}

TEST(MonitorCellGrid, Cell17TakesBitZeroOfWordOne)
{
    // Twenty cells make five cell rows, so cell 17 falls in the fourth group (columns 10 to 12),
    // row 2. Its alarm is bit 16 of the bitmap, the first bit of the second 16-bit word; reading
    // only word 0 would miss it.
    const GridModel g = cellGrid(filledReading(0, 20, 0, 0, 0), true);
    ASSERT_EQ(g.rows, 6);
    EXPECT_EQ(g.text(10, 2), "017");
    EXPECT_EQ(g.at(11, 2).colour, CellColour::Red);
    // The fixture sets bit 16 for the voltage only, so the resistance beside it must stay green:
    // each quantity follows its own bitmap.
    EXPECT_EQ(g.at(12, 2).colour, CellColour::Green);
}

TEST(MonitorCellGrid, EmptyUntilTheVoltagesArrive)
{
    auto r = filledReading(0, 7, 0, 0, 0);
    // The row count comes from the cell count in the reading, not from the list of voltages, so
    // the grid has its full size before any value is there.
    r.cellVoltages.clear();
    const GridModel g = cellGrid(r, false);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.text(1, 0), "");
}

TEST(MonitorTemperatureGrid, TemperaturesAndTiebarsShareTheNumbers)
{
    // Five temperatures and three tie-bars give two rows of points. Point 2 is in row 2 of the
    // first group and point 4 in row 2 of the second.
    auto r = filledReading(0, 7, 5, 3, 0);
    const GridModel g = temperatureGrid(r, true, sevenPerByte);
    ASSERT_EQ(g.rows, 3);  // ceil(max(5, 3) / 4) + 1
    EXPECT_EQ(g.text(1, 0), "编号");
    EXPECT_EQ(g.text(3, 0), "连接条电阻\r\n(uΩ)");
    EXPECT_EQ(g.text(2, 2), "-0.5");
    // Bit 1 of the temperature bitmap is point 2, whose raw word 0x8005 reads -0.5.
    EXPECT_EQ(g.at(2, 2).colour, CellColour::Red);
    EXPECT_EQ(g.text(2, 1), "25.0");
    EXPECT_EQ(g.at(2, 1).colour, CellColour::Green);
    EXPECT_EQ(g.text(3, 1), "40");
    EXPECT_EQ(g.at(3, 1).colour, CellColour::Green);
    EXPECT_EQ(g.text(4, 2), "004");
    EXPECT_EQ(g.text(6, 2), "");  // point 4 has no tie-bar
    EXPECT_FALSE(g.at(2, 1).bold);
    EXPECT_TRUE(g.at(2, 0).bold);
    EXPECT_EQ(g.widths[3], std::max(100, 15 * 7 + kTitlePadding));
    // A column whose bitmap is empty is not coloured.
    r.tieBarAlarms.clear();
    // Plain differs from Green here: green needs a bitmap that says "no alarm", and the value
    // itself is still shown.
    EXPECT_EQ(temperatureGrid(r, true, sevenPerByte).at(3, 1).colour, CellColour::Plain);
}

TEST(MonitorTemperatureGrid, TypesTwoAndFiveShowNoTiebars)
{
    // Nine tie-bars would need ceil(9 / 4) + 1 = 4 rows. The two rows expected come from the
    // single temperature, so for this type the tie-bars must not count towards the size either.
    auto r = filledReading(2, 7, 1, 9, 0);
    const GridModel g = temperatureGrid(r, false, sevenPerByte);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.text(3, 1), "");
}

TEST(MonitorCapacityGrid, ThreeGroupsOfTwo)
{
    // Seven cells in three groups make three rows under the title. Cell 7 opens the third group at
    // column 5, and its value is 90 + 6 = 96.
    const GridModel g = capacityGrid(filledReading(0, 7, 0, 0, 7), true);
    ASSERT_EQ(g.columns, 7);
    ASSERT_EQ(g.rows, 4);
    EXPECT_EQ(g.text(2, 0), "值\r\n(%)");
    EXPECT_EQ(g.text(5, 1), "007");
    EXPECT_EQ(g.text(6, 1), "96");
    // Bit 0 of the capacity bitmap is cell 1; column 4 of the same row is cell 4, which has no
    // alarm.
    EXPECT_EQ(g.at(2, 1).colour, CellColour::Red);
    EXPECT_EQ(g.at(4, 1).colour, CellColour::Green);
}

TEST(MonitorPages, VisibilityByCounts)
{
    struct Case { int type, T, I, C; bool capacities, temperatures; };
    // Tie-bars alone open the temperature page for type 0 but not for types 2 and 5, while a
    // single temperature point opens it for type 5 too. The capacity page follows its own count.
    const Case cases[] = {
        {0, 0, 0, 0, false, false}, {0, 0, 3, 0, false, true}, {2, 0, 3, 5, true, false},
        {5, 0, 3, 0, false, false}, {10, 4, 0, 2, true, true}, {5, 2, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        const PageVisibility v = pagesFor(c.type, c.T, c.I, c.C);
        EXPECT_EQ(v.capacities, c.capacities) << c.type << " " << c.T << " " << c.I << " " << c.C;
        EXPECT_EQ(v.temperatures, c.temperatures) << c.type << " " << c.T << " " << c.I << " " << c.C;
    }
}

TEST(MonitorTrendChart, PointsByTimeOfDayAndBothAxes)
{
    // The fixture stores the newest record first, while the chart runs from the oldest. Its last
    // record, 08:00 with 535, must therefore become the first point, and x is the time as a
    // fraction of a day.
    const auto c = groupTrendChart(filledReading(0, 7, 0, 0, 0, 6));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->voltage.size(), 6u);
    EXPECT_DOUBLE_EQ(c->voltage.front().x, 8 / 24.0);
    EXPECT_DOUBLE_EQ(c->voltage.front().y, 53.5);  // the oldest record
    EXPECT_DOUBLE_EQ(c->voltage.back().y, 53.0);
    EXPECT_DOUBLE_EQ(c->current.back().y, 12.0);
    // Voltage 53.0 .. 53.5: under 10 V wide, so moved out by 5 and split in ten.
    EXPECT_NEAR(c->left.max, 53.55 + 5, 1e-9);
    EXPECT_NEAR(c->left.min, 52.95 - 5, 1e-9);
    EXPECT_NEAR(c->left.increment, 1.06, 1e-9);
    // Current -2.5 .. 12.0: wide enough, d = 1.45.
    EXPECT_NEAR(c->right.max, 13.45, 1e-9);
    EXPECT_NEAR(c->right.min, -3.95, 1e-9);
    // The step stays a tenth of the data's own range, 14.5 / 10, and is not taken again from the
    // widened axis.
    EXPECT_NEAR(c->right.increment, 1.45, 1e-9);
}

TEST(MonitorTrendChart, WideVoltageRangeKeepsItsStep)
{
    auto r = filledReading(0, 7, 0, 0, 0, 2);
    // Words 0 to 2 of a trend record are its time and word 3 the voltage in tenths: 550.0 and
    // 400.0 V. A tenth of the 150 V range is 15, so the axis runs from 385 to 565.
    r.trend[0].words[3] = 5500;
    r.trend[1].words[3] = 4000;
    const auto c = groupTrendChart(r);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->left.max, 565, 1e-9);
    EXPECT_NEAR(c->left.min, 385, 1e-9);
    EXPECT_NEAR(c->left.increment, 15, 1e-9);
    // Without trend records there is no range to build axes from, so no chart is returned.
    EXPECT_FALSE(groupTrendChart(filledReading(0, 7, 0, 0, 0, 0)));
}

TEST(MonitorBarCharts, VoltageBarsLimitLinesAndAxes)
{
    const BarChart c = cellVoltageChart(filledReading(0, 7, 0, 0, 0));
    ASSERT_EQ(c.bars.size(), 7u);
    EXPECT_EQ(c.bars[2].cell, 3);
    EXPECT_TRUE(c.bars[2].alarm);
    EXPECT_FALSE(c.bars[3].alarm);
    EXPECT_DOUBLE_EQ(c.bars[6].value, 2.206);
    // The highest voltage is 2.206, below the upper limit of 2.4, so the limit sets the top and a
    // tenth of it is added as headroom.
    EXPECT_NEAR(c.left.max, 2.4 + 0.24, 1e-9);
    EXPECT_NEAR(c.left.increment, 0.24, 1e-9);
    EXPECT_EQ(c.left.min, 0);
    EXPECT_EQ(c.bottom.max, 8);
    EXPECT_EQ(c.bottom.increment, 1);
    // The limit lines have a point at each x from 0 to 8, one step beyond the bars on both sides,
    // so they cross the whole bottom axis.
    ASSERT_EQ(c.upper.size(), 9u);
    ASSERT_EQ(c.lower.size(), 9u);
    EXPECT_EQ(c.upper.front().x, 0);
    EXPECT_EQ(c.upper.back().x, 8);
    EXPECT_DOUBLE_EQ(c.upper[4].y, 2.4);
    EXPECT_DOUBLE_EQ(c.lower[4].y, 1.8);
    // A cell above the upper limit sets the top.
    auto r = filledReading(0, 7, 0, 0, 0);
    r.cellVoltages[0] = 2500;
    EXPECT_NEAR(cellVoltageChart(r).left.max, 2.5 + 0.25, 1e-9);
}

TEST(MonitorBarCharts, ResistanceBarsAndTheWidthRule)
{
    const BarChart c = cellResistanceChart(filledReading(0, 7, 0, 0, 0));
    // There are no limits in this figure: the highest bar, 506, plus its tenth makes the top.
    EXPECT_NEAR(c.left.max, 506 + 50.6, 1e-9);
    EXPECT_NEAR(c.left.increment, 50.6, 1e-9);
    EXPECT_TRUE(c.bars[2].alarm);
    // The two voltage cases pin the boundary: 49 bars don't fill the page, 50 do.
    EXPECT_FALSE(cellVoltageChart(filledReading(0, 49, 0, 0, 0)).fillsPage);
    EXPECT_TRUE(cellVoltageChart(filledReading(0, 50, 0, 0, 0)).fillsPage);
    EXPECT_FALSE(cellResistanceChart(filledReading(0, 49, 0, 0, 0)).fillsPage);
    // All zero: the axis still spans a range.
    auto r = filledReading(0, 3, 0, 0, 0);
    r.cellResistances.assign(3, 0);
    EXPECT_GT(cellResistanceChart(r).left.max, 0);
}

TEST(MonitorReadOut, TextsOnAndOffThePoints)
{
    // 08:00:30 as a fraction of a day, the same unit as the x of the trend points.
    const double t = (8 * 3600 + 30) / 86400.0;
    ReadOut o = trendReadOut(TrendSeries::Current, t, -2.5, "");
    EXPECT_EQ(o.id, "时间:08:00:30");
    EXPECT_EQ(o.value, "电流:-2.5A");
    o = trendReadOut(TrendSeries::Voltage, t, 53.5, "");
    EXPECT_EQ(o.value, "组压:53.5V");
    // Off the points the value is the text passed in by the caller, and the time keeps only its
    // label.
    o = trendReadOut(std::nullopt, 0, 0, "电流:");
    EXPECT_EQ(o.id, "时间:");
    EXPECT_EQ(o.value, "电流:");
    o = voltageBarReadOut(Bar{7, 2.206, false});
    EXPECT_EQ(o.id, "电池编号:7");
    EXPECT_EQ(o.value, "电压:2.206V");
    o = resistanceBarReadOut(Bar{7, 506, false});
    EXPECT_EQ(o.value, "内阻:506uΩ");
    o = resistanceBarReadOut(std::nullopt);
    EXPECT_EQ(o.id, "电池编号:");
    EXPECT_EQ(o.value, "内阻:");
    // Axis labels don't pad the hour and leave out the seconds, unlike the read-out above.
    EXPECT_EQ(timeAxisLabel(kHalfHour), "0:30");
    EXPECT_EQ(timeAxisLabel(27 * kHalfHour), "13:30");
}

TEST(MonitorReportInput, TextCopiesOfThePageShown)
{
    const auto r = filledReading(0, 7, 5, 3, 0);
    auto in = monitorReportInput(r, "一号站", "1#电池组", report::CellPage::VoltageResistance);
    EXPECT_EQ(in.tsName, "一号站");
    // The first three collect words hold two bytes each: 0x1A0C is 26 and 12, 0x0F09 is 15 and 9,
    // 0x1E05 is 30 and 5.
    EXPECT_EQ(in.volCollectTime, "26-12-15  09:30:05");
    EXPECT_EQ(in.batCount, 7);
    ASSERT_EQ(in.groupWords.size(), 10u);
    EXPECT_EQ(in.groupWords[0], "53.5");
    EXPECT_EQ(in.groupWords[1], "-0.5");
    EXPECT_EQ(in.groupWords[4], "25.1");
    EXPECT_EQ(in.groupWords[5], "7");
    ASSERT_EQ(in.points.size(), 7u);
    EXPECT_EQ(in.points[2], (report::ReportRow{"2.202", "502"}));
    in = monitorReportInput(r, "一号站", "1#电池组", report::CellPage::TemperatureTieBar);
    ASSERT_EQ(in.points.size(), 5u);
    EXPECT_EQ(in.points[1], (report::ReportRow{"-0.5", "41"}));
    // The rows follow the five temperatures; the fifth has no tie-bar, so its second text is empty
    // and the row is kept.
    EXPECT_EQ(in.points[4], (report::ReportRow{"25.4", ""}));
    EXPECT_EQ(monitorReportInput(filledReading(10, 7, 0, 0, 0), "", "", report::CellPage::VoltageResistance)
                  .groupWords.size(),
              16u);
}
