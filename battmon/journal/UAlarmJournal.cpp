/*
 * Shows a page of journal rows beside counts per station and kind, and lets a logged-in user
 * acknowledge alarms. The filter widgets are turned into a JournalFilter, the query fills rows_
 * and counts_, and the grids, printing and export all work from those two. Grid row r stands for
 * rows_[r], so whatever replaces rows_ must redraw the grid before a selection is used.
 * Acknowledgements are not written here: they go to the callback given to the constructor, and the
 * rows on show change only with the next query.
 */
#include "journal/UAlarmJournal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "protocol/AlarmKinds.h"
#include "journal/JournalReport.h"
#include "platform/Dialogs.h"
#include "report/ReportOutput.h"
#include "registry/RunState.h"

namespace bm::journal {

namespace {

// The rows a page shows at most; the counts cover the whole range.
constexpr int kPageRows = 2000;

QString qText(const std::string& s) { return QString::fromStdString(s); }

// Selection goes by whole rows because the acknowledgement code asks the selection model for
// selected rows, not cells.
QTableWidget* newGrid(QWidget* parent, const char* name, const QStringList& titles)
{
    auto* g = new QTableWidget(0, static_cast<int>(titles.size()), parent);
    g->setObjectName(name);
    g->setHorizontalHeaderLabels(titles);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(22);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    return g;
}

}  // namespace

TfrmAlarmJournal::TfrmAlarmJournal(std::filesystem::path file, Acknowledge ack, QWidget* parent)
    : QDialog(parent), file_(std::move(file)), ack_(std::move(ack))
{
    setObjectName("frmAlarmJournal");
    setWindowTitle(QStringLiteral("告警日志"));
    auto* lay = new QVBoxLayout(this);

    auto* filters = new QGridLayout;
    dtpFrom = new QDateEdit(QDate::currentDate().addDays(-30), this);
    dtpTo = new QDateEdit(QDate::currentDate(), this);
    for (auto* d : {dtpFrom, dtpTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
    }
    cbStation = new QComboBox(this);
    cbGroup = new QComboBox(this);
    // The data 0 stands for all groups; filter() sets a group only for a value above 0. The
    // stations work the same way.
    cbGroup->addItem(QStringLiteral("全部"), 0);
    for (int g = 1; g <= 9; ++g) cbGroup->addItem(QStringLiteral("%1#").arg(g), g);
    cbKind = new QComboBox(this);
    cbKind->addItem(QStringLiteral("全部"));
    // These entries carry no data, so filter() uses their text as the kind. Only bits that produce
    // a text are offered.
    for (int bit = 0; bit < 16; ++bit)
        if (bitProducesText(bit)) cbKind->addItem(QString::fromUtf8(alarmKindText(bit)));
    // The label has a suffix that the journal's kind lacks, so the bare kind goes along as data
    // and filter() prefers it to the text.
    cbKind->addItem(QString::fromUtf8(kLinkKind) + QStringLiteral(" (连接)"), QString::fromUtf8(kLinkKind));
    cbKind->addItem(QString::fromUtf8(kCollectKind), QString::fromUtf8(kCollectKind));
    cbKind->addItem(QString::fromUtf8(kHealthKind), QString::fromUtf8(kHealthKind));
    cbState = new QComboBox(this);
    cbState->addItem(QStringLiteral("全部"), QString());
    for (auto s : {JournalState::Raised, JournalState::Cleared, JournalState::Unlinked, JournalState::Linked})
        cbState->addItem(QString::fromUtf8(stateText(s)), QString::fromUtf8(stateName(s)));
    cbAck = new QComboBox(this);
    cbAck->addItems({QStringLiteral("全部"), QStringLiteral("未确认")});
    btnQuery = new QPushButton(QStringLiteral("查询"), this);
    // A label and its widget take a column each: the seven filters fill columns 0 to 13, the
    // button gets 14, and the empty column 15 takes up the spare width.
    int col = 0;
    auto add = [&](const char* label, QWidget* w) {
        filters->addWidget(new QLabel(QString::fromUtf8(label), this), 0, col++);
        filters->addWidget(w, 0, col++);
    };
    add("从:", dtpFrom);
    add("到:", dtpTo);
    add("站点:", cbStation);
    add("电池组:", cbGroup);
    add("类型:", cbKind);
    add("状态:", cbState);
    add("确认:", cbAck);
    filters->addWidget(btnQuery, 0, col++);
    filters->setColumnStretch(col, 1);
    lay->addLayout(filters);

    QStringList titles;
    for (const auto& t : journalColumns()) titles << qText(t);
    auto* split = new QSplitter(Qt::Horizontal, this);
    sgJournal = newGrid(split, "sgJournal", titles);
    // The loop below takes one width per title, so a column added to journalColumns() needs its
    // width added here.
    const int widths[] = {50, 140, 90, 80, 100, 70, 80, 140, 200};
    for (int c = 0; c < titles.size(); ++c) sgJournal->setColumnWidth(c, widths[c]);
    sgJournal->horizontalHeader()->setStretchLastSection(true);
    sgCounts = newGrid(split, "sgCounts", {QStringLiteral("站点"), QStringLiteral("类型"), QStringLiteral("次数")});
    sgCounts->setColumnWidth(0, 90);
    sgCounts->setColumnWidth(1, 100);
    sgCounts->setColumnWidth(2, 50);
    sgCounts->setMinimumWidth(260);
    split->addWidget(sgJournal);
    split->addWidget(sgCounts);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    edtNote = new QLineEdit(this);
    edtNote->setObjectName("edtNote");
    btnAck = new QPushButton(QStringLiteral("确认所选"), this);
    btnAckGroup = new QPushButton(QStringLiteral("确认本组全部"), this);
    btnPrint = new QPushButton(QStringLiteral("打印"), this);
    btnExport = new QPushButton(QStringLiteral("导出"), this);
    auto* btnClose = new QPushButton(QStringLiteral("关闭"), this);
    lblStatus = new QLabel(this);
    bottom->addWidget(new QLabel(QStringLiteral("备注:"), this));
    bottom->addWidget(edtNote, 1);
    for (auto* b : {btnAck, btnAckGroup, btnPrint, btnExport, btnClose}) bottom->addWidget(b);
    lay->addLayout(bottom);
    lay->addWidget(lblStatus);

    connect(btnQuery, &QPushButton::clicked, this, &TfrmAlarmJournal::btnQueryClick);
    connect(btnAck, &QPushButton::clicked, this, &TfrmAlarmJournal::btnAckClick);
    connect(btnAckGroup, &QPushButton::clicked, this, &TfrmAlarmJournal::btnAckGroupClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmAlarmJournal::btnPrintClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmAlarmJournal::btnExportClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(1200, 640);

    // Runs on the UI thread, hence the short timeout. A failed open does not stop the dialog: the
    // calls below still run, and the first query sets the status line again. They come last
    // because they need the widgets built above.
    if (auto st = journal_.open(file_, std::chrono::milliseconds(250)); !st) lblStatus->setText(qText(st.error));
    fillStations();
    btnQueryClick();
}

// The stations come from the journal itself, over its whole time, so one without rows is not
// offered. The map gives one entry per id in ascending order; if an id occurs with several names,
// the last one read is shown.
void TfrmAlarmJournal::fillStations()
{
    cbStation->clear();
    cbStation->addItem(QStringLiteral("全部"), 0);
    auto counts = journal_.counts({});
    std::map<int, std::string> names;
    for (const auto& c : counts.value) names[c.tsId] = c.station;
    for (const auto& [id, name] : names) cbStation->addItem(qText(name), id);
}

JournalFilter TfrmAlarmJournal::filter() const
{
    JournalFilter f;
    f.from = dtpFrom->date();
    f.to = dtpTo->date();
    if (int ts = cbStation->currentData().toInt(); ts > 0) f.tsId = ts;
    if (int g = cbGroup->currentData().toInt(); g > 0) f.groupId = g;
    // Index 0 is the entry for all kinds and is told by its position, since the alarm kinds after
    // it have no data either.
    if (cbKind->currentIndex() > 0) {
        const QVariant d = cbKind->currentData();
        f.kind = (d.isValid() ? d.toString() : cbKind->currentText()).toStdString();
    }
    if (auto s = parseState(cbState->currentData().toString().toStdString())) f.state = s;
    f.waitingOnly = cbAck->currentIndex() == 1;
    // Waiting rows first, so that the limit cuts the others before them: of 2500 matches with 30
    // waiting, the page holds all 30 and 1970 others.
    f.waitingFirst = true;
    f.limit = kPageRows;
    return f;
}

std::string TfrmAlarmJournal::rangeText() const
{
    return dtpFrom->date().toString("yyyy-MM-dd").toStdString() + " ~ " + dtpTo->date().toString("yyyy-MM-dd").toStdString();
}

void TfrmAlarmJournal::btnQueryClick()
{
    // The rows are read again after every acknowledgement and every new row; waiting rows come
    // first, so the same grid row may now be another alarm. The selection stays with the journal
    // rows it was on, or a second "确认所选" would acknowledge an alarm nobody looked at.
    const std::set<std::int64_t> selected = selectedIds();
    // Like the selection, this must be read before rows_ is replaced below, because the grid's row
    // numbers are looked up in the old rows_.
    const std::optional<std::int64_t> current = currentId();
    const JournalFilter f = filter();
    auto rows = journal_.query(f);
    // The counts keep the dates, the station and the group but drop the other limits. With one
    // kind chosen for station 3, the right grid still counts every kind of that station.
    JournalFilter range = f;
    range.limit = 0;
    range.state.reset();
    range.kind.reset();
    range.waitingOnly = false;
    auto counts = journal_.counts(range);
    rows_ = std::move(rows.value);
    counts_ = std::move(counts.value);
    showRows();
    reselect(selected, current);
    // Comes after showRows(), which writes its own text to the status line. If both reads failed,
    // the error of the rows is shown.
    if (!rows.ok() || !counts.ok()) lblStatus->setText(qText(rows.ok() ? counts.error : rows.error));
}

std::set<std::int64_t> TfrmAlarmJournal::selectedIds() const
{
    std::set<std::int64_t> ids;
    for (const auto& idx : sgJournal->selectionModel()->selectedRows())
        if (idx.row() < static_cast<int>(rows_.size())) ids.insert(rows_[static_cast<std::size_t>(idx.row())].id);
    return ids;
}

// No current cell gives row -1, which counts as no current row, as does a number beyond rows_.
std::optional<std::int64_t> TfrmAlarmJournal::currentId() const
{
    const int r = sgJournal->currentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)].id;
}

void TfrmAlarmJournal::reselect(const std::set<std::int64_t>& ids, std::optional<std::int64_t> current)
{
    QItemSelectionModel* sel = sgJournal->selectionModel();
    QItemSelection rows;
    QModelIndex currentIndex;
    const int last = sgJournal->columnCount() - 1;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const std::int64_t id = rows_[static_cast<std::size_t>(r)].id;
        // The range spans all columns, because selectedRows() reports only rows selected in full.
        if (ids.count(id)) rows.select(sgJournal->model()->index(r, 0), sgJournal->model()->index(r, last));
        if (current && id == *current) currentIndex = sgJournal->model()->index(r, 0);
    }
    // A row that left the page (acknowledged under "未确认") leaves nothing selected in its place.
    sel->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
    // Replaces whatever the grid had selected by position; with no matching ids this leaves the
    // selection empty.
    sel->select(rows, QItemSelectionModel::ClearAndSelect);
    if (currentIndex.isValid()) sgJournal->scrollTo(currentIndex);
}

