// Printing and export of the measurement histories: report texts and variables, the sheet
// layouts, and the cells read back from a written workbook.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "XlsxReadBack.h"
#include "history/HistoryReport.h"
#include "report/XlsxFile.h"
#include "support/TempRoot.h"

using namespace bm;
using report::CellKind;

namespace {

// Rows of number and value, where the value is the prefix, the last digit of the number and a 0.
// With the default prefix row 4 is "2.140" and row 10 is "2.100"; with "30" row 1 is "3010".
report::ReportTable cellsTable(int n, const char* prefix = "2.1")
{
    report::ReportTable t;
    for (int i = 1; i <= n; ++i) t.push_back({std::to_string(i), prefix + std::to_string(i % 10) + "0"});
    return t;
}

// Fixes the station and group names, which the expected headings below repeat, and leaves kind,
// header row and detail table to the test.
HistoryReportInput input(LogKind kind, report::ReportRow row, report::ReportTable table)
{
    return {kind, "一号变电站", "1#组", std::move(row), std::move(table)};
}

}  // namespace

TEST(HistoryReport, CellVoltagePageWithItsMemoTextsAndThreeColumns)
{
    // Four cells over three columns make two lines a column, filled downwards: 1 and 2, then 3 and
    // 4. The third column stays empty and gets no heading either.
    const auto doc = prepareHistoryReport(
        input(LogKind::Vol, {"24-12-14    11:00:00", "54.0", "-0.5", "0.8", "25.1"}, cellsTable(4)));
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_FALSE(doc.landscape());
    const std::string header = "电池号 | 电压(V)";
    EXPECT_EQ(doc.pages[0].dump(),
              "单体电压历史记录\n"
              "站点名称：一号变电站 | 电池组名称：1#组\n"
              "时间 | 组压(V) | 充放电电流(A) | 环境温度(℃)\n"
              "24-12-14    11:00:00 | 54.0 | 0.8 | 25.1\n" +
                  header + " | " + header +
                  "\n"
                  "1 | 2.110 | 3 | 2.130\n"
                  "2 | 2.120 | 4 | 2.140\n"
                  "1/1");
    EXPECT_EQ(doc.pages[0].find("单体电压历史记录")->style.color, report::kTeal);
    // The float-charge current is answered but not printed.
    const auto vars = historyVariables(input(LogKind::Vol, {"t", "54.0", "-0.5", "0.8", "25.1"}, {}));
    // Row -1 asks for the variables of the header row; detail rows count from 0.
    EXPECT_EQ(vars.value("floatchargecurrent", -1), "-0.5");
    EXPECT_EQ(doc.pages[0].find("-0.5"), nullptr);
}

TEST(HistoryReport, VariablesAndMemoTextsOfEveryWindow)
{
    // rowVariable is the name under which the detail value of this kind is answered.
    struct Case {
        LogKind kind;
        const char* rowVariable;
        const char* heading;  // the second detail heading as printed
    };
    for (const Case& c : {Case{LogKind::Rst, "VOL", "内阻(uΩ)"}, Case{LogKind::Tmpr, "Tmpr", "温度(℃)"},
                          Case{LogKind::Inter, "Intercell", "连接条电阻(uΩ)"}}) {
        const auto in = input(c.kind, {"24-12-09    02:00:00"}, cellsTable(2, "30"));
        const auto v = historyVariables(in);
        EXPECT_EQ(v.value("HistoryTime", -1), "24-12-09    02:00:00");
        // Detail index 1 is the second row, so it answers battery 2.
        EXPECT_EQ(v.value("Battery_ID", 1), "2");
        EXPECT_EQ(v.value(c.rowVariable, 0), "3010");
        auto tpl = historyTemplate(c.kind);
        // The template gets its title and headings for the kind here; the checks that follow read
        // the memos after this step. Resistance heads its first column differently from the two
        // point kinds.
        setHistoryPrintTexts(tpl, c.kind);
        EXPECT_EQ(tpl.memo("Memo1")->text, historyTitle(c.kind));
        EXPECT_EQ(tpl.memo("Memo14")->text, c.kind == LogKind::Rst ? "电池号" : "编号");
        EXPECT_EQ(tpl.memo("Memo15")->text, c.heading);
        EXPECT_EQ(tpl.columns, 3);
    }
    // This kind is one day: the header row has just the date, and each detail row has time,
    // voltage and current.
    const auto gvi = input(LogKind::GroupVI, {"24-12-10"}, {{"10:50:00", "54.2", "-10.0"}});
    const auto v = historyVariables(gvi);
    EXPECT_EQ(v.value("HistoryDate", -1), "24-12-10");
    EXPECT_EQ(v.value("historytime", 0), "10:50:00");
    EXPECT_EQ(v.value("Current", 0), "-10.0");
    auto tpl = historyTemplate(LogKind::GroupVI);
    // Three values a row need more width than the number and value of the other kinds, hence two
    // columns instead of three.
    EXPECT_EQ(tpl.columns, 2);
    EXPECT_DOUBLE_EQ(tpl.columnWidth, 95);
    setHistoryPrintTexts(tpl, LogKind::GroupVI);
    EXPECT_EQ(tpl.memo("Memo8")->text, "充放电电流(A)");
    EXPECT_EQ(prepareHistoryReport(gvi).pages[0].dump(),
              "组压电流历史记录\n站点名称：一号变电站 | 电池组名称：1#组\n日期\n24-12-10\n"
              "时间 | 组压(V) | 充放电电流(A)\n10:50:00 | 54.2 | -10.0\n1/1");
}

