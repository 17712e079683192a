// The real-time window offscreen: a reading presented to it fills the header, the grids and
// the charts; pages follow the counts; the read-out follows the mouse; "刷新" reads again. With
// BATTMON_SHOTS naming a folder the window is saved there as PNG for a person to look at.
#include <QBarSeries>
#include <QBarSet>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QCategoryAxis>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

#include "ReadingFixture.h"
#include "platform/UProgress.h"
#include "protocol/uConst.h"
#include "realtime/MonitorChartViews.h"
#include "realtime/MonitorGridView.h"
#include "realtime/UInfoMonitor.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingReportOutput.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::filledReading;

namespace {

TBatGroupRecord Group(int type, int n, int t, int i, int c)
{
    // The profile must match the type before a window is built from the group.
    ApplyProfile(static_cast<std::uint8_t>(type));
    TBatGroupRecord g;
    g.TS_Name = "一号变电站";
    g.TS_Addr = "127.0.0.2";
    g.Port = 4002;
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatGroupName = "1#电池组";
    g.BatCount = n;
    g.BatTemperatureCount = t;
    g.TieBarRSTCount = i;
    g.RCapCount = c;
    return g;
}

// A window on a fake link together with what it needs around it. The window is declared last, so
// it is destroyed first, while the temporary root and the dialog recorder still exist.
struct Window {
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // Points into the link the window was given. It is not owned here and is valid only as long as
    // w holds the window.
    bmtest::FakeDeviceLink* link;
    std::unique_ptr<TfrmInfoMonitor> w;

    Window(int type, int n, int t, int i, int c)
    {
        auto fake = std::make_unique<bmtest::FakeDeviceLink>();
        // The pointer is taken before the link is moved into the window, since fake is empty
        // afterwards.
        link = fake.get();
        w = std::make_unique<TfrmInfoMonitor>(Group(type, n, t, i, c), std::move(fake));
        // With this off, show() starts no reading, so a test can present its own data and find the
        // link untouched.
        w->ReadOnShow = false;
    }
    void presentAndDraw(const RealtimeReading& r)
    {
        w->present(r);
        // The chart timer's slot is called directly, so the charts are drawn at once and the test
        // need not wait for the timer.
        w->tmrDisplayChartTimer();
        QCoreApplication::processEvents();
    }
};

void shot(QWidget& w, const char* name)
{
    // The charts lay themselves out on the event loop.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The window is grabbed even when no folder is set, so each run exercises the painting and
    // checks that a picture came out.
    const QPixmap shot = w.grab();
    EXPECT_FALSE(shot.isNull()) << name;
    if (const char* dir = std::getenv("BATTMON_SHOTS")) shot.save(QString("%1/%2.png").arg(dir, name));
}

}  // namespace

