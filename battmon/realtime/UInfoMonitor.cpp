/*
 * Runs the window that reads one battery group and shows it as grids, charts, a printed report and
 * a worksheet. The reader works through a chain of requests over the driver and link, and each
 * chain event redraws the part whose data has arrived; the last one enables the buttons and starts
 * the chart timer. Everything drawn or exported comes from reading(), which is either the chain's
 * own reading or a finished one handed to present(). A window reads once when first shown and
 * again on refresh, and FormClose ends the exchange however the window is left.
 */
#include "realtime/UInfoMonitor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/UProgress.h"
#include "platform/UiKit.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/ExchangeOptions.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"
#include "realtime/MonitorChartViews.h"
#include "realtime/MonitorGridView.h"
#include "realtime/MonitorReport.h"
#include "realtime/RealtimeReader.h"
#include "realtime/RealtimeText.h"
#include "report/ReportOutput.h"

namespace bm {

namespace {

QString qText(const std::string& s) { return QString::fromStdString(s); }

// Adds a read-only field at slot col, three to a row, each slot taking a label column and an edit
// column: slot 4 goes to row 1, columns 2 and 3.
QLineEdit* Field(QGridLayout* lay, QWidget* parent, int col, const char* label, const char* name)
{
    auto* l = new QLabel(QString::fromUtf8(label), parent);
    l->setFont(reportFont(true));
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFont(reportFont());
    e->setMinimumWidth(150);
    lay->addWidget(l, col / 3, (col % 3) * 2);
    lay->addWidget(e, col / 3, (col % 3) * 2 + 1);
    return e;
}

// A page holding one widget that fills it.
QWidget* Page(QWidget* content, const char* name)
{
    // Created without a parent; the tab widget or stack it is added to takes ownership, and the
    // layout makes the content a child of the page.
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* lay = new QHBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(content);
    return page;
}

// The read-out label keeps only its caption ("组压:") when the mouse leaves the points.
std::string captionOf(const QString& text)
{
    // Labels may carry an ASCII or a full-width colon, and the earlier one ends the caption:
    // "组压:53.5" becomes "组压:". Without any colon the whole text is kept.
    qsizetype i = text.indexOf(QLatin1Char(':'));
    const qsizetype wide = text.indexOf(QChar(0xFF1A));
    if (i < 0 || (wide >= 0 && wide < i)) i = wide;
    return (i < 0 ? text : text.left(i + 1)).toStdString();
}

}  // namespace

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent)
{
    setFont(reportFont(true));
    setFlat(true);
    // The top margin makes the room in which the title is drawn, since the frame itself is
    // switched off.
    setStyleSheet("QGroupBox { border: none; margin-top: 18px; }"
                  "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; top: 0px; }");
}


