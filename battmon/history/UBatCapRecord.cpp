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

constexpr const char* kLabelNames[7] = {"lblStartDate", "lblEndDate", "lblCap", "lblMinBatID1",
                                        "lblVol1",      "lblMinBatID2", "lblVol2"};

std::array<std::string, 7> CaptionsOnly(bool columnWise)
{
    const CapLabelCaptions c = CapCaptionsOf(columnWise);
    return {c.start, c.end, c.capacity, c.lowCell, c.voltage, c.lowCell, c.voltage};
}

QChartView* NewChartView(QWidget* parent)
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
    : QDialog(parent), group_(group), columnWise_(IsColumnWiseCapType(group.EquiType)), link_(std::move(link))
{
    setWindowTitle(QString::fromUtf8(kCapTitle));
    setFont(reportFont());
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    driver_ = std::make_unique<ExchangeDriver>(ExchangeOptionsFor(CapExchangeWindow(group_.EquiType)), TargetOf(group_),
                                               *link_);
    reader_ = std::make_unique<CapReader>(*driver_, group_, CapLayoutOf(RecordProfileFor(group_), group_.EquiType));
    connect(reader_.get(), &CapReader::progressed, this, [this](const HistoryProgress& p) { ShowRecordProgress(this, p); });
    connect(reader_.get(), &CapReader::finished, this, [this](CapReader::Result r, int p) { OnFinished(r, p); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    PageControlBatCap = new QStackedWidget(this);  // the tabs are hidden: a stack of two pages
    PageControlBatCap->setObjectName("PageControlBatCap");
    for (int p = 0; p < 2; ++p) {
        page[static_cast<std::size_t>(p)] = BuildPage(p);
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
    UpdateButtons();

    connect(btnExportExcel, &QPushButton::clicked, this, &TCapRecordWindow::btnExportExcelClick);
    connect(btnPrint, &QPushButton::clicked, this, &TCapRecordWindow::btnPrintClick);
    connect(btnNextPage, &QPushButton::clicked, this, &TCapRecordWindow::btnNextPageClick);
    connect(btnCancel, &QPushButton::clicked, this, &TCapRecordWindow::btnCancelClick);
    resize(900, 700);
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TCapRecordWindow::~TCapRecordWindow()
{
    FormClose();
    reader_.reset();
    driver_.reset();
}

TCapRecordWindow::Page TCapRecordWindow::BuildPage(int p)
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
    const auto captions = CaptionsOnly(columnWise_);
    for (int i = 0; i < 7; ++i) {
        auto* l = namedLabel(QString::fromStdString(captions[static_cast<std::size_t>(i)]),
                             QString::fromLatin1(kLabelNames[i]) + suffix, left);
        pg.labels[static_cast<std::size_t>(i)] = l;
        if (i >= 5) l->hide();  // the second lowest cell is printed, not shown
    }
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
    pg.curve = NewChartView(charts);
    pg.curve->setObjectName(p == 0 ? "chtCurve_Fir" : "chtCurve_Sec");
    pg.bars = NewChartView(charts);
    pg.bars->setObjectName(p == 0 ? "chtCells_Fir" : "chtCells_Sec");
    chartLay->addWidget(pg.curve, 1);
    chartLay->addWidget(pg.bars, 1);
    lowerLay->addWidget(charts, 1);
    pg.splitter->setSizes({220, 460});
    lay->addWidget(pg.splitter);

    pg.samples->display(CapSampleGrid(nullptr));
    pg.cells->display(CapCellGrid(nullptr, 0, std::max(0, group_.BatCount)));
    connect(pg.samples, &HistoryGridView::rowClicked, this, [this, p](int row) { SampleClick(p, row); });
    return pg;
}

void TCapRecordWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous() && !shown_) FormShow();
}

void TCapRecordWindow::FormShow()
{
    shown_ = true;
    PageControlBatCap->setCurrentIndex(0);
    UpdateButtons();
    reader_->start();
}

void TCapRecordWindow::OnFinished(CapReader::Result r, int pageNo)
{
    if (r != CapReader::Result::PageReady) return;
    if (pageNo == 0)
        pages_.firstShown(reader_->walk().bigRecordCount());
    else
        pages_.secondShown();
    ShowPage(pageNo);
    UpdateButtons();
}

void TCapRecordWindow::ShowPage(int p)
{
    const auto& rec = reader_->walk().record(p);
    Page& pg = page[static_cast<std::size_t>(p)];
    if (!rec) return;
    const auto texts = CapHeadLabelTexts(rec->head, columnWise_);
    for (std::size_t i = 0; i < 7; ++i) pg.labels[i]->setText(QString::fromStdString(texts[i]));
    pg.samples->display(CapSampleGrid(&*rec));
    pg.samples->selectRow(pages_.selectedSample(p) + 1);
    FillCells(p);
    DrawCharts(p);
}

void TCapRecordWindow::FillCells(int p)
{
    const auto& rec = reader_->walk().record(p);
    page[static_cast<std::size_t>(p)].cells->display(
        CapCellGrid(rec ? &*rec : nullptr, pages_.selectedSample(p), reader_->walk().cells()));
}

void TCapRecordWindow::DrawCharts(int p)
{
    const auto& rec = reader_->walk().record(p);
    if (!rec) return;
    Page& pg = page[static_cast<std::size_t>(p)];

    const CapCurve c = CapCurveOf(*rec);
    QChart* curve = pg.curve->chart();
    curve->removeAllSeries();
    for (auto* a : curve->axes()) curve->removeAxis(a), delete a;
    curve->setTitle(QStringLiteral("放电曲线"));
    auto* v = new QLineSeries;
    v->setName(QStringLiteral("组压(V)"));
    for (auto [x, y] : c.voltage) v->append(x, y);
    auto* i = new QLineSeries;
    i->setName(QStringLiteral("电流(A)"));
    for (auto [x, y] : c.current) i->append(x, y);
    curve->addSeries(v);
    curve->addSeries(i);
    auto* minutes = NewValueAxis();
    minutes->setTitleText(QStringLiteral("分钟"));
    auto* volts = NewValueAxis();
    auto* amps = NewValueAxis();
    curve->addAxis(minutes, Qt::AlignBottom);
    curve->addAxis(volts, Qt::AlignLeft);
    curve->addAxis(amps, Qt::AlignRight);
    v->attachAxis(minutes);
    v->attachAxis(volts);
    i->attachAxis(minutes);
    i->attachAxis(amps);
    // Five ticks each, as Qt Charts would place them; the labels ours (a current round zero
    // reads "0.0", never "-0.0").
    SetAxisScale(minutes, 0, c.minutes, 0, c.minutes / 4, 0);
    SetAxisScale(volts, c.voltageMin, c.voltageMax, c.voltageMin, (c.voltageMax - c.voltageMin) / 4, 1);
    SetAxisScale(amps, c.currentMin, c.currentMax, c.currentMin, (c.currentMax - c.currentMin) / 4, 1);

    const CapBars b = CapBarsOf(*rec);
    QChart* bars = pg.bars->chart();
    bars->removeAllSeries();
    for (auto* a : bars->axes()) bars->removeAxis(a), delete a;
    bars->setTitle(QString::fromStdString(b.title));
    bars->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("电压(V)"));
    QStringList cells;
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
    cellAxis->setLabelsVisible(b.volts.size() <= 60);
    auto* voltAxis = NewValueAxis();
    bars->addAxis(cellAxis, Qt::AlignBottom);
    bars->addAxis(voltAxis, Qt::AlignLeft);
    series->attachAxis(cellAxis);
    series->attachAxis(voltAxis);
    QValueAxis nice;  // Qt's round numbers for the range and its ticks
    nice.setRange(0, b.max);
    nice.applyNiceNumbers();
    SetAxisScale(voltAxis, nice.min(), nice.max(), nice.min(), (nice.max() - nice.min()) / std::max(1, nice.tickCount() - 1), 1);
}