TEST(InfoMonitorWindow, PresentedReadingFillsHeaderGridsAndCharts)
{
    Window t(0, 7, 5, 3, 7);
    t.w->show();
    t.presentAndDraw(filledReading(0, 7, 5, 3, 7));
    TfrmInfoMonitor& w = *t.w;
    EXPECT_EQ(w.windowTitle(), "实时数据查询");
    EXPECT_EQ(w.edtTS_Name->text(), "一号变电站");
    EXPECT_EQ(w.edtBatGroup_Name->text(), "1#电池组");
    EXPECT_EQ(w.edtBat_Count->text(), "7");
    EXPECT_EQ(w.edtVOLUpdateTime->text(), "26-12-15  09:30:05");
    EXPECT_EQ(w.edtRSTUpdateTime->text(), "26-12-15  08:00:00");
    EXPECT_EQ(w.cbEquiType->currentText(), "Q7N");
    EXPECT_FALSE(w.cbEquiType->isEnabled());
    EXPECT_EQ(w.sgGroupmeasure->item(1, 1)->text(), "53.5");
    EXPECT_TRUE(w.sgGroupmeasure->isColumnHidden(3));
    EXPECT_FALSE(w.sgGroupmeasure->isColumnHidden(4));
    // With 7 cells the third number heads the second block of columns: the list runs down two rows
    // before it moves across.
    EXPECT_EQ(w.sgSingleData->item(1, 4)->text(), "003");
    EXPECT_EQ(w.sgTiebarRst_Tem->item(2, 2)->text(), "-0.5");
    EXPECT_EQ(w.sgRCap->item(1, 6)->text(), "96");
    EXPECT_TRUE(w.sgSingleData->model().painted);
    EXPECT_EQ(w.sgSingleData->rowHeight(0), 30);
    EXPECT_EQ(w.sgSingleData->rowHeight(1), 22);
    EXPECT_EQ(w.pgcCells->currentWidget(), w.tsVol_Rst);
    EXPECT_TRUE(w.btnPrint->isEnabled());
    EXPECT_TRUE(w.btnExportExcel->isEnabled());
    EXPECT_TRUE(w.btnRefresh->isEnabled());

    EXPECT_EQ(w.chtSingleVOL->barSet->count(), 8);  // slot 0 empty, cells 1..7
    // Slot 0 is empty, so index 3 is cell 3 and no offset is needed.
    EXPECT_DOUBLE_EQ(w.chtSingleVOL->barSet->at(3), 2.202);
    EXPECT_TRUE(w.chtSingleVOL->barSet->isBarSelected(3));  // red
    EXPECT_FALSE(w.chtSingleVOL->barSet->isBarSelected(4));
    EXPECT_EQ(w.chtSingleVOL->lineMax->count(), 9);
    EXPECT_NEAR(w.chtSingleVOL->axisLeft->max(), 2.64, 1e-9);
    // The axis ends one past the last cell, 7 + 1, which leaves room for the whole last bar.
    EXPECT_EQ(w.chtSingleVOL->axisBottom->max(), 8);
    EXPECT_NEAR(w.chtSingleRST->axisLeft->max(), 556.6, 1e-9);
    EXPECT_EQ(w.chtGVC->lnsrsGroupVol->count(), 6);
    EXPECT_EQ(w.chtGVC->lnsrsCurrent->count(), 6);
    EXPECT_NEAR(w.chtGVC->axisRight->max(), 13.45, 1e-9);
    EXPECT_NEAR(w.chtGVC->axisLeft->min(), 47.95, 1e-9);

    // A second reading replaces every series, it does not add to them.
    t.presentAndDraw(filledReading(0, 7, 5, 3, 7));
    EXPECT_EQ(w.chtSingleVOL->lineMax->count(), 9);
    EXPECT_EQ(w.chtSingleVOL->lineMin->count(), 9);
    EXPECT_EQ(w.chtSingleVOL->barSet->count(), 8);
    EXPECT_EQ(w.chtGVC->lnsrsGroupVol->count(), 6);
}

// The texts a chart shows on its axes (and its title, if any), as laid out.
QStringList axisTexts(QChartView& v, QSize size = {700, 320})
{
    // Labels are placed, and possibly shortened, only when the view is shown with a size and the
    // event loop has run. The result is therefore what a user would see at this size, not the full
    // label texts.
    v.resize(size);
    v.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QStringList texts;
    for (QGraphicsItem* it : v.scene()->items())
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(it); t && t->isVisible() && !t->toPlainText().isEmpty())
            texts << t->toPlainText();
    return texts;
}

bool readsMinusZero(const QStringList& texts)
{
    // Matches a minus sign followed by nothing but zeros, such as -0, -0.0 or -0.00. A real value
    // such as -0.05 does not match.
    static const QRegularExpression minusZero(QStringLiteral("^-0(\\.0*)?$"));
    return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return minusZero.match(t).hasMatch(); });
}

