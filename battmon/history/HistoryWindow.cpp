/*
 * Runs a history dialog on one group: the reader walks the device log, and a complete result
 * passes through present() and showRecords() into view_, whose two grids are then painted before
 * the print and export buttons are enabled. Kept records come from the historySource() hook and
 * join the same path at showRecords(), while deviceRecords_ retains the walk's result so the user
 * can switch back without reading again. A row click changes view_ and repaints the lower grid.
 * The lower part is put in place at the first show, because it comes from a virtual method.
 * Closing goes through FormClose(), which acts once.
 */
#include "history/HistoryWindow.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/UProgress.h"
#include "platform/UiKit.h"
#include "history/RecordWidgets.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"
#include "report/ReportOutput.h"

namespace bm {

namespace {

constexpr int kRowHeight = 20;

// The group's own profile: the window reads the logs of its equipment type.
TRegProfile profileFor(const TBatGroupRecord& g)
{
    // An equipment type without a profile of its own falls back to the program's current profile.
    if (auto p = profileOf(g.EquiType, profile())) return *p;
    return profile();
}

}  // namespace

// The shared hook itself, returned by reference so that it can be assigned or cleared; it starts
// unset, which callers test before calling it.
HistorySource& historySource()
{
    static HistorySource source;
    return source;
}

// --- grid -----------------------------------------------------------------------------------

HistoryGridView::HistoryGridView(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(this);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The minimum is lowered as well, since a row cannot be made shorter than the header's minimum
    // section size.
    table_->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setFont(reportFont());
    freezeTitleRow(table_);
    lay->addWidget(table_);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Table row 0 holds the titles, so a click there is not passed on; row 1 is the first data
        // row, the same numbering HistoryView::selectRow takes.
        if (row >= 1) emit rowClicked(row);
    });
}

void HistoryGridView::display(const HistoryGrid& g)
{
    // Painting is held back while the cells change and must be switched on again at the end, or
    // the table would stay frozen on screen.
    table_->setUpdatesEnabled(false);
    table_->setColumnCount(g.columns);
    table_->setRowCount(g.rows);
    const QBrush fixed = palette().brush(QPalette::Button);
    // The widths are the design's; a text of this font wider than its column widens it.
    const QFontMetrics fm(table_->font());
    for (int c = 0; c < g.columns; ++c) {
        table_->setColumnHidden(c, g.hidden(c));
        if (g.hidden(c)) continue;
        int w = g.widths[static_cast<std::size_t>(c)];
        // The title row counts too, and 10 pixels are added for the margins: in a 100-pixel column
        // a 95-pixel text gives 105, while an 80-pixel text leaves it at 100.
        for (int r = 0; r < g.rows; ++r) w = std::max(w, fm.horizontalAdvance(QString::fromStdString(g.text(c, r))) + 10);
        table_->setColumnWidth(c, w);
    }
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            auto* it = table_->item(r, c);
            // Items from an earlier display are reused, and only places added by a larger grid
            // need a new one. HistoryGrid takes the column first, QTableWidget the row first.
            if (!it) {
                it = new QTableWidgetItem;
                table_->setItem(r, c, it);
            }
            it->setText(QString::fromStdString(g.text(c, r)));
            if (r == 0 || c == 0) {
                it->setBackground(fixed);
                // Enabled alone leaves out the selectable and editable flags. A reused item keeps
                // its place in the table, so this styling never has to be undone.
                it->setFlags(Qt::ItemIsEnabled);
            }
        }
    table_->setUpdatesEnabled(true);
}

void HistoryGridView::selectRow(int row)
{
    if (row >= 1 && row < table_->rowCount()) table_->selectRow(row);
}

// --- window ---------------------------------------------------------------------------------

