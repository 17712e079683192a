/*
 * Runs the battery health dialog: a table of groups, a table of the chosen group's cells and a
 * trend chart of the chosen cell. startAnalysis() judges the groups on a pool thread and
 * analysisEnded() stores the report; from there showGroups(), groupChosen() and showChart() fill
 * the three parts, each calling the next. The choice is kept as keys (chosen_, chosenCell_), not
 * as rows or pointers, so it can be found again in a new report or under another filter. Chart
 * readings are fetched per group when first needed and cached until the next analysis ends.
 */
#include "health/HealthWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <system_error>

#include "health/HealthPrint.h"
#include "health/HealthSource.h"
#include "health/HealthTrendChart.h"
#include "health/HealthView.h"
#include "platform/Dialogs.h"
#include "platform/ProgramRoot.h"
#include "platform/UiKit.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "report/ReportOutput.h"

namespace bm::health {

namespace {

QString qText(const std::string& s) { return QString::fromStdString(s); }

// The error_code overload does not throw; a path that cannot be checked counts as missing.
bool fileExists(const std::filesystem::path& p)
{
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The table starts without rows and belongs to its parent. Single row selection matters: the
// dialog takes its choice from the current row.
QTableWidget* table(const std::vector<std::string>& titles, const char* name, QWidget* parent)
{
    QStringList heads;
    for (const auto& t : titles) heads << qText(t);
    auto* t = new QTableWidget(0, static_cast<int>(titles.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(heads);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(22);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// 告警 red, 关注 orange, 正常 as any text.
std::optional<QColor> stateColor(HealthState s)
{
    switch (s) {
    case HealthState::Alarm: return QColor(Qt::red);
    case HealthState::Watch: return QColor(224, 112, 0);
    case HealthState::Normal: break;
    }
    return std::nullopt;
}

// One row of texts, drawn in the state's colour, the state in bold, figures to the right.
void fillRow(QTableWidget* t, int row, const std::vector<std::string>& cells, HealthState state, int stateColumn,
             int firstFigure, int lastFigure)
{
    const auto colour = stateColor(state);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        auto* item = new QTableWidgetItem(qText(cells[static_cast<std::size_t>(c)]));
        if (colour) item->setForeground(*colour);
        if (c == stateColumn) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        // Both ends count. In the group table that is WorstCell (3) to Capacity (7), which leaves
        // the reasons in column 8 to the left.
        if (c >= firstFigure && c <= lastFigure) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The table takes the item over and deletes the one it replaces, so no colour or tooltip
        // of an earlier fill stays behind.
        t->setItem(row, c, item);
    }
}

// The reading of History.db a chart waits for.
using Readings = store::StoreResult<std::vector<CellReading>>;

}  // namespace

// What one background run hands to the GUI thread. The run fills its own copy and touches no
// member of the dialog, so no lock is needed for it.
struct TfrmBatteryHealth::Outcome {
    // Travels with the report, so the charts are later drawn by the settings the report was judged
    // with.
    HealthSettings settings;
    HealthReport report;
    store::StoreStatus status;
    std::optional<store::BaselineMark> mark;
    store::StoreStatus marked;  // of the mark, when one was asked
    bool missing = false;       // no History.db: the groups without readings
    QString groupError;         // the group file could not be read
};

TfrmBatteryHealth::Sources TfrmBatteryHealth::defaultSources()
{
    return {store::HistoryStore::defaultFile(), programRoot() / kHealthConfigFile, programRoot() / "Data", {}};
}

TfrmBatteryHealth::TfrmBatteryHealth(Sources sources, QWidget* parent) : QDialog(parent), sources_(std::move(sources))
{
    setObjectName("frmBatteryHealth");
    setWindowTitle(QStringLiteral("电池健康"));
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(buildBar());
    lblStatus = namedLabel({}, "lblStatus", this);
    lblStatus->setWordWrap(true);
    lay->addWidget(lblStatus);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    sgGroups = table(healthGroupColumnTitles(), "sgGroups", split);
    // In the order of HealthGroupColumn. One width too many does not compile; one too few leaves a
    // 0 at the end.
    const int groupWidths[kHealthGroupColumnCount] = {120, 100, 50, 70, 70, 80, 100, 70, 300};
    for (int c = 0; c < kHealthGroupColumnCount; ++c) sgGroups->setColumnWidth(c, groupWidths[c]);
    split->addWidget(sgGroups);
    auto* lower = new QSplitter(Qt::Horizontal, split);
    lower->setChildrenCollapsible(false);
    lower->addWidget(buildCellsPanel(lower));
    lower->addWidget(buildChartPanel(lower));
    lower->setSizes({760, 600});
    split->addWidget(lower);
    split->setSizes({330, 520});
    lay->addWidget(split, 1);

    // Connected only now that both tables, the chart and the combo boxes exist, because the slots
    // reach across all of them. Filling cbState in buildBar() therefore does not call showGroups()
    // too early.
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmBatteryHealth::btnRefreshClick);
    connect(btnBaseline, &QPushButton::clicked, this, &TfrmBatteryHealth::btnBaselineClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmBatteryHealth::btnPrintClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmBatteryHealth::btnExportClick);
    connect(cbStation, &QComboBox::currentIndexChanged, this, &TfrmBatteryHealth::showGroups);
    connect(cbState, &QComboBox::currentIndexChanged, this, &TfrmBatteryHealth::showGroups);
    // Moving between columns of one row also changes the current cell; comparing the rows keeps
    // that from filling the cell table again.
    connect(sgGroups, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) { if (row != previous) groupChosen(); });
    connect(sgCells, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) { if (row != previous) cellChosen(); });
    connect(cbBaselineScope, &QComboBox::currentIndexChanged, this, &TfrmBatteryHealth::enableCommands);
    resize(1400, 900);