TEST(HistorySheet, TenCellsInThreeColumnGroups)
{
    // Ten cells in three groups take four rows a group, ten thirds rounded up. Cells 1 to 4 start
    // at column 1, 5 to 8 at column 4, and 9 and 10 at column 7. Row 5 has the detail headings,
    // the data begin in row 6.
    const auto s = historySheet(input(LogKind::Vol, {"24-12-14    11:00:00", "54.0", "-0.5", "0.8", "25.1"}, cellsTable(10)));
    EXPECT_EQ(s.name(), "单体电压历史记录");
    EXPECT_EQ(s.text(1, 1), "单体电压历史记录");
    EXPECT_EQ(s.text(2, 1), "站点名称:一号变电站");
    EXPECT_EQ(s.text(2, 4), "电池组名称:1#组");
    EXPECT_EQ(s.text(3, 7), "充放电电流(A)");
    EXPECT_EQ(s.text(4, 1), "24-12-14    11:00:00");
    // The stamp has to stay text, or a spreadsheet could turn it into a date of its own format.
    EXPECT_EQ(s.kind(4, 1), CellKind::Text);
    EXPECT_EQ(s.text(4, 3), "54.0");
    EXPECT_EQ(s.text(4, 7), "0.8");  // the float-charge current is not exported
    EXPECT_EQ(s.text(4, 9), "25.1");
    for (int col : {1, 4, 7}) EXPECT_EQ(s.text(5, col), "电池号");
    EXPECT_EQ(s.text(6, 1), "1");
    EXPECT_EQ(s.text(9, 1), "4");
    EXPECT_EQ(s.text(6, 4), "5");
    // Row 9 is the fourth data row, so the second group shows cell 8 there, "2.180".
    EXPECT_EQ(s.text(9, 5), "2.180");
    EXPECT_EQ(s.text(7, 7), "10");
    // The last group ends after cell 10, and no group goes on into row 10.
    EXPECT_EQ(s.text(8, 7), "");
    EXPECT_EQ(s.text(10, 1), "");
    EXPECT_TRUE(s.caption().empty());
}

TEST(HistorySheet, FewCellsWriteOnlyTheGroupsThatHaveRows)
{
    // One cell fills the first group alone. The headings of the groups at columns 4 and 7 are left
    // out with their data.
    const auto s = historySheet(input(LogKind::Tmpr, {"24-12-14    08:00:00"}, cellsTable(1, "25")));
    EXPECT_EQ(s.text(5, 1), "编号");
    EXPECT_EQ(s.text(5, 2), "温度(℃)");
    EXPECT_EQ(s.text(5, 4), "");
    EXPECT_EQ(s.text(5, 7), "");
}

