/*
 * Checks which cell texts a sheet treats as numbers and how merged titles and overlapping font
 * sizes work out.
 */
#include <gtest/gtest.h>

#include "report/Sheet.h"

using namespace bm::report;

TEST(Sheet, PlainDecimalsBecomeNumbersUnlessMarkedAsText)
{
    struct Case {
        const char* text;
        CellKind kind;
        std::optional<double> number;
    };
    // A number needs digits on both sides of the point and at most a leading minus. Exponents,
    // hex, blanks and the sixteen-digit value give none, and a cell marked as text stays text even
    // if it looks like a number.
    const Case cases[] = {
        {"53.5", CellKind::Auto, 53.5},   {"53", CellKind::Auto, 53.0},     {"-3.5", CellKind::Auto, -3.5},
        {"0", CellKind::Auto, 0.0},       {"2.101", CellKind::Text, {}},    {"25.0", CellKind::Text, {}},
        {"", CellKind::Auto, {}},         {"-", CellKind::Auto, {}},        {".5", CellKind::Auto, {}},
        {"5.", CellKind::Auto, {}},       {"1e5", CellKind::Auto, {}},      {"0x10", CellKind::Auto, {}},
        {"1.2.3", CellKind::Auto, {}},    {" 5", CellKind::Auto, {}},       {"电池节数:12", CellKind::Auto, {}},
        {"1234567890123456", CellKind::Auto, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Sheet::numberOf({c.text, c.kind}), c.number) << c.text;
}

TEST(Sheet, TitleCoversItsRangeAndLaterFontSizesWin)
{
    Sheet s("表");
    s.set(1, 2, "被标题盖住");
    s.set(2, 1, "站点名称:一号站");
    // The range reads first row, first column, last row, last column. Merging empties the covered
    // cells, so the text set in (1, 2) is gone.
    s.mergeTitle({1, 1, 1, 9}, "标题", true);
    s.setFontSizeOfColumns(1, 3, 10);
    // Cell (2, 1) already has size 10 from its column, so the order of these two calls decides the
    // result.
    s.setFontSize({2, 1, 2, 1}, 12);
    EXPECT_EQ(s.text(1, 1), "标题");
    EXPECT_EQ(s.text(1, 2), "");
    EXPECT_EQ(s.text(2, 1), "站点名称:一号站");
    EXPECT_EQ(s.fontSize(2, 1), 12);
    EXPECT_EQ(s.fontSize(3, 3), 10);
    EXPECT_EQ(s.fontSize(3, 4), std::nullopt);
}