    // The first analysis ends only once the event loop runs, so the chart begins with a hint in
    // its place.
    chtTrend->clear();
    lblChart->setText(QStringLiteral("选择单体查看内阻趋势"));
    btnRefreshClick();
}

QHBoxLayout* TfrmBatteryHealth::buildBar()
{
    auto* bar = new QHBoxLayout;
    cbStation = new QComboBox(this);
    cbStation->setObjectName("cbStation");
    cbStation->setMinimumWidth(160);
    cbState = new QComboBox(this);
    cbState->setObjectName("cbState");
    // Added without data, unlike the states below. showGroups() reads the invalid QVariant as no
    // filter.
    cbState->addItem(QStringLiteral("全部"));
    for (auto s : {HealthState::Alarm, HealthState::Watch, HealthState::Normal})
        cbState->addItem(QString::fromUtf8(healthStateText(s)), static_cast<int>(s));
    btnRefresh = namedButton(QStringLiteral("刷新"), "btnRefresh", this);
    btnPrint = namedButton(QStringLiteral("打印"), "btnPrint", this);
    btnExport = namedButton(QStringLiteral("导出"), "btnExport", this);
    auto* btnClose = namedButton(QStringLiteral("关闭"), "btnClose", this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(new QLabel(QStringLiteral("站点:"), this));
    bar->addWidget(cbStation);
    bar->addWidget(new QLabel(QStringLiteral("状态:"), this));
    bar->addWidget(cbState);
    bar->addStretch(1);
    for (auto* b : {btnRefresh, btnPrint, btnExport, btnClose}) bar->addWidget(b);
    return bar;
}

QWidget* TfrmBatteryHealth::buildCellsPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    sgCells = table(healthCellColumnTitles(), "sgCells", panel);
    const int cellWidths[kHealthCellColumnCount] = {40, 45, 70, 82, 70, 82, 60, 72, 90, 200};
    for (int c = 0; c < kHealthCellColumnCount; ++c) sgCells->setColumnWidth(c, cellWidths[c]);
    lay->addWidget(sgCells, 1);
    auto* mark = new QHBoxLayout;
    cbBaselineScope = new QComboBox(panel);
    cbBaselineScope->setObjectName("cbBaselineScope");
    // The order counts: enableCommands() and btnBaselineClick() take index 1 as the chosen cell
    // and index 0 as the whole group.
    cbBaselineScope->addItems({QStringLiteral("整组"), QStringLiteral("所选单体")});
    dtBaselineFrom = new QDateEdit(QDate::currentDate(), panel);
    dtBaselineFrom->setObjectName("dtBaselineFrom");
    dtBaselineFrom->setDisplayFormat("yyyy-MM-dd");
    dtBaselineFrom->setCalendarPopup(true);
    // A baseline counts from readings kept: none after today.
    dtBaselineFrom->setMaximumDate(QDate::currentDate());
    btnBaseline = namedButton(QStringLiteral("设为基准"), "btnBaseline", panel);
    mark->addWidget(new QLabel(QStringLiteral("基准范围:"), panel));
    mark->addWidget(cbBaselineScope);
    mark->addWidget(new QLabel(QStringLiteral("自"), panel));
    mark->addWidget(dtBaselineFrom);
    mark->addWidget(btnBaseline);
    mark->addStretch(1);
    lay->addLayout(mark);
    return panel;
}

QWidget* TfrmBatteryHealth::buildChartPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    lblChart = namedLabel({}, "lblChart", panel);
    lblChart->setWordWrap(true);
    chtTrend = new HealthTrendChart(panel);
    chtTrend->setObjectName("chtTrend");
    chtTrend->setMinimumSize(360, 240);
    lay->addWidget(lblChart);
    lay->addWidget(chtTrend, 1);
    return panel;
}