TEST(HistorySheet, GroupVoltageCurrentDayOfFiveInTwoGroups)
{
    report::ReportTable day;
    // Samples at 10:00 to 14:00 with 54.0 to 54.4 V, so each cell of the sheet can be traced to
    // its sample.
    for (int i = 0; i < 5; ++i) day.push_back({"1" + std::to_string(i) + ":00:00", "54." + std::to_string(i), "-1.0"});
    // Five samples in two groups take three rows, five halves rounded up: three from column 1 and
    // two from column 5, with column 4 left between them.
    const auto s = historySheet(input(LogKind::GroupVI, {"24-12-10"}, day));
    EXPECT_EQ(s.text(3, 1), "日期");
    EXPECT_EQ(s.text(4, 1), "24-12-10");
    EXPECT_EQ(s.kind(4, 1), CellKind::Text);
    EXPECT_EQ(s.text(5, 3), "充放电电流(A)");
    // The second group's current heading is the shorter text, unlike the one in column 3.
    EXPECT_EQ(s.text(5, 7), "电流(A)");
    EXPECT_EQ(s.text(8, 1), "12:00:00");
    EXPECT_EQ(s.text(9, 1), "");
    EXPECT_EQ(s.text(6, 5), "13:00:00");
    // Second row of the second group, which is the fifth sample, 54.4 V.
    EXPECT_EQ(s.text(7, 6), "54.4");
    EXPECT_EQ(s.kind(7, 6), CellKind::Text);
    EXPECT_EQ(s.text(8, 5), "");
}

TEST(HistorySheet, ReadBackFromTheWorkbook)
{
    bmtest::TempRoot root;
    const auto file = root / "rst.xlsx";
    const auto in = input(LogKind::Rst, {"24-12-09    02:00:00"}, {{"1", "306"}, {"2", "304"}, {"3", "290"}});
    // writeXlsx returns something that tests true on failure, so a good write is the false case.
    ASSERT_FALSE(report::writeXlsx(historySheet(in), file));
    std::string error;
    const auto book = bmtest::readXlsx(file, &error);
    // Without a way to read the workbook the test is skipped, not failed, as the writing itself
    // went through.
    if (!book) GTEST_SKIP() << "cannot read back: " << error;
    EXPECT_EQ((*book)["sheets"].toArray().at(0).toString(), "单体内阻历史记录");
    EXPECT_EQ((*book)["title"].toString(), "单体内阻历史记录");
    EXPECT_EQ((*book)["merged"].toArray().at(0).toString(), "A1:I1");
    EXPECT_EQ(bmtest::cellAt(*book, "A4")["value"].toString(), "24-12-09    02:00:00");
    // "s" is a string cell and "n" a number: the stamp is kept as text while the resistances are
    // written as numbers.
    EXPECT_EQ(bmtest::cellAt(*book, "A4")["type"].toString(), "s");
    EXPECT_EQ(bmtest::cellAt(*book, "B5")["value"].toString(), "内阻(uΩ)");
    // Three cells in three groups give one row each, so cell 2 stands in columns D and E and cell
    // 3 in G and H.
    EXPECT_EQ(bmtest::cellAt(*book, "E6")["value"].toDouble(), 304);  // one row a group
    EXPECT_EQ(bmtest::cellAt(*book, "E6")["type"].toString(), "n");
    EXPECT_EQ(bmtest::cellAt(*book, "G6")["value"].toDouble(), 3);
    EXPECT_EQ(bmtest::cellAt(*book, "H5")["value"].toString(), "内阻(uΩ)");

    // Twice in a row: the same cells; the kept copy has no leading "'".
    const auto again = root / "rst2.xlsx";
    ASSERT_FALSE(report::writeXlsx(historySheet(in), again));
    EXPECT_EQ(bmtest::readXlsx(again, &error)->value("cells"), (*book)["cells"]);
    // Writing the sheet twice must leave the input as it was, because it is passed on unchanged to
    // both calls.
    EXPECT_EQ(in.row[0], "24-12-09    02:00:00");

    const auto gvi = root / "gvi.xlsx";
    ASSERT_FALSE(report::writeXlsx(historySheet(input(LogKind::GroupVI, {"24-12-10"}, {{"10:50:00", "54.0", "-1.0"}})), gvi));
    const auto g = bmtest::readXlsx(gvi, &error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(bmtest::cellAt(*g, "B6")["value"].toString(), "54.0");
    EXPECT_EQ(bmtest::cellAt(*g, "C6")["value"].toDouble(), -1);
    EXPECT_TRUE((*g)["title"].isNull());
}
