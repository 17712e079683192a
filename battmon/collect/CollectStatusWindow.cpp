/*
 * Shows the status rows in a table and keeps them current. The constructor, the refresh button,
 * the station box and the timer all lead to btnRefreshClick(), which loads the settings, reads the
 * rows, turns them into all_, rebuilds the station box and then fills the table. That order
 * matters, as showLines() filters all_ into shown_ by the station chosen in the box. The line at
 * the bottom comes last and counts what is in shown_.
 */
#include "collect/CollectStatusWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <system_error>

#include "platform/ProgramRoot.h"
#include "platform/UiKit.h"
#include "registry/RecordStore.h"

namespace bm::collect {

namespace {

// A reader never waits long for a writer's lock: the next refresh tries again.
constexpr std::chrono::milliseconds kReadBusyTimeout{250};

QString qText(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfrmCollectStatus::Sources TfrmCollectStatus::defaultSources(bool collects)
{
    return {store::CollectStatus::defaultFile(), programRoot() / kCollectConfigFile, programRoot() / "Data", collects};
}

TfrmCollectStatus::TfrmCollectStatus(Sources sources, QWidget* parent) : QDialog(parent), sources_(std::move(sources))
{
    setObjectName("frmCollectStatus");
    setWindowTitle(QStringLiteral("数据采集"));
    auto* lay = new QVBoxLayout(this);

    lblSettings = namedLabel({}, "lblSettings", this);
    lblSettings->setWordWrap(true);
    lay->addWidget(lblSettings);

    // Made without a parent; addLayout() below hands it to lay. The widgets get the dialog as
    // parent, so Qt deletes them with it.
    auto* bar = new QHBoxLayout;
    cbStation = new QComboBox(this);
    cbStation->setObjectName("cbStation");
    cbStation->setMinimumWidth(160);
    btnRefresh = namedButton(QStringLiteral("刷新"), "btnRefresh", this);
    auto* btnClose = namedButton(QStringLiteral("关闭"), "btnClose", this);
    bar->addWidget(new QLabel(QStringLiteral("站点:"), this));
    bar->addWidget(cbStation);
    bar->addStretch(1);
    bar->addWidget(btnRefresh);
    bar->addWidget(btnClose);
    lay->addLayout(bar);

    QStringList titles;
    for (const auto& t : collectColumnTitles()) titles << qText(t);
    sgCollectStatus = new QTableWidget(0, kCollectColumnCount, this);
    sgCollectStatus->setObjectName("sgCollectStatus");
    sgCollectStatus->setHorizontalHeaderLabels(titles);
    sgCollectStatus->verticalHeader()->hide();
    sgCollectStatus->verticalHeader()->setDefaultSectionSize(22);
    sgCollectStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgCollectStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In CollectColumn order. A column added without a width here would get 0, as the rest of the
    // array is zero-filled.
    const int widths[kCollectColumnCount] = {110, 90, 190, 150, 150, 95, 95, 95, 240};
    for (int c = 0; c < kCollectColumnCount; ++c) sgCollectStatus->setColumnWidth(c, widths[c]);
    sgCollectStatus->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(sgCollectStatus, 1);

    lblStatus = namedLabel({}, "lblStatus", this);
    lblStatus->setWordWrap(true);
    lay->addWidget(lblStatus);

    tmrRefresh = new QTimer(this);
    tmrRefresh->setObjectName("tmrRefresh");
    tmrRefresh->setInterval(kRefreshMs);

    connect(btnRefresh, &QPushButton::clicked, this, &TfrmCollectStatus::btnRefreshClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The new index is not passed on: the slot takes the station from the box itself. Choosing a
    // station thus reads the file again too, not just filters the lines at hand.
    connect(cbStation, &QComboBox::currentIndexChanged, this, &TfrmCollectStatus::btnRefreshClick);
    connect(tmrRefresh, &QTimer::timeout, this, &TfrmCollectStatus::btnRefreshClick);
    resize(1300, 600);

    // Fills the window before it is shown; the timer's first tick comes only after a full interval
    // of 30 seconds.
    btnRefreshClick();
    tmrRefresh->start();
}

store::StoreResult<std::vector<store::CollectStatusRow>> TfrmCollectStatus::readRows(bool& missing)
{
    using R = store::StoreResult<std::vector<store::CollectStatusRow>>;
    // Looking must not make a History.db where there is none: a connection kept open would make
    // the file anew once it was removed, so each read opens its own.
    std::error_code ec;
    // With an error code exists() does not throw. It returns false when the check itself fails, so
    // such a path counts as missing too.
    missing = !std::filesystem::exists(sources_.historyFile, ec);
    if (missing) return R::success({});
    store::CollectStatus status;
    if (auto st = status.open(sources_.historyFile, kReadBusyTimeout); !st) return R::failure(st.error);
    return status.rows();
}

void TfrmCollectStatus::btnRefreshClick()
{
    const auto settings = CollectSettings::load(sources_.settingsFile);
    lblSettings->setText(qText(collectSettingsText(settings, sources_.collects)));
    QStringList problems;
    for (const auto& p : settings.problems) problems << qText(p);
    lblSettings->setToolTip(problems.join('\n'));

    bool missing = false;
    auto rows = readRows(missing);
    // The names are read only when there is a row to name, so a missing or empty status file does
    // not touch the group file.
    const GroupNames names = rows.value.empty() ? GroupNames{} : GroupNames::read(RecordStore(sources_.dataDir));
    all_.clear();
    for (const auto& r : rows.value) all_.push_back(collectStatusLine(r, names));
    // The box has to be rebuilt before the table: a chosen station that has no rows left falls
    // back to "全部", and showLines() must filter by that.
    fillStations(names);
    showLines();

    // A missing file arrives as a success without rows, so only the flag tells it from an empty
    // table. It is said without red, since nothing may have been collected yet.
    if (!rows) {
        showStatus(QStringLiteral("无法读取采集状态: ") + qText(rows.error), true);
    } else if (missing) {
        showStatus(QStringLiteral("尚无采集记录: %1 不存在").arg(qText(sources_.historyFile.string())), false);
    } else {
        // Counted over shown_, so both numbers follow the station filter.
        int failing = 0;
        for (const auto& l : shown_) failing += l.failing ? 1 : 0;
        QString text = QStringLiteral("共 %1 项, 失败 %2 项; 刷新于 %3")
                           .arg(shown_.size())
                           .arg(failing)
                           .arg(QDateTime::currentDateTime().toString("HH:mm:ss"));
        if (!names.error.empty()) text += QStringLiteral("; 站点名称无法读取: ") + qText(names.error);
        // Names that can't be read turn the line red although the rows are good: the table then
        // shows "#" and numbers.
        showStatus(text, !names.error.empty());
    }
}

void TfrmCollectStatus::fillStations(const GroupNames& names)
{
    // Must be taken before clear(). The entry "全部" carries no data, so an invalid value stands for
    // no filter.
    const QVariant current = cbStation->currentData();
    std::map<int, std::string> stations;
    // emplace() ignores an id already present, so the many rows of a station give one entry, and
    // the map puts the entries in order of station number.
    for (const auto& l : all_) stations.emplace(l.tsId, names.station(l.tsId));
    // clear(), addItem() and setCurrentIndex() can change the current index, which is connected to
    // btnRefreshClick(). Without the blocker a refresh would start another from inside itself.
    const QSignalBlocker quiet(cbStation);
    cbStation->clear();
    cbStation->addItem(QStringLiteral("全部"));
    for (const auto& [id, name] : stations) cbStation->addItem(qText(name), id);
    // A station chosen before stays chosen while it has rows.
    const int at = current.isValid() ? cbStation->findData(current) : -1;
    cbStation->setCurrentIndex(at < 0 ? 0 : at);
}

void TfrmCollectStatus::showLines()
{
    const QVariant station = cbStation->currentData();
    shown_.clear();
    for (const auto& l : all_)
        if (!station.isValid() || station.toInt() == l.tsId) shown_.push_back(l);

    // Kept across the refill so that a timer refresh does not move the table under the user's
    // eyes. It is set again after the rows are in, as the range depends on them.
    const int scroll = sgCollectStatus->verticalScrollBar()->value();
    sgCollectStatus->setRowCount(static_cast<int>(shown_.size()));
    for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
        const auto& line = shown_[static_cast<std::size_t>(r)];
        for (int c = 0; c < kCollectColumnCount; ++c) {
            // setItem() takes ownership and deletes the item it replaces. A new item each time
            // also drops the red and the tooltip of the line that stood there before.
            auto* item = new QTableWidgetItem(qText(line.cells[static_cast<std::size_t>(c)]));
            if (line.failing) item->setForeground(Qt::red);
            // KeptLast to Failures are columns 5 to 7, the counts. The range test needs them to
            // stay next to each other in CollectColumn.
            if (c >= static_cast<int>(CollectColumn::KeptLast) && c <= static_cast<int>(CollectColumn::Failures))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sgCollectStatus->setItem(r, c, item);
        }
        // The loop above has set an item in each column, so this one exists. Its tooltip shows the
        // whole error where the column cuts it off.
        auto* error = sgCollectStatus->item(r, static_cast<int>(CollectColumn::LastError));
        if (line.failing)
            error->setToolTip(error->text());
        else if (!line.pastError.empty())
            error->setToolTip(QStringLiteral("已恢复; 此前的错误: ") + qText(line.pastError));
    }
    sgCollectStatus->verticalScrollBar()->setValue(scroll);
}

void TfrmCollectStatus::showStatus(const QString& text, bool problem)
{
    lblStatus->setText(text);
    // An empty style sheet takes away the red that an earlier refresh may have set.
    lblStatus->setStyleSheet(problem ? QStringLiteral("color: red;") : QString());
}

}  // namespace bm::collect