// The analysis under way keeps its source and ends by itself; what it finds is not shown.
TfrmBatteryHealth::~TfrmBatteryHealth() = default;

void TfrmBatteryHealth::btnRefreshClick() { startAnalysis(std::nullopt); }

// Runs one analysis at a time, since the pool thread works on the shared source_. Requests made
// meanwhile fold into a single rerun through again_: three of them still give one. That rerun
// carries no mark, so a caller with a mark has to check running_ first, as btnBaselineClick()
// does.
void TfrmBatteryHealth::startAnalysis(std::optional<store::BaselineMark> mark)
{
    if (running_) {
        again_ = true;
        return;
    }
    auto settings = HealthSettings::load(sources_.settingsFile);
    std::vector<HealthGroupInfo> groups;
    QString groupError;
    // A group file that cannot be read does not stop the run: it goes on with an empty list, and
    // the message travels in the outcome to the status line.
    try {
        groups = healthGroupsOf(RecordStore(sources_.dataDir));
    } catch (const std::exception& e) {
        groupError = QString::fromUtf8(e.what());
    }
    // A file that is gone takes the source's connections with it; new settings judge anew.
    if (!source_ || !fileExists(sources_.historyFile) || !source_->analysis().settings().sameThresholds(settings))
        source_ = std::make_shared<HealthSource>(settings, sources_.historyFile);

    // Set before enableCommands(), which reads it to disable refresh and baseline.
    running_ = true;
    showStatus(QStringLiteral("正在分析…"), false);
    enableCommands();
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // Connected before setFuture(), so that a run that ends quickly is not missed. The watcher is
    // a child of the dialog, so once the dialog is gone this is not called.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Not a plain delete, as the watcher is still sending the signal; its result is read on
        // the next line.
        watcher->deleteLater();
        analysisEnded(watcher->result());
    });
    // Captures copies and a shared pointer to the source but not this, so the job can outlive the
    // dialog.
    watcher->setFuture(QtConcurrent::run([source = source_, groups = std::move(groups), mark, settings,
                                          groupError, file = sources_.historyFile, gate = sources_.beforeAnalysis] {
        if (gate) gate();
        Outcome o;
        o.settings = settings;
        o.mark = mark;
        o.groupError = groupError;
        // The mark is stored before the source is updated, so the report of this same run comes
        // after it. A failure to open or to add ends up in o.marked, and the analysis goes on
        // regardless.
        if (mark) {
            store::BaselineMarks marks;
            o.marked = marks.open(file);
            if (o.marked)
                if (auto id = marks.add(*mark); !id) o.marked = store::StoreStatus::failure(id.error);
        }
        // Builds a report from the groups alone in a fresh analysis, leaving what source has
        // gathered untouched.
        auto withoutReadings = [&] {
            HealthAnalysis bare(settings);
            for (const auto& g : groups) bare.setGroup(g);
            return bare.report();
        };
        // Looking must not make a History.db where there is none: the groups without readings.
        o.missing = !fileExists(file);
        if (o.missing) {
            o.report = withoutReadings();
            return o;
        }
        // A failed update is not the end: the report is taken from what the source holds, and the
        // status tells of the failure.
        o.status = source->update(groups);
        o.report = source->report();
        // A file that could not even be opened: the groups all the same.
        if (!o.status && o.report.groups.empty()) o.report = withoutReadings();
        return o;
    }));
}