void TCapRecordWindow::SampleClick(int p, int row)
{
    const auto& rec = reader_->walk().record(p);
    if (!rec || p != pages_.shownPage()) return;
    if (row < 1 || row > static_cast<int>(rec->samples.size())) return;
    pages_.selectSample(row - 1);
    FillCells(p);
}

void TCapRecordWindow::btnNextPageClick()
{
    const CapPages::Press press = pages_.pressNextPage();
    PageControlBatCap->setCurrentIndex(pages_.shownPage());
    if (press == CapPages::Press::ReadSecond) {
        reader_->readSecond();
    } else if (pages_.shownPage() == 0) {
        reader_->backToFirst();
    }
    UpdateButtons();
}

void TCapRecordWindow::UpdateButtons()
{
    btnNextPage->setText(QString::fromStdString(pages_.nextPageCaption()));
    btnNextPage->setEnabled(pages_.nextPageEnabled());
    btnPrint->setEnabled(pages_.printEnabled());
    btnExportExcel->setEnabled(pages_.printEnabled());
}

RecordReportInput TCapRecordWindow::ReportInput() const
{
    RecordReportInput in;
    in.window = RecordWindow::Cap;
    in.columnWise = columnWise_;
    in.tsName = group_.TS_Name;
    in.groupName = group_.BatGroupName;
    const int p = pages_.shownPage();
    if (const auto& rec = reader_->walk().record(p)) {
        in.labels = CapHeadLabelTexts(rec->head, columnWise_);
        in.row = CapReportRow(*rec, pages_.selectedSample(p));
        in.table = CapReportTable(*rec, pages_.selectedSample(p));
    }
    return in;
}

void TCapRecordWindow::btnPrintClick() { PrintRecords(ReportInput(), this); }
void TCapRecordWindow::btnExportExcelClick() { ExportRecords(ReportInput(), this); }

void TCapRecordWindow::btnCancelClick()
{
    FormClose();
    accept();
}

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

TfrmBatCapRecordVtl::TfrmBatCapRecordVtl(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                         QWidget* parent)
    : TCapRecordWindow(group, std::move(link), parent)
{
}

std::unique_ptr<TCapRecordWindow> MakeCapRecordWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                                      QWidget* parent)
{
    if (IsColumnWiseCapType(group.EquiType))
        return std::make_unique<TfrmBatCapRecordVtl>(group, std::move(link), parent);
    return std::make_unique<TfrmBatCapRecord>(group, std::move(link), parent);
}

}  // namespace bm
