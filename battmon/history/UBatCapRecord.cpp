/*
 * Reads a group's capacity records from the device and shows them on two pages, each with a sample
 * grid, a cell list, head labels and two charts. The first show starts the reader; when a page is
 * ready, onFinished notes it in pages_ and showPage draws it. pages_ holds the shown page, the
 * selected samples and the button states, while the record data stays in the reader's walk.
 * Clicks, printing and export look up both, so they work on the page and sample in view. Every way
 * of closing goes through FormClose.
 */
#include "history/UBatCapRecord.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "platform/ChartAxis.h"
#include "platform/UProgress.h"
#include "platform/UiKit.h"
#include "history/CapCharts.h"
#include "history/HistoryWindow.h"
#include "history/RecordWidgets.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"
#include "records/CapText.h"
#include "records/RecordCopies.h"

namespace bm {

namespace {

// In the same order as captionsOnly and the labels of the report input; the loops over the seven
// labels depend on this shared order.
constexpr const char* kLabelNames[7] = {"lblStartDate", "lblEndDate", "lblCap", "lblMinBatID1",
                                        "lblVol1",      "lblMinBatID2", "lblVol2"};

// The captions a page shows before a record is read. The captions for low cell and voltage appear
// twice, for the lowest and the second lowest cell.
std::array<std::string, 7> captionsOnly(bool columnWise)
{
    const CapLabelCaptions c = capCaptionsOf(columnWise);
    return {c.start, c.end, c.capacity, c.lowCell, c.voltage, c.lowCell, c.voltage};
}

QChartView* newChartView(QWidget* parent)
{
    auto* v = new QChartView(parent);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumSize(240, 180);
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    v->setChart(chart);
    return v;
}

}  // namespace

TCapRecordWindow::TCapRecordWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : QDialog(parent), group_(group), columnWise_(isColumnWiseCapType(group.EquiType)), link_(std::move(link))
{
    setWindowTitle(QString::fromUtf8(kCapTitle));
    setFont(reportFont());
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    // The driver works on the link and the reader on the driver, so they are created in this order
    // and the destructor releases them the other way round.
    driver_ = std::make_unique<ExchangeDriver>(ExchangeOptionsFor(capExchangeWindow(group_.EquiType)), targetOf(group_),
                                               *link_);
    reader_ = std::make_unique<CapReader>(*driver_, group_, capLayoutOf(recordProfileFor(group_), group_.EquiType));
    connect(reader_.get(), &CapReader::progressed, this, [this](const HistoryProgress& p) { showRecordProgress(this, p); });
    connect(reader_.get(), &CapReader::finished, this, [this](CapReader::Result r, int p) { onFinished(r, p); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    PageControlBatCap = new QStackedWidget(this);  // the tabs are hidden: a stack of two pages
    PageControlBatCap->setObjectName("PageControlBatCap");
    for (int p = 0; p < 2; ++p) {
        page[static_cast<std::size_t>(p)] = buildPage(p);
        PageControlBatCap->addWidget(page[static_cast<std::size_t>(p)].sheet);
    }
    lay->addWidget(PageControlBatCap, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnExportExcel = namedButton("导出", "btnExportExcel", this, reportFont());
    btnPrint = namedButton("打印", "btnPrint", this, reportFont());
    btnNextPage = namedButton(kNextPageCaption, "btnNextPage", this, reportFont());
    btnCancel = namedButton("退出", "btnCancel", this, reportFont());
    for (auto* b : {btnExportExcel, btnPrint, btnNextPage, btnCancel}) buttons->addWidget(b);
    lay->addLayout(buttons);
    updateButtons();

    connect(btnExportExcel, &QPushButton::clicked, this, &TCapRecordWindow::btnExportExcelClick);
    connect(btnPrint, &QPushButton::clicked, this, &TCapRecordWindow::btnPrintClick);
    connect(btnNextPage, &QPushButton::clicked, this, &TCapRecordWindow::btnNextPageClick);
    connect(btnCancel, &QPushButton::clicked, this, &TCapRecordWindow::btnCancelClick);
    resize(900, 700);
    // Has to come after resize, because rect() must already have the final size. On a free area of
    // 1920 by 1040 the centre 959, 519 minus 449, 349 puts the window at 510, 170.
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

// The driver is closed first, then the reader goes before the driver it works on. link_ is a
// member and is destroyed only after this body, so it outlasts both.
TCapRecordWindow::~TCapRecordWindow()
{
    FormClose();
    reader_.reset();
    driver_.reset();
}

// Builds page p, 0 or 1; both have the same structure and differ only in their object names. The
// splitter lets the user divide the height between the samples above and the cells and charts
// below.
TCapRecordWindow::Page TCapRecordWindow::buildPage(int p)
{
    Page pg;
    const char* suffix = p == 0 ? "_Fir" : "_Sec";
    pg.sheet = new QWidget;
    pg.sheet->setObjectName(p == 0 ? "tsFirstRecord" : "tsSecondRecord");
    auto* lay = new QVBoxLayout(pg.sheet);
    lay->setContentsMargins(0, 0, 0, 0);
    pg.splitter = new QSplitter(Qt::Vertical, pg.sheet);
    pg.splitter->setChildrenCollapsible(false);
    pg.samples = new HistoryGridView(pg.splitter);
    pg.samples->setObjectName(p == 0 ? "StringGrid1" : "StringGrid3");
    pg.samples->table()->setStyleSheet("QTableWidget { background: #d3d3d3; }");  // light grey

    auto* lower = new QWidget(pg.splitter);
    auto* lowerLay = new QHBoxLayout(lower);
    lowerLay->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget(lower);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    auto* heads = new QGridLayout;
    const auto captions = captionsOnly(columnWise_);
    for (int i = 0; i < 7; ++i) {
        auto* l = namedLabel(QString::fromStdString(captions[static_cast<std::size_t>(i)]),
                             QString::fromLatin1(kLabelNames[i]) + suffix, left);
        pg.labels[static_cast<std::size_t>(i)] = l;
        if (i >= 5) l->hide();  // the second lowest cell is printed, not shown
    }
    // Only the first five labels get a place in the layout. The last two still receive their texts
    // in showPage but stay hidden.
    heads->addWidget(pg.labels[0], 0, 0, 1, 2);
    heads->addWidget(pg.labels[1], 1, 0, 1, 2);
    heads->addWidget(pg.labels[2], 2, 0);
    heads->addWidget(pg.labels[3], 3, 0);
    heads->addWidget(pg.labels[4], 3, 1);
    leftLay->addLayout(heads);
    pg.cells = new HistoryGridView(left);
    pg.cells->setObjectName(p == 0 ? "StringGrid2" : "StringGrid4");
    leftLay->addWidget(pg.cells, 1);
    left->setMinimumWidth(260);
    lowerLay->addWidget(left);
    auto* charts = new QWidget(lower);
    auto* chartLay = new QVBoxLayout(charts);
    chartLay->setContentsMargins(0, 0, 0, 0);
    pg.curve = newChartView(charts);
    pg.curve->setObjectName(p == 0 ? "chtCurve_Fir" : "chtCurve_Sec");
    pg.bars = newChartView(charts);
    pg.bars->setObjectName(p == 0 ? "chtCells_Fir" : "chtCells_Sec");
    chartLay->addWidget(pg.curve, 1);
    chartLay->addWidget(pg.bars, 1);
    lowerLay->addWidget(charts, 1);
    pg.splitter->setSizes({220, 460});
    lay->addWidget(pg.splitter);

    // Without a record the grids show their empty form. The cell list is sized by the group's
    // BatCount, with a negative count taken as 0.
    pg.samples->display(capSampleGrid(nullptr));
    pg.cells->display(capCellGrid(nullptr, 0, std::max(0, group_.BatCount)));
    // Capturing p tells the shared handler which page's grid was clicked.
    connect(pg.samples, &HistoryGridView::rowClicked, this, [this, p](int row) { sampleClick(p, row); });
    return pg;
}

void TCapRecordWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored, and must not start a read. shown_ keeps a later hide and show from starting it
    // again.
    if (!e->spontaneous() && !shown_) FormShow();
}

void TCapRecordWindow::FormShow()
{
    shown_ = true;
    PageControlBatCap->setCurrentIndex(0);
    updateButtons();
    reader_->start();
}

// Results other than PageReady leave pages and buttons as they are. pages_ has to be told before
// showPage and updateButtons, as both ask it for their state; for the first page it also gets the
// number of big records.
void TCapRecordWindow::onFinished(CapReader::Result r, int pageNo)
{
    if (r != CapReader::Result::PageReady) return;
    if (pageNo == 0)
        pages_.firstShown(reader_->walk().bigRecordCount());
    else
        pages_.secondShown();
    showPage(pageNo);
    updateButtons();
}

// Fills the whole page from the record held by the reader and does nothing while there is none.
void TCapRecordWindow::showPage(int p)
{
    const auto& rec = reader_->walk().record(p);
    Page& pg = page[static_cast<std::size_t>(p)];
    if (!rec) return;
    const auto texts = capHeadLabelTexts(rec->head, columnWise_);
    for (std::size_t i = 0; i < 7; ++i) pg.labels[i]->setText(QString::fromStdString(texts[i]));
    pg.samples->display(capSampleGrid(&*rec));
    // Row 0 of the grid is the title row, so sample 0 is selected as row 1.
    pg.samples->selectRow(pages_.selectedSample(p) + 1);
    fillCells(p);
    drawCharts(p);
}

// Shows the cells of the selected sample only. It is separate from showPage so that a click on
// another sample need not redraw the charts, which are drawn from the record as a whole.
void TCapRecordWindow::fillCells(int p)
{
    const auto& rec = reader_->walk().record(p);
    page[static_cast<std::size_t>(p)].cells->display(
        capCellGrid(rec ? &*rec : nullptr, pages_.selectedSample(p), reader_->walk().cells()));
}

void TCapRecordWindow::drawCharts(int p)
{
    const auto& rec = reader_->walk().record(p);
    if (!rec) return;
    Page& pg = page[static_cast<std::size_t>(p)];

    const CapCurve c = capCurveOf(*rec);
    QChart* curve = pg.curve->chart();
    curve->removeAllSeries();
    // removeAxis hands the axis back to the caller, so it is deleted here; otherwise every redraw
    // would leave the old axes behind. axes() returns a list of its own, which makes it possible
    // to remove axes while looping.
    for (auto* a : curve->axes()) curve->removeAxis(a), delete a;
    curve->setTitle(QStringLiteral("放电曲线"));
    auto* v = new QLineSeries;
    v->setName(QStringLiteral("组压(V)"));
    for (auto [x, y] : c.voltage) v->append(x, y);
    auto* i = new QLineSeries;
    i->setName(QStringLiteral("电流(A)"));
    for (auto [x, y] : c.current) i->append(x, y);
    // A series and its axes must belong to the chart before attachAxis can join them. Voltage and
    // current share the minutes axis but scale separately, on the left and on the right.
    curve->addSeries(v);
    curve->addSeries(i);
    auto* minutes = newValueAxis();
    minutes->setTitleText(QStringLiteral("分钟"));
    auto* volts = newValueAxis();
    auto* amps = newValueAxis();
    curve->addAxis(minutes, Qt::AlignBottom);
    curve->addAxis(volts, Qt::AlignLeft);
    curve->addAxis(amps, Qt::AlignRight);
    v->attachAxis(minutes);
    v->attachAxis(volts);
    i->attachAxis(minutes);
    i->attachAxis(amps);
    // Five ticks each, as Qt Charts would place them; the labels ours (a current round zero
    // reads "0.0", never "-0.0").
    setAxisScale(minutes, 0, c.minutes, 0, c.minutes / 4, 0);
    // A quarter of the range as step gives five ticks: from 48 to 56 the step is 2, with labels at
    // 48, 50, 52, 54 and 56.
    setAxisScale(volts, c.voltageMin, c.voltageMax, c.voltageMin, (c.voltageMax - c.voltageMin) / 4, 1);
    setAxisScale(amps, c.currentMin, c.currentMax, c.currentMin, (c.currentMax - c.currentMin) / 4, 1);

    const CapBars b = capBarsOf(*rec);
    QChart* bars = pg.bars->chart();
    bars->removeAllSeries();
    for (auto* a : bars->axes()) bars->removeAxis(a), delete a;
    bars->setTitle(QString::fromStdString(b.title));
    bars->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("电压(V)"));
    QStringList cells;
    // Bars count from 0 but cells from 1, so bar n is labelled n + 1. Each value needs its
    // category, or bars and labels would no longer line up.
    for (std::size_t n = 0; n < b.volts.size(); ++n) {
        *set << b.volts[n];
        cells << QString::number(n + 1);
    }
    auto* series = new QBarSeries;
    series->append(set);
    bars->addSeries(series);
    auto* cellAxis = new QBarCategoryAxis;
    cellAxis->append(cells);
    // Numbers of two digits and more fit under narrow bars only in a small font; hundreds not at all.
    QFont small = cellAxis->labelsFont();
    small.setPixelSize(9);
    cellAxis->setLabelsFont(small);
    // With 60 cells the numbers are still shown, from 61 on they are hidden.
    cellAxis->setLabelsVisible(b.volts.size() <= 60);
    auto* voltAxis = newValueAxis();
    bars->addAxis(cellAxis, Qt::AlignBottom);
    bars->addAxis(voltAxis, Qt::AlignLeft);
    series->attachAxis(cellAxis);
    series->attachAxis(voltAxis);
    // A scratch axis that is never added to the chart: it only works out the rounded range and
    // tick count, which are then passed to the real axis.
    QValueAxis nice;  // Qt's round numbers for the range and its ticks
    nice.setRange(0, b.max);
    nice.applyNiceNumbers();
    // The step is the range divided by the gaps between ticks: 0 to 15 with 4 ticks gives 5. The
    // lower limit of 1 prevents a division by zero with a single tick.
    setAxisScale(voltAxis, nice.min(), nice.max(), nice.min(), (nice.max() - nice.min()) / std::max(1, nice.tickCount() - 1), 1);
}

void TCapRecordWindow::sampleClick(int p, int row)
{
    const auto& rec = reader_->walk().record(p);
    // selectSample takes no page number, so a click counts only if it comes from the page in view.
    if (!rec || p != pages_.shownPage()) return;
    // Row 0 is the title and rows past the last sample hold no data. With 12 samples, rows 1 to 12
    // are accepted and select samples 0 to 11.
    if (row < 1 || row > static_cast<int>(rec->samples.size())) return;
    pages_.selectSample(row - 1);
    fillCells(p);
}

// pages_ decides first what the press means, then the stack follows it. ReadSecond starts a read
// whose result arrives later in onFinished; on a return to the first page the reader is told to go
// back as well. In the remaining case only the view changes.
void TCapRecordWindow::btnNextPageClick()
{
    const CapPages::Press press = pages_.pressNextPage();
    PageControlBatCap->setCurrentIndex(pages_.shownPage());
    if (press == CapPages::Press::ReadSecond) {
        reader_->readSecond();
    } else if (pages_.shownPage() == 0) {
        reader_->backToFirst();
    }
    updateButtons();
}

// Must be called after each change to pages_, since the buttons do not follow it by themselves.
// Export is enabled under the same condition as printing.
void TCapRecordWindow::updateButtons()
{
    btnNextPage->setText(QString::fromStdString(pages_.nextPageCaption()));
    btnNextPage->setEnabled(pages_.nextPageEnabled());
    btnPrint->setEnabled(pages_.printEnabled());
    btnExportExcel->setEnabled(pages_.printEnabled());
}

// Collects the page in view with its selected sample. Without a record, labels, row and table stay
// empty. The label texts come from the function that showPage uses, so paper and screen agree, and
// they include the two hidden labels.
RecordReportInput TCapRecordWindow::reportInput() const
{
    RecordReportInput in;
    in.window = RecordWindow::Cap;
    in.columnWise = columnWise_;
    in.tsName = group_.TS_Name;
    in.groupName = group_.BatGroupName;
    const int p = pages_.shownPage();
    if (const auto& rec = reader_->walk().record(p)) {
        in.labels = capHeadLabelTexts(rec->head, columnWise_);
        in.row = capReportRow(*rec, pages_.selectedSample(p));
        in.table = capReportTable(*rec, pages_.selectedSample(p));
    }
    return in;
}

void TCapRecordWindow::btnPrintClick() { printRecords(reportInput(), this); }
void TCapRecordWindow::btnExportExcelClick() { exportRecords(reportInput(), this); }

void TCapRecordWindow::btnCancelClick()
{
    FormClose();
    accept();
}

// QDialog calls this for the Escape key, so that way out also closes the driver.
void TCapRecordWindow::reject()
{
    FormClose();
    QDialog::reject();
}

void TCapRecordWindow::closeEvent(QCloseEvent* e)
{
    FormClose();
    QDialog::closeEvent(e);
}

// Runs its work once, however often it is called. One closing can reach it several times:
// closeEvent calls it, QDialog::closeEvent then calls reject, which calls it again, and the
// destructor calls it last. It also hides the shared progress window, which would otherwise stay
// visible after a read is cut short.
void TCapRecordWindow::FormClose()
{
    if (closed_) return;
    closed_ = true;
    if (driver_) driver_->close();
    frmProgressbar().hide();
}

TfrmBatCapRecord::TfrmBatCapRecord(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TCapRecordWindow(group, std::move(link), parent)
{
}

// Adds nothing to the base window here; the column-wise labels follow from columnWise_, which the
// base sets from the group's EquiType.
TfrmBatCapRecordVtl::TfrmBatCapRecordVtl(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                         QWidget* parent)
    : TCapRecordWindow(group, std::move(link), parent)
{
}

// Uses the same test on EquiType as the base constructor does for columnWise_, so the class
// created and the label set match. The caller owns the window returned, even when a parent is
// given.
std::unique_ptr<TCapRecordWindow> makeCapRecordWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                                      QWidget* parent)
{
    if (isColumnWiseCapType(group.EquiType))
        return std::make_unique<TfrmBatCapRecordVtl>(group, std::move(link), parent);
    return std::make_unique<TfrmBatCapRecord>(group, std::move(link), parent);
}

}  // namespace bm