TfrmInfoMonitor::TfrmInfoMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : QDialog(parent), group_(group), link_(std::move(link))
{
    setObjectName("frmInfoMonitor");
    setWindowTitle(QStringLiteral("实时数据查询"));
    setFont(reportFont());
    // FormCreate: the counts, then the grids sized by them.
    counts_ = realtimeCountsFor(group_.EquiType, group_.BatCount, group_.TieBarRSTCount, group_.BatTemperatureCount,
                                group_.RCapCount, profile());
    // A caller may pass in its own link; otherwise the window makes a Qt one. From here each
    // object is built on the ones before it: driver on link, chain on the counts, reader on driver
    // and chain.
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    driver_ = std::make_unique<ExchangeDriver>(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), targetOf(group_), *link_);
    chain_ = std::make_unique<RealtimeChain>(profile(), group_.EquiType, counts_);
    reader_ = std::make_unique<RealtimeReader>(*driver_, *chain_);
    // Connected before any reading can start, so no event of the first reading is missed.
    connect(reader_.get(), &RealtimeReader::chainEvent, this, [this](ChainEvent e) { onChainEvent(e); });
    connect(reader_.get(), &RealtimeReader::progressed, this,
            [this](const ConversationProgress& p) { showReadProgress(this, p.total, p.done, p.visible); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    buildHeader();
    lay->addWidget(FlatPanel2);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    buildGrids(split);
    split->addWidget(buildChartPanel());
    // Starting heights of the group row, the cell pages and the charts; the user can drag them but
    // not collapse a part to nothing.
    split->setSizes({112 + 24, 260, 251});
    lay->addWidget(split, 1);

    // Used as a one-shot delay: its slot stops it, and onReadingComplete starts it again.
    tmrDisplayChart = new QTimer(this);
    tmrDisplayChart->setInterval(100);
    connect(tmrDisplayChart, &QTimer::timeout, this, &TfrmInfoMonitor::tmrDisplayChartTimer);

    // Draws the still empty grids, so the window has its layout before data arrives. This needs
    // chain_, because reading() falls back to it.
    applyPageVisibility();
    showGroupGrid();
    showCellGrid();
    showTemperatureGrid();
    showCapacityGrid();
    resize(1139, 676);
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TfrmInfoMonitor::~TfrmInfoMonitor()
{
    // Closes the exchange first, then drops the reader before the driver it was built on. The link
    // is a member and goes only after both.
    FormClose();
    reader_.reset();
    driver_.reset();
}

void TfrmInfoMonitor::buildHeader()
{
    FlatPanel2 = new QWidget(this);
    FlatPanel2->setObjectName("FlatPanel2");
    FlatPanel2->setFixedHeight(105);
    auto* v = new QVBoxLayout(FlatPanel2);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(2);
    titleLabel = namedLabel(QStringLiteral("实时数据查询"), "Panel1", FlatPanel2);
    titleLabel->setFont(reportFont(true, 29));
    v->addWidget(titleLabel);
    // The header has a fixed height, so its fields and buttons sit in a scroll area that keeps
    // them reachable when the window is narrow.
    auto* scroll = new QScrollArea(FlatPanel2);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget(scroll);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(2);
    edtTS_Name = Field(fields, box, 0, "查看站点名称", "edtTS_Name");
    edtBatGroup_Name = Field(fields, box, 1, "电池组名称", "edtBatGroup_Name");
    edtBat_Count = Field(fields, box, 2, "电池节数", "edtBat_Count");
    edtVOLUpdateTime = Field(fields, box, 3, "电压更新时间", "edtVOLUpdateTime");
    edtRSTUpdateTime = Field(fields, box, 4, "内阻更新时间", "edtRSTUpdateTime");
    auto* typeLabel = new QLabel(QStringLiteral("设备类型"), box);
    typeLabel->setFont(reportFont(true));
    cbEquiType = new QComboBox(box);
    cbEquiType->setObjectName("cbEquiType");
    // The type number is stored as item data, which fillHeader searches for; the order of the rows
    // does not matter.
    for (const EquipmentTraits& t : equipmentTraitRows()) cbEquiType->addItem(qText(t.name), t.type);
    // The box only displays the group's type and cannot be used to change it.
    cbEquiType->setEnabled(false);
    cbEquiType->setMinimumWidth(150);
    // Slot 5 of the field grid, the free place after the five fields.
    fields->addWidget(typeLabel, 1, 4);
    fields->addWidget(cbEquiType, 1, 5);
    row->addLayout(fields, 1);
    btnExportExcel = namedButton("导出", "btnExportExcel", box, reportFont());
    btnPrint = namedButton("打印", "btnPrint", box, reportFont());
    btnRefresh = namedButton("刷新", "btnRefresh", box, reportFont());
    btnCancel = namedButton("退出", "btnCancel", box, reportFont());
    for (auto* b : {btnExportExcel, btnPrint, btnRefresh, btnCancel}) row->addWidget(b);
    scroll->setWidget(box);
    v->addWidget(scroll, 1);
    connect(btnExportExcel, &QPushButton::clicked, this, &TfrmInfoMonitor::btnExportExcelClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmInfoMonitor::btnPrintClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmInfoMonitor::btnRefreshClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmInfoMonitor::btnCancelClick);
}

void TfrmInfoMonitor::buildGrids(QWidget* host)
{
    // The host must be a splitter, as the cast is not checked; the constructor passes one.
    auto* split = static_cast<QSplitter*>(host);
    auto grid = [](const char* name) {
        auto* g = new MonitorGridView;
        g->setObjectName(name);
        g->setFont(reportFont(true));
        return g;
    };
    groupBox = new TGroupBox(QStringLiteral("整组电池测量量"), split);
    groupBox->setObjectName("GroupBox1");
    sgGroupmeasure = grid("sgGroupmeasure");
    sgGroupmeasure->setMinimumHeight(60);
    (new QVBoxLayout(groupBox))->addWidget(sgGroupmeasure);
    split->addWidget(groupBox);

    cellBox = new TGroupBox(QStringLiteral("单体电池数据"), split);
    cellBox->setObjectName("GroupBox3");
    pgcCells = new QTabWidget(cellBox);
    pgcCells->setObjectName("pgcCells");
    pgcCells->setDocumentMode(true);
    sgSingleData = grid("sgSingleData");
    sgTiebarRst_Tem = grid("sgTiebarRst_Tem");
    sgRCap = grid("sgRCap");
    // The pages are kept as members because later code finds tabs by page and not by index.
    tsVol_Rst = Page(sgSingleData, "tsVol_Rst");
    tsTmpr_InterCell = Page(sgTiebarRst_Tem, "tsTmpr_InterCell");
    tsRCap = Page(sgRCap, "tsRCap");
    pgcCells->addTab(tsVol_Rst, QStringLiteral("电压_内阻"));
    pgcCells->addTab(tsTmpr_InterCell, QStringLiteral("温度_连接条"));
    pgcCells->addTab(tsRCap, QStringLiteral("剩余容量"));
    (new QVBoxLayout(cellBox))->addWidget(pgcCells);
    split->addWidget(cellBox);
}

QWidget* TfrmInfoMonitor::buildChartPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("pnlChart");
    panel->setMinimumHeight(120);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);
    auto* strip = new QHBoxLayout;
    lblCurrentBatID = namedLabel(QStringLiteral("时间:"), "lblCurrentBatID", panel);
    lblCurrentBatID->setMinimumWidth(180);
    lblCurrentValue = namedLabel(QStringLiteral("组压："), "lblCurrentValue", panel);
    lblCurrentValue->setMinimumWidth(180);
    pnlLegend = new QWidget(panel);
    pnlLegend->setObjectName("pnlLegend");
    auto* legend = new QHBoxLayout(pnlLegend);
    legend->setContentsMargins(0, 0, 0, 0);
    for (auto [colour, text] : {std::pair{"#0000ff", "组压"}, std::pair{"#800080", "电流"}}) {
        auto* bar = new QLabel(pnlLegend);
        bar->setFixedSize(24, 6);
        bar->setStyleSheet(QString("background: %1;").arg(colour));
        legend->addWidget(bar);
        legend->addWidget(new QLabel(QString::fromUtf8(text), pnlLegend));
    }
    btnGroupVOLCur = namedButton("组压电流曲线", "btnGroupVOLCur", panel, reportFont());
    btnSingleVolCht = namedButton("单体电压柱图", "btnSingleVolCht", panel, reportFont());
    btnSingleRSTCht = namedButton("单体内阻柱图", "btnSingleRSTCht", panel, reportFont());
    strip->addWidget(lblCurrentBatID);
    strip->addWidget(lblCurrentValue);
    strip->addWidget(pnlLegend);
    strip->addStretch(1);
    for (auto* b : {btnGroupVOLCur, btnSingleVolCht, btnSingleRSTCht}) strip->addWidget(b);
    v->addLayout(strip);

    pgcSingleDataCht = new QStackedWidget(panel);
    pgcSingleDataCht->setObjectName("pgcSingleDataCht");
    chtGVC = new TrendChartView;
    chtGVC->setObjectName("chtGVC");
    chtSingleVOL = new BarChartView(true, 2);
    chtSingleVOL->setObjectName("chtSingleVOL");
    chtSingleRST = new BarChartView(false, 0);
    chtSingleRST->setObjectName("chtSingleRST");
    tsGroupVolCurrentCht = Page(chtGVC, "tsGroupVolCurrentCht");
    tsSingleVolCht = Page(chtSingleVOL, "tsSingleVolCht");
    tsSingleRSTCht = Page(chtSingleRST, "tsSingleRSTCht");
    for (auto* p : {tsGroupVolCurrentCht, tsSingleVolCht, tsSingleRSTCht}) pgcSingleDataCht->addWidget(p);
    // Starts on the voltage bars with the legend hidden, since its two colours belong to the trend
    // chart only.
    pgcSingleDataCht->setCurrentWidget(tsSingleVolCht);
    pnlLegend->hide();
    v->addWidget(pgcSingleDataCht, 1);

    connect(btnGroupVOLCur, &QPushButton::clicked, this, &TfrmInfoMonitor::btnGroupVOLCurClick);
    connect(btnSingleVolCht, &QPushButton::clicked, this, &TfrmInfoMonitor::btnSingleVolChtClick);
    connect(btnSingleRSTCht, &QPushButton::clicked, this, &TfrmInfoMonitor::btnSingleRSTChtClick);
    connect(chtGVC, &MonitorChartView::mouseMoved, this, &TfrmInfoMonitor::chtGVCMouseMove);
    connect(chtSingleVOL, &MonitorChartView::mouseMoved, this, &TfrmInfoMonitor::chtSingleVOLMouseMove);
    connect(chtSingleRST, &MonitorChartView::mouseMoved, this, &TfrmInfoMonitor::chtSingleRSTMouseMove);
    return panel;
}