// Takes over a finished run on the GUI thread. The report and settings go in first, then the
// station list, then the tables, because showGroups() filters report_ by the station selected in
// the combo box.
void TfrmBatteryHealth::analysisEnded(const Outcome& o)
{
    // Cleared first: enableCommands() and the rerun at the end both depend on it.
    running_ = false;
    settings_ = o.settings;
    report_ = o.report;
    analysedAt_ = QDateTime::currentDateTime();
    // The readings of the charts may have grown: read again when asked.
    readings_.clear();
    // Errors go too, so a group whose readings failed is tried again after each analysis.
    readErrors_.clear();
    // Chart reads begun before this point carry the old number, and their results are dropped.
    ++generation_;
    fillStations();
    showGroups();

    QString text;
    bool problem = false;
    if (o.mark && o.marked) {
        // Plain numbers to fall back on, for when the marked group is not in the new report;
        // otherwise its title replaces them.
        QString group = QStringLiteral("站点%1 电池组%2").arg(o.mark->tsId).arg(o.mark->groupId);
        for (const auto& g : report_.groups)
            if (g.tsId == o.mark->tsId && g.groupId == o.mark->groupId) group = qText(groupTitle(g));
        text = QStringLiteral("已设为基准: %1 %2 自 %3 (%4); ")
                   .arg(group, o.mark->cell ? QStringLiteral("第%1节").arg(o.mark->cell) : QStringLiteral("全部单体"),
                        o.mark->from.toString("yyyy-MM-dd"), qText(o.mark->setBy));
    }
    if (!o.groupError.isEmpty()) {
        text += QStringLiteral("无法读取电池组信息: ") + o.groupError;
        problem = true;
    } else if (o.missing) {
        text += QStringLiteral("尚无历史数据: %1 不存在").arg(qText(sources_.historyFile.string()));
    } else {
        // Counts the groups the filter shows, not the whole report; hence it comes after
        // showGroups().
        text += qText(groupCountText(shown_)) + QStringLiteral("; 分析于 ") + analysedAt_.toString("HH:mm:ss");
        if (!o.status) {
            text += QStringLiteral("; 无法读取历史数据: ") + qText(o.status.error);
            problem = true;
        }
    }
    if (!o.settings.problems.empty()) text += QStringLiteral("; %1 有 %2 项设置未采用")
                                                   .arg(kHealthConfigFile)
                                                   .arg(o.settings.problems.size());
    showStatus(text, problem);
    QStringList notes;
    for (const auto& p : o.settings.problems) notes << qText(p);
    lblStatus->setToolTip(notes.join('\n'));
    enableCommands();
    // Comes after the tables, the status line and the buttons have been brought up to date, and
    // before analysed() is sent.
    if (o.mark && !o.marked) showError("设为基准", "设为基准失败：" + o.marked.error);
    emit analysed();
    if (again_) {
        // Cleared before the rerun starts; left set, the end of each run would start another.
        again_ = false;
        startAnalysis(std::nullopt);
    }
}

void TfrmBatteryHealth::fillStations()
{
    // Read before clear() removes the item it belongs to.
    const QVariant current = cbStation->currentData();
    // Clearing and adding items change the current index, and each change would call showGroups().
    // The caller does that once, after the list is complete.
    const QSignalBlocker quiet(cbStation);
    cbStation->clear();
    cbStation->addItem(QStringLiteral("全部"));
    for (const auto& [id, name] : reportStations(report_)) cbStation->addItem(qText(name), id);
    // A station chosen before stays chosen while it has groups.
    const int at = current.isValid() ? cbStation->findData(current) : -1;
    // A station no longer in the report falls back to index 0, all stations.
    cbStation->setCurrentIndex(at < 0 ? 0 : at);
}

