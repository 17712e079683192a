/*
 * Runs the dialog shared by the record log windows, with derived classes supplying the grids and
 * the report contents. The first show sets up the grids and starts the reader; a complete walk
 * hands its rows to present(), which fills the grids through presented() and enables print and
 * export. Rows may also be presented without a walk, and then the grids are set up on demand. The
 * link, driver and reader are built in that order, and FormClose() closes the driver once,
 * whichever way the window ends.
 */
#include "history/LogRecordWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/UProgress.h"
#include "platform/UiKit.h"
#include "history/RecordWidgets.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"

namespace bm {

QTableWidget* newRecordGrid(const char* name, QWidget* parent)
{
    auto* t = new QTableWidget(parent);
    t->setObjectName(name);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    t->verticalHeader()->setMinimumSectionSize(20);
    t->horizontalHeader()->setDefaultSectionSize(100);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setFont(reportFont());
    freezeTitleRow(t);
    return t;
}

void setGridText(QTableWidget* t, int row, int col, const std::string& text)
{
    auto* it = t->item(row, col);
    // A cell has no item until its first text; later calls reuse it, so refilling a grid only
    // replaces texts.
    if (!it) {
        it = new QTableWidgetItem;
        t->setItem(row, col, it);
    }
    it->setText(QString::fromStdString(text));
    if (row == 0 || col == 0) {
        it->setBackground(t->palette().brush(QPalette::Button));
        it->setFlags(Qt::ItemIsEnabled);
    }
}

TLogRecordWindow::TLogRecordWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                   QWidget* parent)
    : QDialog(parent), group_(group), options_(historyOptionsFor(kind)), link_(std::move(link))
{
    setWindowTitle(QString::fromStdString(options_.caption));
    setFont(reportFont());
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    driver_ = std::make_unique<ExchangeDriver>(options_.exchange(), targetOf(group_), *link_);
    reader_ = std::make_unique<HistoryReader>(*driver_, group_, options_, recordProfileFor(group_));
    connect(reader_.get(), &HistoryReader::progressed, this, [this](const HistoryProgress& p) { showRecordProgress(this, p); });
    connect(reader_.get(), &HistoryReader::finished, this, [this](HistoryReader::Result r) {
        // Only a complete walk fills the grids; after any other result print and export stay
        // disabled.
        if (r == HistoryReader::Result::Complete) present(reader_->walk().RecWords);
    });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    // Left empty here, because the virtual setUpGrids() cannot reach a derived class from this
    // constructor. Its stretch of 1 gives the grids the height the buttons do not need.
    body_ = new QVBoxLayout;
    lay->addLayout(body_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnExportExcel = namedButton("导出", "btnExportExcel", this, reportFont());
    btnPrint = namedButton("打印", "btnPrint", this, reportFont());
    btnCancel = namedButton("退出", "btnCancel", this, reportFont());
    for (auto* b : {btnExportExcel, btnPrint, btnCancel}) buttons->addWidget(b);
    lay->addLayout(buttons);
    btnPrint->setEnabled(false);
    btnExportExcel->setEnabled(false);
    connect(btnExportExcel, &QPushButton::clicked, this, &TLogRecordWindow::btnExportExcelClick);
    connect(btnPrint, &QPushButton::clicked, this, &TLogRecordWindow::btnPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, &TLogRecordWindow::btnCancelClick);
    resize(820, 600);
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TLogRecordWindow::~TLogRecordWindow()
{
    FormClose();
    reader_.reset();
    driver_.reset();
}

void TLogRecordWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Skips shows that come from the window system, such as a restore, and windows that have
    // already been shown or given rows.
    if (!e->spontaneous() && !shown_) FormShow();
}

void TLogRecordWindow::FormShow()
{
    shown_ = true;
    btnPrint->setEnabled(false);
    btnExportExcel->setEnabled(false);
    setUpGrids();
    gridsSetUp_ = true;
    reader_->start();
}

void TLogRecordWindow::present(const LogRows& rows)
{
    // Marks the window as shown, so rows presented beforehand are not followed by a device walk
    // when it appears.
    shown_ = true;
    // After FormShow() the grids already exist, and setting them up again would repeat the derived
    // class's work.
    if (!gridsSetUp_) setUpGrids();
    gridsSetUp_ = true;
    presented(rows);
    btnPrint->setEnabled(true);
    btnExportExcel->setEnabled(true);
}

RecordReportInput TLogRecordWindow::baseInput(RecordWindow w) const
{
    // Fills in just the fields common to these windows; a derived reportInput() starts from this
    // and adds its own texts.
    RecordReportInput in;
    in.window = w;
    in.tsName = group_.TS_Name;
    in.groupName = group_.BatGroupName;
    return in;
}

void TLogRecordWindow::btnPrintClick() { printRecords(reportInput(), this); }
void TLogRecordWindow::btnExportExcelClick() { exportRecords(reportInput(), this); }

void TLogRecordWindow::btnCancelClick()
{
    // Closes the driver before the dialog ends, as the other ways out do.
    FormClose();
    accept();
}

void TLogRecordWindow::reject()
{
    FormClose();
    QDialog::reject();
}

void TLogRecordWindow::closeEvent(QCloseEvent* e)
{
    FormClose();
    QDialog::closeEvent(e);
}

void TLogRecordWindow::FormClose()
{
    // The close box reaches this through closeEvent(), then reject(), then the destructor; the
    // flag turns the later calls into no-ops.
    if (closed_) return;
    closed_ = true;
    if (driver_) driver_->close();
    frmProgressbar().hide();
}

}  // namespace bm