// A presented reading takes precedence until startReading drops it. Painting, printing and
// exporting all go through here, so they agree on the same data.
const RealtimeReading& TfrmInfoMonitor::reading() const { return presented_ ? *presented_ : chain_->reading(); }

// Pages are hidden for good: the counts do not change while the window lives.
void TfrmInfoMonitor::applyPageVisibility()
{
    // Whether a page exists follows from the type and the counts of temperature, tie-bar and
    // capacity points. The voltage page is never hidden, so it can be selected safely as the
    // current one.
    pages_ = pagesFor(group_.EquiType, counts_.T, counts_.I, counts_.C);
    pgcCells->setTabVisible(pgcCells->indexOf(tsRCap), pages_.capacities);
    pgcCells->setTabVisible(pgcCells->indexOf(tsTmpr_InterCell), pages_.temperatures);
    pgcCells->setCurrentWidget(tsVol_Rst);
}

int TfrmInfoMonitor::titleWidth(const std::string& text) const
{
    // Measured in the bold report font, the one buildGrids gives the grids, so that the widths fit
    // what is drawn.
    return QFontMetrics(reportFont(true)).horizontalAdvance(qText(text));
}

void TfrmInfoMonitor::showGroupGrid()
{
    sgGroupmeasure->display(groupGrid(reading(), painting_.group, [this](const std::string& t) { return titleWidth(t); }));
}