THistoryWindow::THistoryWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                               QWidget* parent)
    : QDialog(parent),
      view_(kind, historyPointsRead(kind, group).value_or(0), logAreaOf(profileFor(group), kind).Capacity),
      group_(group), options_(historyOptionsFor(kind)), link_(std::move(link))
{
    // view_ was already built from the constructor's parameters: it is declared before group_ and
    // options_, so it is initialised first and must not read them.
    setWindowTitle(QString::fromStdString(options_.caption));
    setFont(reportFont());
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    // The driver is built on the link and the reader on the driver, so this order matters; the
    // destructor releases them the other way round.
    driver_ = std::make_unique<ExchangeDriver>(options_.exchange(), targetOf(group_), *link_);
    reader_ = std::make_unique<HistoryReader>(*driver_, group_, options_, profileFor(group_));
    connect(reader_.get(), &HistoryReader::progressed, this,
            [this](const HistoryProgress& p) { showReadProgress(this, p.total, p.done, p.visible); });
    connect(reader_.get(), &HistoryReader::finished, this, [this](HistoryReader::Result r) { onFinished(r); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    pnlStored = new QWidget(this);
    pnlStored->setObjectName("pnlStored");
    auto* strip = new QHBoxLayout(pnlStored);
    strip->setContentsMargins(0, 0, 0, 0);
    lblSource = namedLabel(QStringLiteral("设备记录"), "lblSource", pnlStored);
    dtpFrom = new QDateEdit(QDate::currentDate().addMonths(-1), pnlStored);
    dtpTo = new QDateEdit(QDate::currentDate(), pnlStored);
    for (auto* d : {dtpFrom, dtpTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
    }
    btnStored = namedButton("查看已存记录", "btnStored", pnlStored, reportFont());
    btnDevice = namedButton("设备记录", "btnDevice", pnlStored, reportFont());
    // There is nothing to switch back to until kept records have been asked for; showStored()
    // enables it.
    btnDevice->setEnabled(false);
    strip->addWidget(lblSource, 1);
    strip->addWidget(new QLabel(QStringLiteral("已存记录 从"), pnlStored));
    strip->addWidget(dtpFrom);
    strip->addWidget(new QLabel(QStringLiteral("到"), pnlStored));
    strip->addWidget(dtpTo);
    strip->addWidget(btnStored);
    strip->addWidget(btnDevice);
    // Decided once, here: a history source installed after the window was built does not bring the
    // strip up.
    pnlStored->setVisible(static_cast<bool>(historySource()));
    lay->addWidget(pnlStored);

    gridSplitter = new QSplitter(Qt::Vertical, this);
    gridSplitter->setObjectName("Splitter1");
    gridSplitter->setChildrenCollapsible(false);
    recordGrid = new HistoryGridView(gridSplitter);
    recordGrid->setObjectName("StringGrid1");
    // Created without a parent, since buildLower() is virtual and a call from this constructor
    // would not reach a derived class's override. showEvent() places it later.
    detailGrid = new HistoryGridView;
    detailGrid->setObjectName("StringGrid2");
    lay->addWidget(gridSplitter, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnExportExcel = namedButton("导出", "btnExportExcel", this, reportFont());
    btnPrint = namedButton("打印", "btnPrint", this, reportFont());
    btnCancel = namedButton("退出", "btnCancel", this, reportFont());
    for (auto* b : {btnExportExcel, btnPrint, btnCancel}) buttons->addWidget(b);
    lay->addLayout(buttons);
    btnPrint->setEnabled(false);
    btnExportExcel->setEnabled(false);

    connect(recordGrid, &HistoryGridView::rowClicked, this, &THistoryWindow::StringGrid1Click);
    connect(btnExportExcel, &QPushButton::clicked, this, &THistoryWindow::btnExportExcelClick);
    connect(btnPrint, &QPushButton::clicked, this, &THistoryWindow::btnPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, &THistoryWindow::btnCancelClick);
    connect(btnStored, &QPushButton::clicked, this, &THistoryWindow::btnStoredClick);
    connect(btnDevice, &QPushButton::clicked, this, &THistoryWindow::btnDeviceClick);
    resize(820, 640);
    // Centred on the free screen area, using the size just set: on a 1920 by 1040 area at the
    // origin, (959, 519) less (409, 319) puts the corner at (550, 200).
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

THistoryWindow::~THistoryWindow()
{
    FormClose();
    if (!detailGrid->parent()) delete detailGrid;  // never shown: the lower part was not built
    reader_.reset();
    driver_.reset();
}

QWidget* THistoryWindow::buildLower() { return detailGrid; }

void THistoryWindow::showEvent(QShowEvent* e)
{
    // One widget in the splitter means the lower part is still to be built, so this runs at the
    // first show only. The grids are painted here as well, which covers a window that does not
    // read on show.
    if (gridSplitter->count() == 1) {
        gridSplitter->addWidget(buildLower());
        gridSplitter->setSizes({260, 340});
        showGrids();
    }
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and must not start a walk.
    if (!e->spontaneous() && ReadOnShow && !reader_->running()) FormShow();
}

void THistoryWindow::FormShow()
{
    ReadOnShow = false;  // once: closing and reopening the window starts a new walk
    btnPrint->setEnabled(false);
    btnExportExcel->setEnabled(false);
    showGrids();
    reader_->start();
}

void THistoryWindow::showGrids()
{
    recordGrid->display(view_.upper);
    detailGrid->display(view_.lower);
    // Selecting comes after painting, because selectRow() checks the row against the table's
    // current row count.
    if (view_.presented()) recordGrid->selectRow(view_.selectedRow());
}

void THistoryWindow::onFinished(HistoryReader::Result r)
{
    // Any other result leaves the grids and buttons as they were, so a partial walk is never shown
    // as a history.
    if (r != HistoryReader::Result::Complete) return;
    present(reader_->records());
}

void THistoryWindow::present(std::vector<HistoryRecord> records)
{
    // Copied before the records are moved on, so that btnDeviceClick() can show them again after
    // kept ones.
    deviceRecords_ = records;
    deviceRead_ = true;
    btnDevice->setEnabled(false);
    lblSource->setText(QStringLiteral("设备记录"));
    showRecords(std::move(records));
}

void THistoryWindow::showRecords(std::vector<HistoryRecord> records)
{
    view_.present(std::move(records));
    showGrids();
    // This is the window's own virtual hook, not the flag of view_; it runs once both grids hold
    // the new records, so a derived class can rely on them.
    presented();
    btnPrint->setEnabled(true);
    btnExportExcel->setEnabled(true);
}

void THistoryWindow::StringGrid1Click(int row)
{
    // The view refuses a row it cannot select, and nothing is repainted then. Otherwise the lower
    // grid is refreshed before rowChanged() lets a derived class follow.
    if (!view_.selectRow(row)) return;
    detailGrid->display(view_.lower);
    rowChanged();
}

void THistoryWindow::showStored(const QDate& from, const QDate& to)
{
    if (!historySource()) return;
    std::vector<HistoryRecord> records;
    // Objects that do not convert to a record of this kind are skipped, and the label counts what
    // remains: 12 objects with 2 unreadable show as 10.
    for (const QJsonObject& o : historySource()(kind(), group_.TS_ID, group_.BatGroupID, from, to))
        if (auto r = historyRecordFromJson(kind(), o)) records.push_back(std::move(*r));
    lblSource->setText(QStringLiteral("已存记录 %1 至 %2，%3 条")
                           .arg(from.toString("yyyy-MM-dd"), to.toString("yyyy-MM-dd"))
                           .arg(records.size()));
    btnDevice->setEnabled(true);
    // An empty range stops before showRecords(), so view_ keeps the records it already had.
    if (records.empty()) {
        showInfo("提示", kNoRecordsText);
        return;
    }
    showRecords(std::move(records));
}

void THistoryWindow::btnStoredClick() { showStored(dtpFrom->date(), dtpTo->date()); }

void THistoryWindow::btnDeviceClick()
{
    btnDevice->setEnabled(false);
    lblSource->setText(QStringLiteral("设备记录"));
    // Passes a copy, so deviceRecords_ stays available for the next switch. Before a complete walk
    // there is nothing to show again.
    if (deviceRead_) showRecords(deviceRecords_);
}

HistoryReportInput THistoryWindow::reportInput() const
{
    // Taken from the view's report copies rather than the table widgets, so print and export
    // follow whichever records are currently shown.
    return {kind(), group_.TS_Name, group_.BatGroupName, view_.reportRow, view_.reportTable};
}

void THistoryWindow::btnPrintClick()
{
    report::reportOutput().preview(prepareHistoryReport(reportInput()), this);
}

void THistoryWindow::btnExportExcelClick()
{
    report::reportOutput().exportSheet(historySheet(reportInput()), this);
}

void THistoryWindow::btnCancelClick()
{
    FormClose();
    accept();
}

void THistoryWindow::reject()
{
    FormClose();
    QDialog::reject();
}

void THistoryWindow::closeEvent(QCloseEvent* e)
{
    FormClose();
    QDialog::closeEvent(e);
}

// The walk ends with the window and its link; the driver lets supervision go as it closes.
void THistoryWindow::FormClose()
{
    // One closing can arrive here several times: closeEvent() calls this, QDialog::closeEvent()
    // then calls reject() on a visible dialog, and the destructor follows. The first call does the
    // work.
    if (closed_) return;
    closed_ = true;
    if (driver_) driver_->close();
    frmProgressbar().hide();
}

}  // namespace bm