TEST(MonitorCharts, AxisLabelsNeverReadMinusZero_EmptyChartsRunFromZeroToOne)
{
    // Never drawn: nothing read yet, or a station that does not answer.
    TrendChartView trend;
    BarChartView bars(true, 2);
    EXPECT_FALSE(readsMinusZero(axisTexts(trend))) << axisTexts(trend).join(' ').toStdString();
    EXPECT_FALSE(readsMinusZero(axisTexts(bars))) << axisTexts(bars).join(' ').toStdString();
    for (QCategoryAxis* a : {trend.axisLeft, trend.axisRight, bars.axisBottom})
        EXPECT_EQ(a->categoriesLabels(), (QStringList{"0", "1"}));
    EXPECT_EQ(bars.axisLeft->categoriesLabels(), (QStringList{"0.00", "1.00"}));  // volts to the hundredth

    // A current of -0.1 A all day: the current axis runs from -5.1 A with a tick at -0.1 A (room
    // enough for a tick every ampere).
    RealtimeReading r = filledReading(0, 7, 0, 0, 0);
    // The top bit is the sign and 1 is one tenth, so each record carries -0.1 A.
    for (auto& rec : r.trend) rec.words[4] = 0x8001;
    trend.draw(*groupTrendChart(r));
    // Ticks one ampere apart from -5.1 fall on -0.1. Rounded to whole amperes that would read -0,
    // and the label has to be 0. The larger size makes room for this tick.
    const QStringList texts = axisTexts(trend, {900, 560});
    EXPECT_FALSE(readsMinusZero(texts)) << texts.join(' ').toStdString();
    EXPECT_TRUE(trend.axisRight->categoriesLabels().contains("0")) << trend.axisRight->categoriesLabels().join(' ').toStdString();
    EXPECT_NEAR(trend.axisRight->min(), -5.1, 1e-9);

    // Cells at zero volts: the bars' axis is a range from 0.
    RealtimeReading zeros = filledReading(0, 7, 0, 0, 0);
    std::fill(zeros.cellVoltages.begin(), zeros.cellVoltages.end(), 0);
    // With the limits at zero too, no value gives the axis any height, so this is the case where
    // the range has to come from the chart itself.
    zeros.voltageLimits = {0, 0};
    bars.draw(cellVoltageChart(zeros));
    EXPECT_FALSE(readsMinusZero(axisTexts(bars)));
    EXPECT_EQ(bars.axisLeft->categoriesLabels().front(), "0.00");

    // Labels wider than the ones before are laid out whole, not cut to "…".
    BarChartView resistances(false, 0);
    // Called only for its effect: the empty chart is laid out with its short labels first, so that
    // the wider ones drawn next have to be given new room.
    axisTexts(resistances);
    resistances.draw(cellResistanceChart(filledReading(0, 7, 0, 0, 0)));
    const QStringList laidOut = axisTexts(resistances);
    for (const QString& label : resistances.axisLeft->categoriesLabels())
        EXPECT_TRUE(laidOut.contains(label)) << label.toStdString() << " in " << laidOut.join(' ').toStdString();
}

TEST(InfoMonitorWindow, Type10ShowsSixteenGroupColumns)
{
    Window t(10, 20, 4, 4, 2);
    t.presentAndDraw(filledReading(10, 20, 4, 4, 2));
    // Fifteen titled columns and the leading column 0.
    EXPECT_EQ(t.w->sgGroupmeasure->columnCount(), 16);
    EXPECT_TRUE(t.w->sgGroupmeasure->isColumnHidden(3));
    EXPECT_TRUE(t.w->sgGroupmeasure->isColumnHidden(4));
    EXPECT_EQ(t.w->cbEquiType->currentText(), "Q7N_TA新");
}

TEST(InfoMonitorWindow, PagesFollowTheCounts)
{
    struct Case { int type, T, I, C; bool rcap, tmpr; };
    // The second and third cases both have three tie-bars and no temperatures. Type 2 hides the
    // page and type 0 shows it, because type 2 does not read tie-bars. For type 10, temperatures
    // alone are enough to show it.
    for (const Case c : {Case{0, 0, 0, 0, false, false}, Case{2, 0, 3, 5, true, false}, Case{0, 0, 3, 0, false, true},
                         Case{10, 4, 0, 2, true, true}}) {
        Window t(c.type, 7, c.T, c.I, c.C);
        EXPECT_EQ(t.w->pgcCells->isTabVisible(t.w->pgcCells->indexOf(t.w->tsRCap)), c.rcap) << c.type;
        EXPECT_EQ(t.w->pgcCells->isTabVisible(t.w->pgcCells->indexOf(t.w->tsTmpr_InterCell)), c.tmpr) << c.type;
        EXPECT_TRUE(t.w->pgcCells->isTabVisible(t.w->pgcCells->indexOf(t.w->tsVol_Rst)));
    }
}

TEST(InfoMonitorWindow, NoTrendLeavesTheTrendChartBarsDrawnAllTheSame)
{
    Window t(0, 49, 0, 0, 0);
    t.w->show();
    // The last argument 0 leaves the reading without trend records. The trend lines stay empty,
    // but the voltage bars must still be drawn.
    t.presentAndDraw(filledReading(0, 49, 0, 0, 0, 0));
    EXPECT_EQ(t.w->chtGVC->lnsrsGroupVol->count(), 0);
    EXPECT_EQ(t.w->chtSingleVOL->barSet->count(), 50);
    // Up to 49 cells the bar chart may take at most half the screen's width; from 50 cells on, the
    // limit is lifted. The test stands on both sides of that border.
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    EXPECT_EQ(t.w->chtSingleVOL->maximumWidth(), half);
    // Presenting the same reading again goes through the empty trend a second time, now with a
    // chart that has been drawn before.
    t.presentAndDraw(filledReading(0, 49, 0, 0, 0, 0));
    Window wide(0, 50, 0, 0, 0);
    wide.presentAndDraw(filledReading(0, 50, 0, 0, 0, 0));
    EXPECT_EQ(wide.w->chtSingleVOL->maximumWidth(), QWIDGETSIZE_MAX);
}