void TfrmInfoMonitor::showCellGrid() { sgSingleData->display(cellGrid(reading(), painting_.cells)); }

void TfrmInfoMonitor::showTemperatureGrid()
{
    sgTiebarRst_Tem->display(
        temperatureGrid(reading(), painting_.temperatures, [this](const std::string& t) { return titleWidth(t); }));
}

void TfrmInfoMonitor::showCapacityGrid() { sgRCap->display(capacityGrid(reading(), painting_.capacities)); }

void TfrmInfoMonitor::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, as on restoring a minimized window, and
    // must not start a reading. A disabled refresh button likewise means one is under way.
    if (!e->spontaneous() && ReadOnShow && !reader_->running() && btnRefresh->isEnabled()) FormShow();
}

void TfrmInfoMonitor::FormShow()
{
    ReadOnShow = false;  // once: a later show (maximizing) reads nothing
    startReading();
}

void TfrmInfoMonitor::fillHeader()
{
    edtTS_Name->setText(qText(group_.TS_Name));
    edtBatGroup_Name->setText(qText(group_.BatGroupName));
    // Shows the count worked out for the reading, which the profile may cap below the group's own
    // BatCount.
    edtBat_Count->setText(QString::number(counts_.N));
    // An unknown type makes findData return -1, which leaves the box without a selection.
    cbEquiType->setCurrentIndex(cbEquiType->findData(static_cast<int>(group_.EquiType)));
}

void TfrmInfoMonitor::startReading()
{
    // All three stay disabled until onReadingComplete, so nothing is printed or exported from a
    // half-filled reading and no second one is started from the button.
    btnPrint->setEnabled(false);
    btnExportExcel->setEnabled(false);
    btnRefresh->setEnabled(false);
    fillHeader();
    // Without this reading() would go on returning the presented data and hide what the chain
    // reads. The timer is stopped so that a pending chart update does not draw a reading in
    // progress.
    presented_.reset();
    tmrDisplayChart->stop();
    // Types with temperature points but no capacity page show the temperature page while it fills;
    // TmprTieBarComplete switches back to the voltages.
    if (!pages_.capacities && pages_.temperatures) pgcCells->setCurrentWidget(tsTmpr_InterCell);
    reader_->start();
    showTemperatureGrid();
    showCapacityGrid();
}

