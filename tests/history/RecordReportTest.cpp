// Printing and export of the capacity, monthly, event and alarm records (their templates, label
// sets and sheet layouts), and the capacity record's grids and charts as data.
#include <gtest/gtest.h>

#include "history/CapCharts.h"
#include "history/RecordReport.h"

using namespace bm;
using report::CellKind;

namespace {

// Cell i reads "2.1", then the last digit of i, then "0": cell 4 is 2.140 and cell 10 is 2.100. Up
// to ten cells each have their own voltage, so a misplaced one shows.
report::ReportTable cellsTable(int n)
{
    report::ReportTable t;
    for (int i = 1; i <= n; ++i) t.push_back({std::to_string(i), "2.1" + std::to_string(i % 10) + "0"});
    return t;
}

// columnWise alone picks the form; names, row and labels are the same for both. The seven labels
// are start, end, capacity, then number and voltage of the lowest cell and of the second lowest.
RecordReportInput capInput(bool columnWise, int cells)
{
    RecordReportInput in;
    in.window = RecordWindow::Cap;
    in.columnWise = columnWise;
    in.tsName = "一号变电站";
    in.groupName = "1#组";
    in.row = {"24-11-15  09:00:00", "50.4", "-30.0"};
    in.labels = {"开始时间：24-11-15  09:00:00", "结束时间：24-11-15  17:00:00", "容量：240.0AH", "最低电池号：019",
                 "电压：1.797V", "最低电池号：018", "电压：1.855V"};
    in.table = cellsTable(cells);
    return in;
}

}  // namespace

TEST(RecordReport, CapacityPrintsTheLabelSetOfItsForm)
{
    struct Case {
        bool columnWise;
        const char *title, *site, *heading;
    };
    // The same input is printed twice, with only the form switched. The data stays Chinese in the
    // English form, as the site name shows.
    for (const Case c : {Case{false, "电池容量记录", "站点名称：一号变电站", "时间 | 组压(V) | 电流(A)"},
                         Case{true, "Capacity history", "Site name:一号变电站", "Date/Time | String Vol(V) | Current(A)"}}) {
        const auto doc = prepareRecordReport(capInput(c.columnWise, 3));
        ASSERT_EQ(doc.pages.size(), 1u);
        const std::string d = doc.pages[0].dump();
        // rfind with position 0 can match only at the start, so the title must be the first thing
        // on the page.
        EXPECT_EQ(d.rfind(c.title, 0), 0u) << d;
        EXPECT_NE(d.find(c.site), std::string::npos) << d;
        // The line break inside the searched text ties the heading to the row directly beneath it;
        // finding the two separately would not prove that.
        EXPECT_NE(d.find(std::string(c.heading) + "\n24-11-15  09:00:00 | 50.4 | -30.0\n"), std::string::npos) << d;
        // Memo17 "电池号" in both forms; the head labels of the shown page, the second lowest cell too.
        EXPECT_NE(d.find("电池号 | " + std::string(c.columnWise ? "Vol(V)" : "电压(V)")), std::string::npos) << d;
        EXPECT_NE(doc.pages[0].find("最低电池号：018"), nullptr);
        EXPECT_NE(doc.pages[0].find("容量：240.0AH"), nullptr);
        // Three number and voltage pairs stand side by side, so three cells fill a single printed
        // line.
        EXPECT_NE(d.find("1 | 2.110 | 2 | 2.120 | 3 | 2.130"), std::string::npos) << d;
    }
}

TEST(RecordReport, CapacitySheet_TenCellsInThreePairsBelowTheLabels)
{
    // Ten cells in three pairs need four rows each. Headings stand in row 8 and cells from row 9:
    // cell 4 lands in row 12 of the first pair, cell 5 back in row 9 at column 4, cell 10 in row
    // 10 at column 7, and the row after it stays empty.
    const report::Sheet s = recordSheet(capInput(false, 10));
    EXPECT_EQ(s.name(), "电池容量记录");
    EXPECT_EQ(s.text(1, 1), "电池容量记录");
    EXPECT_EQ(s.text(2, 1), "站点名称:一号变电站");
    EXPECT_EQ(s.text(2, 4), "电池组名称:1#组");
    EXPECT_EQ(s.text(3, 5), "电流(A)");
    EXPECT_EQ(s.text(4, 1), "24-11-15  09:00:00");
    // The stamp must be a text cell, or a spreadsheet could reformat it as a date.
    EXPECT_EQ(s.kind(4, 1), CellKind::Text);
    EXPECT_EQ(s.text(4, 5), "-30.0");
    EXPECT_EQ(s.text(5, 1), "开始时间：24-11-15  09:00:00");
    EXPECT_EQ(s.text(7, 1), "容量：240.0AH");
    EXPECT_EQ(s.text(5, 6), "最低电池号：018");
    EXPECT_EQ(s.text(6, 6), "电压：1.855V");
    // a = 4: cells 1-4, 5-8 and 9-10.
    for (int col : {1, 4, 7}) EXPECT_EQ(s.text(8, col), "电池号");
    EXPECT_EQ(s.text(9, 1), "1");
    EXPECT_EQ(s.text(12, 2), "2.140");
    EXPECT_EQ(s.text(9, 4), "5");
    EXPECT_EQ(s.text(10, 7), "10");
    EXPECT_EQ(s.text(11, 7), "");
    // With two cells one row per pair is enough: they take the first two pairs and the third is
    // left without cells.
    const report::Sheet two = recordSheet(capInput(false, 2));
    EXPECT_EQ(two.text(8, 4), "电池号");
    EXPECT_EQ(two.text(8, 7), "") << "no heading over an unused pair";
}