// Applies the filter, finds the chosen group again by its key and fills the group table. Runs
// after each analysis and at each filter change.
void TfrmBatteryHealth::showGroups()
{
    HealthFilter filter;
    if (const QVariant s = cbStation->currentData(); s.isValid()) filter.tsId = s.toInt();
    if (const QVariant s = cbState->currentData(); s.isValid()) filter.state = static_cast<HealthState>(s.toInt());
    // Row r of the group table is shown_[r] from here on. Pointers chosenGroup() gave out earlier
    // are no longer valid.
    shown_ = filteredGroups(report_, filter);

    int row = -1;
    for (int r = 0; chosen_ && r < static_cast<int>(shown_.size()); ++r)
        if (shown_[static_cast<std::size_t>(r)].tsId == chosen_->tsId &&
            shown_[static_cast<std::size_t>(r)].groupId == chosen_->groupId)
            row = r;
    // At first the weakest group and its weakest cell.
    if (!firstShown_ && !shown_.empty()) {
        // Happens once in the window's life. Later, a filter that hides the chosen group leaves
        // nothing chosen instead of jumping to another row.
        firstShown_ = true;
        row = 0;
        chosenCell_ = shown_.front().worstCell;
    }
    if (row < 0) {
        // The choice is forgotten, not set aside: widening the filter again does not bring it
        // back.
        chosen_.reset();
        chosenCell_ = 0;
    } else {
        // Set before groupChosen() runs, which then sees the same key and keeps chosenCell_
        // instead of going to the weakest cell.
        chosen_ = GroupKey{shown_[static_cast<std::size_t>(row)].tsId, shown_[static_cast<std::size_t>(row)].groupId};
    }

    {
        // Resizing the table and moving its current cell would call groupChosen() while rows are
        // still being filled. It is called once below, after the blocker is gone.
        const QSignalBlocker quiet(sgGroups);
        sgGroups->setRowCount(static_cast<int>(shown_.size()));
        for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
            const auto& g = shown_[static_cast<std::size_t>(r)];
            fillRow(sgGroups, r, healthGroupCells(g), g.state, static_cast<int>(HealthGroupColumn::State),
                    static_cast<int>(HealthGroupColumn::WorstCell), static_cast<int>(HealthGroupColumn::Capacity));
            if (g.capacityDate.isValid())
                sgGroups->item(r, static_cast<int>(HealthGroupColumn::Capacity))
                    ->setToolTip(QStringLiteral("容量测试于 ") + g.capacityDate.toString("yyyy-MM-dd"));
            const CellHealth* w = g.worst();
            if (w && w->deviationOfMedian)
                sgGroups->item(r, static_cast<int>(HealthGroupColumn::Deviation))
                    ->setToolTip(QStringLiteral("尚无基准: 相对组中位数"));
        }
        // A row of -1 makes the current index invalid, so groupChosen() finds no row.
        sgGroups->setCurrentCell(row, 0);
        if (row < 0) sgGroups->clearSelection();
    }
    groupChosen();
}

// Fills the cell table for the current group row, whether the user moved there or showGroups() put
// it there, and then the chart.
void TfrmBatteryHealth::groupChosen()
{
    const int row = sgGroups->currentRow();
    if (row >= 0 && row < static_cast<int>(shown_.size())) {
        const auto& g = shown_[static_cast<std::size_t>(row)];
        const GroupKey key{g.tsId, g.groupId};
        // Another group: its weakest cell to begin with.
        if (!chosen_ || *chosen_ != key) chosenCell_ = g.worstCell;
        chosen_ = key;
    }
    const GroupHealth* g = chosenGroup();
    {
        // Keeps cellChosen() from running during the fill, where it would overwrite chosenCell_
        // before the loop has looked for it.
        const QSignalBlocker quiet(sgCells);
        // Without a chosen group the table is emptied.
        const int n = g ? static_cast<int>(g->cells.size()) : 0;
        sgCells->setRowCount(n);
        int at = -1;
        for (int r = 0; r < n; ++r) {
            const auto& c = g->cells[static_cast<std::size_t>(r)];
            fillRow(sgCells, r, healthCellCells(c), c.state, static_cast<int>(HealthCellColumn::State),
                    static_cast<int>(HealthCellColumn::Baseline), static_cast<int>(HealthCellColumn::Slope));
            if (c.deviationOfMedian)
                sgCells->item(r, static_cast<int>(HealthCellColumn::Deviation))
                    ->setToolTip(QStringLiteral("尚无基准: 相对组中位数"));
            if (c.cell == chosenCell_) at = r;
        }
        // The cell is not in this group; 0 stands for no cell.
        if (at < 0) chosenCell_ = 0;
        sgCells->setCurrentCell(at, 0);
        if (at < 0) sgCells->clearSelection();
    }
    enableCommands();
    showChart();
}