void TfrmInfoMonitor::present(const RealtimeReading& r)
{
    tmrDisplayChart->stop();
    fillHeader();
    // Keeps a copy, so the caller's reading need not outlive the call. It has to be set before the
    // events below, whose handlers fetch their data through reading().
    presented_ = r;
    static constexpr ChainEvent kAll[] = {
        ChainEvent::VoltageTimeKnown, ChainEvent::ResistanceTimeKnown, ChainEvent::GroupRowComplete,
        ChainEvent::CapacitiesDone,   ChainEvent::CapacityBitmapReady, ChainEvent::TemperaturesDone,
        ChainEvent::TieBarsDone,      ChainEvent::TmprTieBarComplete,  ChainEvent::VoltagesDone,
        ChainEvent::ResistancesDone,  ChainEvent::ReadingComplete,
    };
    // Replays the events of a reading without the device, which leaves the window in the state a
    // real one would. ReadingComplete must come last, since it enables the buttons and starts the
    // chart timer.
    for (ChainEvent e : kAll) onChainEvent(e);
}

void TfrmInfoMonitor::onChainEvent(ChainEvent e)
{
    // List events only redraw their grid. Completion events first set the painting_ flag that is
    // passed to the grid builder, then fall through to the same redraw.
    switch (e) {
    case ChainEvent::VoltageTimeKnown: edtVOLUpdateTime->setText(qText(voltageTimeText(reading()))); break;
    case ChainEvent::ResistanceTimeKnown: edtRSTUpdateTime->setText(qText(resistanceTimeText(reading()))); break;
    case ChainEvent::GroupRowComplete:
        painting_.group = true;
        showGroupGrid();
        break;
    case ChainEvent::CapacityBitmapReady: painting_.capacities = true; [[fallthrough]];
    case ChainEvent::CapacitiesDone: showCapacityGrid(); break;
    // Needs both temperatures and tie-bars, while the two cases it falls into redraw after either
    // list alone.
    case ChainEvent::TmprTieBarComplete:
        painting_.temperatures = true;
        pgcCells->setCurrentWidget(tsVol_Rst);
        [[fallthrough]];
    case ChainEvent::TemperaturesDone:
    case ChainEvent::TieBarsDone: showTemperatureGrid(); break;
    case ChainEvent::VoltagesDone:
    case ChainEvent::ResistancesDone: showCellGrid(); break;
    case ChainEvent::ReadingComplete: onReadingComplete(); break;
    }
}

void TfrmInfoMonitor::onReadingComplete()
{
    // The cell grid is redrawn once more because VoltagesDone and ResistancesDone drew it before
    // this flag was set.
    painting_.cells = true;
    showCellGrid();
    // The charts follow 100 ms later, after the grids and the maximizing below, so they are not
    // drawn inside this handler.
    tmrDisplayChart->start();
    btnPrint->setEnabled(true);
    btnExportExcel->setEnabled(true);
    btnRefresh->setEnabled(true);
    frmProgressbar().hide();
    // showMaximized would also show a hidden window, so one filled through present() before being
    // shown stays hidden.
    if (isVisible()) showMaximized();
}

void TfrmInfoMonitor::tmrDisplayChartTimer()
{
    // A QTimer repeats by default; stopping it here makes one start draw the charts once.
    tmrDisplayChart->stop();
    const RealtimeReading& r = reading();
    // No trend chart comes back for some readings, and the view is then left as it is.
    if (auto trend = groupTrendChart(r)) chtGVC->draw(*trend);
    // Half the primary screen, so 960 on one 1920 wide, or 640 when there is no screen. It caps
    // bar charts that do not fill the page, while QWIDGETSIZE_MAX lifts the cap again for those
    // that do.
    const int half = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() / 2 : 640;
    auto place = [half](BarChartView* view, const BarChart& c) {
        view->setMaximumWidth(c.fillsPage ? QWIDGETSIZE_MAX : half);
        view->draw(c);
    };
    place(chtSingleVOL, cellVoltageChart(r));
    place(chtSingleRST, cellResistanceChart(r));
}