TEST(InfoMonitorWindow, ChartButtonsAndMouseReadOut)
{
    Window t(0, 7, 0, 0, 0);
    TfrmInfoMonitor& w = *t.w;
    // A fixed size, a shown window and a run of the event loop give the charts a plot area.
    // Without one, the positions computed below would mean nothing.
    w.resize(1139, 676);
    w.show();
    t.presentAndDraw(filledReading(0, 7, 0, 0, 0));
    EXPECT_EQ(w.pgcSingleDataCht->currentWidget(), w.tsSingleVolCht);
    EXPECT_FALSE(w.pnlLegend->isVisible());

    w.btnSingleVolCht->click();
    QCoreApplication::processEvents();
    QChart* vc = w.chtSingleVOL->chart();
    // mapToPosition() turns chart values into a point in the chart, so the test depends on no
    // pixel numbers. At 1.0 V the point lies inside the bar of cell 3, which reaches 2.202 V.
    w.chtSingleVOLMouseMove(vc->mapToPosition(QPointF(3, 1.0), w.chtSingleVOL->bars));
    EXPECT_EQ(w.lblCurrentBatID->text(), "电池编号:3");
    EXPECT_EQ(w.lblCurrentValue->text(), "电压:2.202V");
    // At 2.5 V the mouse is above the same bar, so the read-out goes back to its bare labels.
    w.chtSingleVOLMouseMove(vc->mapToPosition(QPointF(3, 2.5), w.chtSingleVOL->bars));
    EXPECT_EQ(w.lblCurrentBatID->text(), "电池编号:");
    EXPECT_EQ(w.lblCurrentValue->text(), "电压:");

    w.btnSingleRSTCht->click();
    // The page just switched to must be laid out before positions on its chart can be computed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lblCurrentValue->text(), "内阻:");
    QChart* rc = w.chtSingleRST->chart();
    w.chtSingleRSTMouseMove(rc->mapToPosition(QPointF(7, 100), w.chtSingleRST->bars));
    EXPECT_EQ(w.lblCurrentBatID->text(), "电池编号:7");
    EXPECT_EQ(w.lblCurrentValue->text(), "内阻:506uΩ");

    w.btnGroupVOLCur->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.pnlLegend->isVisible());
    EXPECT_EQ(w.lblCurrentBatID->text(), "时间:");
    EXPECT_EQ(w.lblCurrentValue->text(), "组压:");
    EXPECT_EQ(w.pgcSingleDataCht->currentWidget(), w.tsGroupVolCurrentCht);
    QChart* gc = w.chtGVC->chart();
    const QPointF cur = w.chtGVC->lnsrsCurrent->at(0);  // 08:00, -2.5 A
    // The point is mapped through the current series itself, because current and voltage have
    // separate axes and the same height means a different value on each.
    w.chtGVCMouseMove(gc->mapToPosition(cur, w.chtGVC->lnsrsCurrent));
    EXPECT_EQ(w.lblCurrentBatID->text(), "时间:08:00:00");
    EXPECT_EQ(w.lblCurrentValue->text(), "电流:-2.5A");
    // Over a voltage point the same label changes its heading from current to group voltage.
    const QPointF vol = w.chtGVC->lnsrsGroupVol->at(1);
    w.chtGVCMouseMove(gc->mapToPosition(vol, w.chtGVC->lnsrsGroupVol));
    EXPECT_EQ(w.lblCurrentValue->text(), QString("组压:%1V").arg(vol.y()));
    // The corner of the chart is near no point. The heading falls back to group voltage, whichever
    // line was read last.
    w.chtGVCMouseMove(QPointF(1, 1));
    EXPECT_EQ(w.lblCurrentBatID->text(), "时间:");
    EXPECT_EQ(w.lblCurrentValue->text(), "组压:");
}