void TfrmBatteryHealth::cellChosen()
{
    const GroupHealth* g = chosenGroup();
    const int row = sgCells->currentRow();
    // Cell rows follow the order of g->cells, so the row leads to the cell's number, which need
    // not be row + 1.
    chosenCell_ = g && row >= 0 && row < static_cast<int>(g->cells.size()) ? g->cells[static_cast<std::size_t>(row)].cell : 0;
    enableCommands();
    showChart();
}

// The pointer goes into shown_ and holds only until showGroups() fills that again. Null when
// nothing is chosen or the filter hides the group.
const GroupHealth* TfrmBatteryHealth::chosenGroup() const
{
    if (!chosen_) return nullptr;
    for (const auto& g : shown_)
        if (g.tsId == chosen_->tsId && g.groupId == chosen_->groupId) return &g;
    return nullptr;
}

const CellHealth* TfrmBatteryHealth::chosenCell() const
{
    const GroupHealth* g = chosenGroup();
    if (!g) return nullptr;
    // Looked up by number, so the same cell is found even if its place in the list has changed.
    for (const auto& c : g->cells)
        if (c.cell == chosenCell_) return &c;
    return nullptr;
}

// Draws the chosen cell from cached readings, or starts a read and returns. In that case
// chartShown() is not sent yet: the end of the read calls this method again, and that call draws
// or tells why not.
void TfrmBatteryHealth::showChart()
{
    const GroupHealth* g = chosenGroup();
    const CellHealth* c = chosenCell();
    auto nothing = [this](const QString& why) {
        chart_ = {};
        chtTrend->clear();
        lblChart->setText(why);
        emit chartShown();
    };
    if (!g || !c) return nothing(QStringLiteral("选择单体查看内阻趋势"));
    const GroupKey key{g->tsId, g->groupId};
    // A failed read is remembered, so moving through the group's cells does not repeat it each
    // time.
    if (auto e = readErrors_.find(key); e != readErrors_.end())
        return nothing(QStringLiteral("无法读取内阻记录: ") + e->second);
    auto it = readings_.find(key);
    if (it == readings_.end()) {
        if (fileExists(sources_.historyFile)) {
            chart_ = {};
            chtTrend->clear();
            lblChart->setText(QStringLiteral("正在读取…"));
            readGroupChart(key);
            return;
        }
        // Without a file an empty set of readings is cached, and the chart is made from that with
        // no background read.
        it = readings_.emplace(key, std::make_shared<const std::vector<CellReading>>()).first;
    }
    // The cache holds the whole group, so another cell of it is drawn without reading again.
    chart_ = healthChartOf(*g, *c, *it->second, settings_);
    chtTrend->draw(chart_);
    lblChart->setText(qText(chart_.caption));
    emit chartShown();
}

