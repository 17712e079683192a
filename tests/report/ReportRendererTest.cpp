/*
 * Lays out a small hand-made template with the generic renderer and checks texts, positions and
 * page breaks. The variables are tested first, because the bands get their values by expanding
 * bracketed names through them. The renderer tests then share one template and vary the number of
 * rows, with expected places that follow from the band heights.
 */
#include <gtest/gtest.h>

#include "report/ReportRenderer.h"

using namespace bm::report;

namespace {

// A small portrait template: a title once, a 2-column data band of 10 mm rows, a footer.
ReportTemplate smallTemplate()
{
    // The usable area is 90 by 90 mm, filled across by two columns of 45. Header, title, column
    // header and footer take 10 + 20 + 10 + 10 mm, which leaves 40 mm on page 1, or four rows a
    // column. Without the title it is 60 mm, or six rows.
    ReportTemplate t;
    t.pageWidth = 100;
    t.pageHeight = 100;
    t.marginLeft = t.marginTop = t.marginRight = t.marginBottom = 5;
    t.columns = 2;
    t.columnWidth = 45;
    t.pageHeader = Band{10, {{"Head", 0, 0, 90, 10, "标题", {}}}, {}};
    // The second memo is marked as not visible, so its text must not appear in any dump.
    t.reportTitle = Band{20, {{"Name", 0, 0, 90, 10, "站点名称：[TS_Name]", {}},
                              {"Hidden", 0, 10, 90, 10, "不见", {}, false}},
                         {{0, 19, 90, 19}}};
    t.columnHeader = Band{10, {{"ColHead", 0, 0, 20, 10, "编号", {}}}, {}};
    t.data = Band{10, {{"Id", 0, 0, 20, 10, "[Id]", {}}, {"Val", 20, 0, 25, 10, "[Val]", {}}}, {}};
    t.pageFooter = Band{10, {{"Foot", 0, 0, 90, 10, "[Page]/[TotalPages#]", {}}}, {}};
    return t;
}

struct Fixture {
    ReportTable table;
    ReportVariables vars;
    explicit Fixture(int rows)
    {
        for (int i = 0; i < rows; ++i) table.push_back({"v" + std::to_string(i + 1)});
        vars.setFixed("TS_Name", "一号站");
        // Rows are counted from 0, printed ids from 1.
        vars.setRow("Id", [](int row) { return std::to_string(row + 1); });
        vars.setColumn("Val", table, 0);
    }
};

}  // namespace

TEST(ReportVariables, NamesIgnoreCaseAndUnknownNamesPrintNothing)
{
    // The second row is one value short on purpose, to reach the missing-column case.
    ReportTable table = {{"a", "b"}, {"c"}};
    ReportVariables v;
    v.setFixed("Rst_CollectTime", "24-05-01  11:00:00");
    v.setColumn("Second", table, 1);
    // Row -1 stands for a place outside the data band, where fixed values still expand but row
    // variables have none.
    EXPECT_EQ(v.expand("内阻采集时间：[RST_COLLECTTIME]", -1), "内阻采集时间：24-05-01  11:00:00");
    EXPECT_EQ(v.expand("[second]/[second]", 0), "b/b");
    EXPECT_EQ(v.expand("[second]", 1), "");  // the row has no such column
    EXPECT_EQ(v.expand("x[Nobody]y", 0), "xy");
    EXPECT_EQ(v.expand("[Page]/[TotalPages#]", -1, 2, 3), "2/3");
    // A bracket that is never closed is kept as plain text.
    EXPECT_EQ(v.expand("未闭合[TS_Name", -1), "未闭合[TS_Name");
    EXPECT_FALSE(v.value("second", -1).has_value());  // row variables only inside the data band
}

TEST(ReportRenderer, RowsFillTheColumnsEvenlyTopToBottomUnderTheirOwnHeaders)
{
    // Five rows over two columns give three rows in the first and two in the second. They are
    // shared out evenly, although the first column alone would have room for four.
    Fixture f(5);
    const auto doc = renderReport(smallTemplate(), f.vars, 5);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(doc.pages[0].dump(),
              "标题\n"
              "站点名称：一号站\n"
              "编号 | 编号\n"
              "1 | v1 | 4 | v4\n"
              "2 | v2 | 5 | v5\n"
              "3 | v3\n"
              "1/1");
    const DocText* four = doc.pages[0].find("4");
    ASSERT_NE(four, nullptr);
    // Row 4 opens the second column: one column width right of the margin at x = 50, and below
    // header, title and column header at y = 45.
    EXPECT_DOUBLE_EQ(four->x, 5 + 45);
    EXPECT_DOUBLE_EQ(four->y, 5 + 10 + 20 + 10);
    ASSERT_EQ(doc.pages[0].lines.size(), 1u);
    EXPECT_DOUBLE_EQ(doc.pages[0].lines[0].y1, 5 + 10 + 19);
}

TEST(ReportRenderer, LongListsGoOnNewPagesWithTheTitleOnlyOnTheFirst)
{
    // Page 1 has room for 4 rows a column (8 rows), later pages for 6 (12 rows).
    Fixture f(21);
    const auto doc = renderReport(smallTemplate(), f.vars, 21);
    // 8 + 12 + 1 = 21 rows, so the last page holds a single row and prints the header of the one
    // column in use.
    ASSERT_EQ(doc.pages.size(), 3u);
    EXPECT_NE(doc.pages[0].find("站点名称：一号站"), nullptr);
    EXPECT_NE(doc.pages[0].find("v8"), nullptr);
    EXPECT_EQ(doc.pages[1].find("站点名称：一号站"), nullptr);
    EXPECT_EQ(doc.pages[1].dump(),
              "标题\n编号 | 编号\n"
              "9 | v9 | 15 | v15\n10 | v10 | 16 | v16\n11 | v11 | 17 | v17\n12 | v12 | 18 | v18\n"
              "13 | v13 | 19 | v19\n14 | v14 | 20 | v20\n2/3");
    EXPECT_EQ(doc.pages[2].dump(), "标题\n编号\n21 | v21\n3/3");
}

TEST(ReportRenderer, AnEmptyDataSetStillGivesOnePageWithItsTitles)
{
    Fixture f(0);
    const auto doc = renderReport(smallTemplate(), f.vars, 0);
    ASSERT_EQ(doc.pages.size(), 1u);
    // The column header is printed once even without rows.
    EXPECT_EQ(doc.pages[0].dump(), "标题\n站点名称：一号站\n编号\n1/1");
}

TEST(ReportRenderer, ABandTallerThanThePageStillTakesOneRowPerColumn)
{
    ReportTemplate t = smallTemplate();
    // No row of 500 mm fits the page, yet each column takes one. Three rows therefore need two
    // pages, with two rows and one.
    t.data.height = 500;
    Fixture f(3);
    const auto doc = renderReport(t, f.vars, 3);
    EXPECT_EQ(doc.pages.size(), 2u);
}