TEST(InfoMonitorWindow, RefreshReadsAgainFromTheCollectTime)
{
    Window t(0, 7, 0, 0, 0);
    t.w->show();
    t.presentAndDraw(filledReading(0, 7, 0, 0, 0));
    // Showing the window and presenting a reading must send nothing, so what is written later can
    // only come from the button.
    ASSERT_TRUE(t.link->written.empty());
    t.w->btnRefresh->click();
    // All three buttons are locked in the click itself, before the event loop has run again, so no
    // second reading and no report can start from half-read data.
    EXPECT_FALSE(t.w->btnRefresh->isEnabled());
    EXPECT_FALSE(t.w->btnPrint->isEnabled());
    EXPECT_FALSE(t.w->btnExportExcel->isEnabled());
    // The request goes out through the event loop, so nothing need be written yet when click()
    // returns.
    ASSERT_TRUE(bmtest::runUntil([&] { return !t.link->written.empty(); }));
    // Unit 1, group 1, read: the collect time is the first request.
    const auto& b = t.link->written.front().bytes;
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[1], 0x03);
    // The fake link never answers, so the reading is still open when it is cancelled. The window
    // and the progress bar must both go away without waiting for a reply.
    t.w->btnCancel->click();
    EXPECT_FALSE(t.w->isVisible());
    EXPECT_FALSE(frmProgressbar().isVisible());
}

TEST(InfoMonitorWindow, PrintAndExportTakeThePageShown)
{
    Window t(0, 7, 5, 3, 0);
    t.w->show();
    t.presentAndDraw(filledReading(0, 7, 5, 3, 0));
    bmtest::RecordingReportOutput out;
    // reportInput() depends on the page shown, so it is taken before each click and again after
    // the page changes. The output is then compared with a report prepared from the same input.
    const report::RealtimeReportInput printed = t.w->reportInput();
    t.w->btnPrint->click();
    t.w->pgcCells->setCurrentWidget(t.w->tsTmpr_InterCell);
    const report::RealtimeReportInput exported = t.w->reportInput();
    t.w->btnExportExcel->click();
    ASSERT_EQ(out.previewed.size(), 1u);
    ASSERT_EQ(out.exported.size(), 1u);
    EXPECT_EQ(bmtest::dumpDocument(out.previewed[0]), bmtest::dumpDocument(report::prepareRealtimeReport(printed)));
    EXPECT_EQ(bmtest::dumpSheet(out.exported[0]), bmtest::dumpSheet(report::realtimeSheet(exported)));
    EXPECT_EQ(printed.page, report::CellPage::VoltageResistance);
    EXPECT_EQ(printed.points.size(), 7u);
    EXPECT_EQ(exported.page, report::CellPage::TemperatureTieBar);
    // Five temperatures stand beside three tie-bars, and the report has a row for all five.
    EXPECT_EQ(exported.points.size(), 5u);
    EXPECT_EQ(exported.groupName, "1#电池组");
}

TEST(InfoMonitorWindow, RenderOffscreenAndMeasure)
{
    // 300 cells of type 10, every page and chart filled.
    QElapsedTimer clock;
    // The clock starts before the window is built, so the opening time covers construction,
    // showing and the first events.
    clock.start();
    Window t(10, 300, 300, 300, 300);
    t.w->resize(1139, 676);
    t.w->show();
    QCoreApplication::processEvents();
    const qint64 openMs = clock.elapsed();
    const RealtimeReading r = filledReading(10, 300, 300, 300, 300, 120);
    clock.restart();
    t.w->present(r);
    QCoreApplication::processEvents();
    const qint64 gridsMs = clock.elapsed();
    clock.restart();
    t.w->tmrDisplayChartTimer();
    // Grabbing the chart forces it to paint now, so the measured time includes drawing the 300
    // bars.
    t.w->chtSingleVOL->grab();
    const qint64 chartsMs = clock.elapsed();
    // The times are printed and not checked, so a slow machine does not fail the test.
    std::cout << "[ timing ] open " << openMs << " ms, grids " << gridsMs << " ms, voltage chart with 300 bars drawn "
              << chartsMs << " ms\n";
    EXPECT_EQ(t.w->chtSingleVOL->barSet->count(), 301);
    shot(*t.w, "TfrmInfoMonitor_300");
    // Each picture is taken after switching to the chart or page it is meant to show.
    t.w->btnSingleRSTCht->click();
    shot(*t.w, "TfrmInfoMonitor_300_rst");
    t.w->btnGroupVOLCur->click();
    shot(*t.w, "TfrmInfoMonitor_300_trend");
    t.w->pgcCells->setCurrentWidget(t.w->tsTmpr_InterCell);
    shot(*t.w, "TfrmInfoMonitor_300_tmpr");

    // A second window with few cells gives a picture of the narrow layout to set beside the one
    // with 300.
    Window small(0, 7, 5, 3, 7);
    small.w->resize(1139, 676);
    small.w->show();
    small.presentAndDraw(filledReading(0, 7, 5, 3, 7));
    shot(*small.w, "TfrmInfoMonitor_7");
}