void TfrmInfoMonitor::showChartPage(QWidget* page, bool legend, const char* id, const char* value)
{
    // All three charts share the two labels and the legend, so a page switch must reset them or
    // the previous chart's read-out would stay.
    pnlLegend->setVisible(legend);
    lblCurrentBatID->setText(QString::fromUtf8(id));
    lblCurrentValue->setText(QString::fromUtf8(value));
    pgcSingleDataCht->setCurrentWidget(page);
}

void TfrmInfoMonitor::btnGroupVOLCurClick() { showChartPage(tsGroupVolCurrentCht, true, "时间:", "组压:"); }
void TfrmInfoMonitor::btnSingleVolChtClick() { showChartPage(tsSingleVolCht, false, "电池编号:", "电压:"); }
void TfrmInfoMonitor::btnSingleRSTChtClick() { showChartPage(tsSingleRSTCht, false, "电池编号:", "内阻:"); }

void TfrmInfoMonitor::chtGVCMouseMove(QPointF pos)
{
    // Off the points there are no values to show, so the current label is cut back to its caption
    // and passed along, which keeps the caption and drops the old number.
    const auto hit = chtGVC->pointAt(pos);
    const ReadOut out = hit ? trendReadOut(hit->first, hit->second.x(), hit->second.y(), {})
                            : trendReadOut(std::nullopt, 0, 0, captionOf(lblCurrentValue->text()));
    lblCurrentBatID->setText(qText(out.id));
    lblCurrentValue->setText(qText(out.value));
}

void TfrmInfoMonitor::chtSingleVOLMouseMove(QPointF pos)
{
    // The view finds the bar and the read-out function words it; the result replaces the full text
    // of both labels, caption included.
    const ReadOut out = voltageBarReadOut(chtSingleVOL->barAt(pos));
    lblCurrentBatID->setText(qText(out.id));
    lblCurrentValue->setText(qText(out.value));
}

void TfrmInfoMonitor::chtSingleRSTMouseMove(QPointF pos)
{
    const ReadOut out = resistanceBarReadOut(chtSingleRST->barAt(pos));
    lblCurrentBatID->setText(qText(out.id));
    lblCurrentValue->setText(qText(out.value));
}

void TfrmInfoMonitor::btnRefreshClick()
{
    // The reading that follows always comes from the device, even if the window was showing a
    // presented one.
    btnRefresh->setEnabled(false);
    startReading();
}

report::RealtimeReportInput TfrmInfoMonitor::reportInput() const
{
    // Any page other than the voltage page, the capacity page included, is reported as
    // temperatures and tie-bars.
    const auto page = pgcCells->currentWidget() == tsVol_Rst ? report::CellPage::VoltageResistance
                                                              : report::CellPage::TemperatureTieBar;
    return monitorReportInput(reading(), group_.TS_Name, group_.BatGroupName, page);
}

void TfrmInfoMonitor::btnPrintClick()
{
    // The input is a temporary that lives to the end of this statement. That is long enough for
    // the report's variables, which refer to its points while rendering.
    report::reportOutput().preview(report::prepareRealtimeReport(reportInput()), this);
}

void TfrmInfoMonitor::btnExportExcelClick()
{
    // Built from the same input as the print, so the sheet also follows the cell page selected at
    // the moment of the click.
    report::reportOutput().exportSheet(report::realtimeSheet(reportInput()), this);
}

void TfrmInfoMonitor::btnCancelClick()
{
    // Ends the exchange before the dialog reports its result, so the link is idle when the caller
    // goes on.
    FormClose();
    accept();
}

void TfrmInfoMonitor::reject()
{
    // Escape arrives here without a click on the exit button, so the exchange must be closed on
    // this path too.
    FormClose();
    QDialog::reject();
}

void TfrmInfoMonitor::closeEvent(QCloseEvent* e)
{
    // QDialog's own handler may call reject(), which runs FormClose a second time; the closed_
    // flag makes that a no-op.
    FormClose();
    QDialog::closeEvent(e);
}

// The link ends with the window; the driver lets supervision go as it closes.
void TfrmInfoMonitor::FormClose()
{
    // Exit button, reject, close event and destructor all lead here, and only the first call does
    // the work. closed_ is set before anything else, so a call arriving while the driver closes
    // returns at once.
    if (closed_) return;
    closed_ = true;
    tmrDisplayChart->stop();
    if (driver_) driver_->close();
    frmProgressbar().hide();
}

}  // namespace bm