void TfrmAlarmJournal::showRows()
{
    sgJournal->setRowCount(static_cast<int>(rows_.size()));
    // Counts the waiting rows of this page, so both numbers in the status line are at most
    // kPageRows, unlike the counts on the right.
    int waiting = 0;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const auto& row = rows_[static_cast<std::size_t>(r)];
        const auto cells = journalCells(row);
        if (row.needsAck()) ++waiting;
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(qText(cells[static_cast<std::size_t>(c)]));
            if (row.needsAck()) item->setForeground(Qt::red);
            // The grid takes ownership of the item and deletes the one it replaces, so repeated
            // queries do not pile up items.
            sgJournal->setItem(r, c, item);
        }
    }
    sgCounts->setRowCount(static_cast<int>(counts_.size()));
    for (int r = 0; r < static_cast<int>(counts_.size()); ++r) {
        const auto& c = counts_[static_cast<std::size_t>(r)];
        sgCounts->setItem(r, 0, new QTableWidgetItem(qText(c.station)));
        sgCounts->setItem(r, 1, new QTableWidgetItem(qText(c.kind)));
        sgCounts->setItem(r, 2, new QTableWidgetItem(QString::number(c.count)));
    }
    lblStatus->setText(QStringLiteral("共 %1 条, 未确认 %2 条").arg(rows_.size()).arg(waiting));
    const bool rowsShown = !rows_.empty();
    btnPrint->setEnabled(rowsShown);
    btnExport->setEnabled(rowsShown);
}