TEST(RecordReport, MonthEventAndAlarmSheets)
{
    RecordReportInput m;
    m.window = RecordWindow::Month;
    m.tsName = "站";
    m.groupName = "组";
    m.row = {"24--11"};
    // Ten label and value lines, which the sheet lists from row 7 on, so the last one is in row
    // 16.
    for (int i = 0; i < 10; ++i) m.table.push_back({"label" + std::to_string(i), "否"});
    const report::Sheet ms = recordSheet(m);
    EXPECT_EQ(ms.text(4, 1), "年 月");
    EXPECT_EQ(ms.text(5, 1), "24--11");
    EXPECT_EQ(ms.text(7, 1), "label0");
    EXPECT_EQ(ms.text(16, 2), "否");
    EXPECT_TRUE(ms.title()->bold);
    EXPECT_EQ(ms.columnWidths().at(1), 30);
    const auto md = prepareRecordReport(m);
    EXPECT_NE(md.pages.at(0).dump().find("年 月 | 24--11"), std::string::npos) << md.pages[0].dump();

    // Starts as a copy of the month input to reuse station and group names; the window kind and
    // the table are what make it an event report.
    RecordReportInput e = m;
    e.window = RecordWindow::Event;
    e.table = {{"24-12-03 23:59:07", "电源重启", "重要"}};
    const report::Sheet es = recordSheet(e);
    EXPECT_EQ(es.text(3, 2), "对象号");
    EXPECT_EQ(es.text(4, 1), "24-12-03 23:59:07");
    EXPECT_EQ(es.kind(4, 1), CellKind::Text);
    EXPECT_EQ(es.columnWidths().at(2), 15);
    EXPECT_NE(prepareRecordReport(e).pages.at(0).dump().find("时间 | 对象号 | 事件类型\n24-12-03 23:59:07 | 电源重启 | 重要"),
              std::string::npos);

    RecordReportInput a = m;
    a.window = RecordWindow::Alarm;
    a.table = {{"24-11-07 03:07:07", "重要", "电池组异常", "013", "单体内阻恢复", "410uΩ"}};
    const report::Sheet as = recordSheet(a);
    EXPECT_EQ(as.text(3, 6), "报警值");
    EXPECT_EQ(as.text(4, 6), "410uΩ");
    // Row 800 is the last with the small font; from row 801 the sheet sets none.
    EXPECT_EQ(as.fontSize(800, 9), 10);
    EXPECT_EQ(as.fontSize(801, 1), std::nullopt);
    EXPECT_EQ(as.columnWidths().at(1), 15);
    EXPECT_NE(prepareRecordReport(a).pages.at(0).dump().find("报警内容 | 报警值"), std::string::npos);
}

TEST(CapCharts, CurveOverTheMinutesOfTheTestAndEndVoltageBars)
{
    CapRecord r;
    // The start of the test is minute zero of the curve.
    r.head.start = {24, 11, 15, 9, 0, 0};
    for (int j = 0; j < 3; ++j) {
        CapSample s;
        s.time = {24, 11, 15, 9, 30 * j, 0};
        s.voltage = static_cast<std::uint16_t>(504 - j);
        // Sign bit plus magnitude: 300 tenths with the top bit set is -30.0 A.
        s.current = 0x8000 | 300;
        s.cells = {2100, static_cast<std::uint16_t>(2000 - 100 * j)};
        r.samples.push_back(s);
    }
    r.samples[2].time = {0, 0, 0, 0, 0, 0};  // no date: a minute after the one before
    const CapCurve c = capCurveOf(r);
    ASSERT_EQ(c.voltage.size(), 3u);
    // 9:30 less the 9:00 start is 30 minutes, and 503 tenths are 50.3 V. The third sample has no
    // date, so it is put at 30 + 1 = 31.
    EXPECT_EQ(c.voltage[1], std::make_pair(30.0, 50.3));
    EXPECT_EQ(c.voltage[2].first, 31.0);
    EXPECT_EQ(c.current[0].second, -30.0);
    // The current is the same in all samples; the axis must still leave room on both sides, or its
    // range would be empty.
    EXPECT_LT(c.currentMin, -30.0);
    EXPECT_GT(c.currentMax, -30.0);
    const CapBars b = capBarsOf(r);
    // The bars come from the last sample: 2100 and 2000 - 200 = 1800 millivolts. The scale ends a
    // tenth above the tallest bar.
    EXPECT_EQ(b.volts, (std::vector<double>{2.1, 1.8}));
    EXPECT_DOUBLE_EQ(b.max, 2.1 + 0.21);

    // The cell list keeps the rows set up for the group even before the page is read.
    const HistoryGrid before = capCellGrid(nullptr, 0, 24);
    EXPECT_EQ(before.rows, 25);
    EXPECT_EQ(before.text(1, 0), "电池号");
    // HistoryGrid::text takes the column first and then the row, unlike Sheet::text above. Sample
    // 1 holds 2000 - 100 = 1900 for cell 2.
    const HistoryGrid cells = capCellGrid(&r, 1, 2);
    EXPECT_EQ(cells.text(2, 2), "1.900");
    const HistoryGrid samples = capSampleGrid(&r);
    EXPECT_EQ(samples.rows, 4);
    EXPECT_EQ(samples.text(3, 1), "-30.0");
    EXPECT_EQ(samples.widths[1], 150);
}
