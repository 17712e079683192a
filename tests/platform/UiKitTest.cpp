/*
 * Checks the small helpers that windows are built from: the report font, named buttons and labels,
 * and the red waiting hint. The main point is which font a widget ends up with: its own if one was
 * given, otherwise that of its window. The widgets are never shown.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/UProgress.h"
#include "platform/UiKit.h"

using namespace bm;

namespace {

struct FontCase {
    bool bold;
    int pixels;
};

class ReportFont : public ::testing::TestWithParam<FontCase> {};

QColor textColour(QLabel& l)
{
    // A widget that is never shown is not polished by itself, and a colour from a style sheet
    // reaches the palette only with polishing. Without this call the default text colour could be
    // read.
    l.ensurePolished();
    return l.palette().color(QPalette::WindowText);
}

}  // namespace

TEST_P(ReportFont, IsSongTiWithItsFallbacksAtTheAskedPixelSizeAndWeight)
{
    const QFont f = reportFont(GetParam().bold, GetParam().pixels);
    EXPECT_EQ(f.families(), (QStringList{"宋体", "SimSun", "Noto Sans CJK SC"}));
    EXPECT_EQ(f.pixelSize(), GetParam().pixels);
    EXPECT_EQ(f.bold(), GetParam().bold);
}

INSTANTIATE_TEST_SUITE_P(UiKit, ReportFont, ::testing::Values(FontCase{false, 14}, FontCase{true, 14},
                                                              FontCase{true, 29}, FontCase{false, 16}));

TEST(UiKit, ReportFont_DefaultsToThePlain14PixelFontOfTheWindows)
{
    EXPECT_EQ(reportFont(), reportFont(false, 14));
}

TEST(UiKit, NamedButton_IsFoundByItsNameUnderItsParent_WithItsCaption_AndInheritsTheFont)
{
    QWidget window;
    window.setFont(reportFont(true, 20));
    QPushButton* b = namedButton("导出", "btnExportExcel", &window);
    EXPECT_EQ(window.findChild<QPushButton*>("btnExportExcel"), b);
    EXPECT_EQ(b->text(), QStringLiteral("导出"));
    EXPECT_TRUE(b->isEnabled());
    // The attribute is set once a widget gets a font of its own. It must stay off here, or the
    // button would no longer follow its window; equal fonts alone would not prove that.
    EXPECT_FALSE(b->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(b->font(), window.font());
}

TEST(UiKit, NamedButton_WithAFont_KeepsItsOwnFontWhateverTheWindowSets)
{
    QWidget window;
    QPushButton* b = namedButton("退出", "btnCancel", &window, reportFont());
    // The window's font changes after the button was made, because that is when Qt passes the new
    // font down to the children. Size 14 and plain weight have to survive it.
    window.setFont(reportFont(true, 29));
    EXPECT_EQ(b->objectName(), QStringLiteral("btnCancel"));
    EXPECT_EQ(b->text(), QStringLiteral("退出"));
    EXPECT_EQ(b->font().pixelSize(), 14);
    EXPECT_FALSE(b->font().bold());
}

TEST(UiKit, NamedLabel_HasItsTextAndName_AnEmptyOneToo)
{
    QWidget window;
    QLabel* l = namedLabel("电池编号:", "lblCurrentBatID", &window);
    // A label may start empty and be filled later, so it still has to be found by its name.
    QLabel* empty = namedLabel({}, "sbPanel0", &window);
    EXPECT_EQ(window.findChild<QLabel*>("lblCurrentBatID"), l);
    EXPECT_EQ(l->text(), QStringLiteral("电池编号:"));
    EXPECT_EQ(window.findChild<QLabel*>("sbPanel0"), empty);
    EXPECT_TRUE(empty->text().isEmpty());
}

TEST(UiKit, WaitHint_IsRedAndBoldInTheWindowsFont)
{
    QWidget window;
    window.setFont(reportFont(false, 18));
    QLabel* l = waitHint("此过程可能需较长时间请耐心等待...", &window);
    EXPECT_EQ(l->text(), QStringLiteral("此过程可能需较长时间请耐心等待..."));
    EXPECT_TRUE(l->font().bold());
    // Only the weight is the hint's own. The size, 18, and the families come from the window, so
    // the hint keeps fitting when the window uses another font.
    EXPECT_EQ(l->font().pixelSize(), 18);
    EXPECT_EQ(l->font().families(), window.font().families());
    EXPECT_EQ(textColour(*l), QColor(Qt::red));
}

TEST(UiKit, TheProgressWindowsHint_IsTheRedBoldWaitHint)
{
    // The hint is there as soon as the window is constructed.
    TfrmProgressbar w;
    EXPECT_EQ(w.lblHint->text(), QStringLiteral("正在查看请稍候......"));
    EXPECT_TRUE(w.lblHint->font().bold());
    EXPECT_EQ(textColour(*w.lblHint), QColor(Qt::red));
}