// Rows already acknowledged are skipped, so a mixed selection yields only its waiting ones. The
// index into rows_ is not checked here: it relies on showRows() having given the grid exactly the
// rows of rows_.
std::vector<std::int64_t> TfrmAlarmJournal::selectedWaiting() const
{
    std::vector<std::int64_t> ids;
    for (const auto& idx : sgJournal->selectionModel()->selectedRows()) {
        const auto& row = rows_[static_cast<std::size_t>(idx.row())];
        if (row.needsAck()) ids.push_back(row.id);
    }
    return ids;
}

void TfrmAlarmJournal::btnAckClick()
{
    if (CurUser.UserName.empty()) {
        showInfo("提示", "请先登录!");
        return;
    }
    const auto ids = selectedWaiting();
    if (ids.empty()) {
        showInfo("提示", "请选择未确认的告警!");
        return;
    }
    // Ids and no group: the callback tells the two kinds of request apart by the second argument.
    // The grid is left as it is until the next query.
    if (ack_) ack_(ids, std::nullopt, edtNote->text().trimmed().toStdString());
    edtNote->clear();
}

void TfrmAlarmJournal::btnAckGroupClick()
{
    if (CurUser.UserName.empty()) {
        showInfo("提示", "请先登录!");
        return;
    }
    // The group is that of the current row, not of the selection, and that row need not be waiting
    // itself. With the current row in group 2 of station 3, the callback gets no ids and the pair
    // {3, 2}.
    const int r = sgJournal->currentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size())) {
        showInfo("提示", "请选择未确认的告警!");
        return;
    }
    const auto& g = rows_[static_cast<std::size_t>(r)].group;
    if (ack_) ack_({}, std::pair{g.tsId, g.groupId}, edtNote->text().trimmed().toStdString());
    edtNote->clear();
}

// Prints the rows last queried, without reading the journal again, so a long range gives no more
// than the page on show. The export takes the same data.
void TfrmAlarmJournal::btnPrintClick()
{
    report::reportOutput().preview(prepareJournalReport(rows_, counts_, rangeText()), this);
}

void TfrmAlarmJournal::btnExportClick()
{
    report::reportOutput().exportSheet(journalSheet(rows_, counts_, rangeText()), this);
}

}  // namespace bm::journal