void TfrmBatteryHealth::readGroupChart(GroupKey key)
{
    // This group is already being read. A different group may start its own read meanwhile;
    // reading_ then names the newer one, and the older result is still stored under its own key.
    if (reading_ == key) return;
    reading_ = key;
    const int generation = generation_;
    auto* watcher = new QFutureWatcher<Readings>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        // Only if it is still this group's read, and before showChart() below: after a stale
        // result that call starts a new read, which reading_ would otherwise turn away.
        if (reading_ == key) reading_.reset();
        // Read before the last analysis: it may lack what that analysis saw.
        if (generation == generation_) {
            Readings r = watcher->result();
            if (r)
                readings_[key] = std::make_shared<const std::vector<CellReading>>(std::move(r.value));
            else
                readErrors_[key] = qText(r.error);
        }
        // Draws whatever is chosen now, which may be another group than the one just read.
        showChart();
    });
    watcher->setFuture(QtConcurrent::run([file = sources_.historyFile, key] {
        return groupResistanceReadings(file, key.tsId, key.groupId);
    }));
}

// Sets the buttons and the baseline scope from the current choice, rights and running state. It
// has to be called after a change to any of these.
void TfrmBatteryHealth::enableCommands()
{
    const bool admin = isAdministrator(CurUser);
    const bool cell = chosenCell() != nullptr;
    if (auto* items = qobject_cast<QStandardItemModel*>(cbBaselineScope->model())) items->item(1)->setEnabled(cell);
    // Falls back to the whole group when no cell is chosen. The index change calls this method
    // once more, and there the index is 0, so it goes no deeper.
    if (!cell && cbBaselineScope->currentIndex() == 1) cbBaselineScope->setCurrentIndex(0);
    btnBaseline->setEnabled(admin && !running_ && chosenGroup());
    btnBaseline->setToolTip(admin ? QStringLiteral("自所选日期起的读数重新取内阻基准")
                                  : QStringLiteral("仅管理员可设为基准"));
    btnRefresh->setEnabled(!running_);
    btnPrint->setEnabled(!shown_.empty());
    btnExport->setEnabled(!shown_.empty());
}

void TfrmBatteryHealth::btnBaselineClick()
{
    // Checked again at the click, as the button shows the rights of the last enableCommands().
    if (!isAdministrator(CurUser)) {
        showInfo("设为基准", "仅管理员可设为基准");
        return;
    }
    const GroupHealth* g = chosenGroup();
    if (!g || running_) return;
    // 0 means all cells of the group. With scope 1 and cell 5 chosen the mark is for cell 5 alone.
    const int cell = cbBaselineScope->currentIndex() == 1 && chosenCell() ? chosenCell_ : 0;
    // The picker's maximum was fixed when the panel was built; this holds the date to the day of
    // the click.
    const QDate from = std::min(dtBaselineFrom->date(), QDate::currentDate());
    const std::string which = cell ? "第" + std::to_string(cell) + "节单体" : std::string("全部单体");
    const std::string question = groupTitle(*g) + " " + which + "\n自 " + from.toString("yyyy-MM-dd").toStdString() +
                                 " 起的读数重新取内阻基准，确定吗？";
    if (!askYesNo("设为基准", question)) return;
    store::BaselineMark m;
    m.tsId = g->tsId;
    m.groupId = g->groupId;
    m.cell = cell;
    m.from = from;
    m.setBy = CurUser.UserName;
    m.setAt = QDateTime::currentDateTime();
    // Nothing is stored yet: the run writes the mark on its own thread and analysisEnded() reports
    // how that went.
    startAnalysis(m);
}

// Copies the rows and the chosen group, so print and sheet get the groups as filtered on screen.
// Without a chosen group the last part is empty.
HealthPrintInput TfrmBatteryHealth::printInput() const
{
    const GroupHealth* g = chosenGroup();
    return {shown_,
            "站点: " + cbStation->currentText().toStdString() + "   状态: " + cbState->currentText().toStdString(),
            analysedAt_, g ? std::optional<GroupHealth>(*g) : std::nullopt};
}

void TfrmBatteryHealth::btnPrintClick() { report::reportOutput().preview(prepareHealthReport(printInput()), this); }

void TfrmBatteryHealth::btnExportClick() { report::reportOutput().exportSheet(healthSheet(printInput()), this); }

void TfrmBatteryHealth::showStatus(const QString& text, bool problem)
{
    lblStatus->setText(text);
    // The empty style sheet takes the red of an earlier problem away again.
    lblStatus->setStyleSheet(problem ? QStringLiteral("color: red;") : QString());
}

}  // namespace bm::health
