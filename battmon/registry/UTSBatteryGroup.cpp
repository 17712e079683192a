/*
 * Shows the stations as a tree beside a list that follows the selected node, and routes the menu
 * commands to dialogs and to the RecordStore. Selecting a node runs reloadList. Showing the
 * window, or closing a dialog opened through runDialog, runs FormActivate, which opens the files
 * and rebuilds the tree and then the list. Nodes and rows hold display text and no record, so the
 * handlers get back to a record by parsing column text or by looking up the station name. A change
 * in the column order therefore has to be carried into the handlers too.
 */
#include "registry/UTSBatteryGroup.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "registry/Conversions.h"
#include "registry/EditorLists.h"
#include "registry/RegistryUi.h"
#include "registry/UBatGroupFrom.h"
#include "registry/UTSFrom.h"
#include "registry/UTotalInfo.h"

namespace bm {
namespace {

using Handler = void (TfrmTSBatteryGroup::*)();

// setHeaderLabels adds missing columns but does not remove surplus ones, so captions shorter than
// the previous set would leave old headings at the end.
void setColumns(QTreeWidget* list, const ListRow& captions)
{
    QStringList labels;
    for (const auto& c : captions) labels << qText(c);
    list->setHeaderLabels(labels);
}

void addRow(QTreeWidget* list, const ListRow& row)
{
    QStringList cells;
    for (const auto& c : row) cells << qText(c);
    list->addTopLevelItem(new QTreeWidgetItem(cells));
}

// Returns void, which lets the void handlers write "return prompt(...)" to warn and leave in one
// statement.
void prompt(const char* text) { showInfo(kPromptCaption, text); }

}  // namespace

TfrmTSBatteryGroup::TfrmTSBatteryGroup(QWidget* parent, RecordStore store) : QDialog(parent), store_(std::move(store))
{
    setWindowTitle("站点电池组信息");
    resize(1000, 640);  // the size it returns to when un-maximised
    setWindowState(Qt::WindowMaximized);

    tvTS = new QTreeWidget;
    tvTS->setHeaderHidden(true);
    tvTS->setContextMenuPolicy(Qt::CustomContextMenu);
    lvTSBattery = new QTreeWidget;
    lvTSBattery->setColumnCount(5);
    lvTSBattery->setRootIsDecorated(false);
    lvTSBattery->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTSBattery->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTSBattery->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTSBattery->setContextMenuPolicy(Qt::CustomContextMenu);
    // Widths for columns 0 to 3. Column 4 gets none, because the last section stretches over the
    // remaining space.
    const int widths[] = {100, 250, 150, 100};
    for (int i = 0; i < 4; ++i) lvTSBattery->setColumnWidth(i, widths[i]);
    lvTSBattery->header()->setStretchLastSection(true);

    // Refreshing from a station menu rebuilds the tree and puts the selection back on the root.
    // Refreshing from a group menu reloads the list alone, so the selected station stays selected.
    const Handler refreshAll = &TfrmTSBatteryGroup::reloadTree;
    const Handler refreshList = &TfrmTSBatteryGroup::reloadList;
    editorMenu = new QMenuBar;
    editorMenu->setObjectName("MainMenu1");
    editorMenu->addMenu(makeMenu("站点(&T)", {{"添加站点(&A)", &TfrmTSBatteryGroup::addTSClick},
                                           {"修改站点(&M)", &TfrmTSBatteryGroup::modifyTSClick},
                                           {"删除站点(&D)", &TfrmTSBatteryGroup::deleteTSClick},
                                           {"刷新(&R)", refreshAll},
                                           {"帮助(&H)", nullptr}}));
    editorMenu->addMenu(makeMenu("电池组(&B)", {{"添加电池组(&A)", &TfrmTSBatteryGroup::addBatGroupClick},
                                             {"修改电池组(&M)", &TfrmTSBatteryGroup::modifyBatGroupClick},
                                             {"删除电池组(&D)", &TfrmTSBatteryGroup::deleteBatGroupClick},
                                             {"刷新(&R)", refreshList},
                                             {"帮助(&H)", nullptr}}));
    editorMenu->addMenu(makeMenu("信息(&I)", {{"总体信息(&T)", &TfrmTSBatteryGroup::totalInfoClick}}));
    pmAddTS = makeMenu({}, {{"添加站点(&T)", &TfrmTSBatteryGroup::addTSClick}, {"刷新(&R)", refreshAll}, {"-", nullptr},
                            {"帮助(&H)", nullptr}});
    pmModDelTS = makeMenu({}, {{"修改站点(&M)", &TfrmTSBatteryGroup::modifyTSClick},
                               {"删除站点(&D)", &TfrmTSBatteryGroup::deleteTSClick},
                               {"刷新(&R)", refreshAll},
                               {"-", nullptr},
                               {"帮助(&H)", nullptr}});
    pmAddBatGroup = makeMenu({}, {{"添加电池组(&A)", &TfrmTSBatteryGroup::addBatGroupClick},
                                  {"刷新(&R)", refreshList},
                                  {"-", nullptr},
                                  {"帮助(&H)", nullptr}});
    pmModDelBatGroup = makeMenu({}, {{"修改电池组(&M)", &TfrmTSBatteryGroup::modifyBatGroupClick},
                                     {"删除电池组(&D)", &TfrmTSBatteryGroup::deleteBatGroupClick},
                                     {"刷新(&R)", refreshList},
                                     {"-", nullptr},
                                     {"帮助(&H)", nullptr}});

    auto* split = new QSplitter;
    split->addWidget(tvTS);
    split->addWidget(lvTSBattery);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 780});
    auto* box = new QVBoxLayout(this);
    box->setMenuBar(editorMenu);
    box->addWidget(split);

    // Keeps the list in step with the tree. reloadTree blocks this signal while it works and calls
    // reloadList itself.
    connect(tvTS, &QTreeWidget::itemSelectionChanged, this, &TfrmTSBatteryGroup::reloadList);
    connect(tvTS, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu depends on the tree's current item, not on the item at the click position.
        if (QMenu* m = treeContextMenu()) {
            if (isRootNode(tvTS->currentItem())) rootNode()->setExpanded(true);
            m->popup(tvTS->viewport()->mapToGlobal(at));
        }
    });
    connect(lvTSBattery, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // As in a Windows list view, a right click selects the row under it.
        if (QTreeWidgetItem* row = lvTSBattery->itemAt(at)) lvTSBattery->setCurrentItem(row);
        // Must come after the row is selected, because listContextMenu offers modify and delete or
        // add depending on whether there is a selected row.
        if (QMenu* m = listContextMenu()) m->popup(lvTSBattery->viewport()->mapToGlobal(at));
    });
    connect(lvTSBattery, &QTreeWidget::itemDoubleClicked, this, &TfrmTSBatteryGroup::lvTSBatteryDblClick);
}

// Builds a menu from pairs of text and handler. The text "-" makes a separator, and a null handler
// leaves the entry unconnected. The window is the parent, so it also deletes the context menus,
// which belong to no menu bar.
QMenu* TfrmTSBatteryGroup::makeMenu(const QString& title, const QList<QPair<QString, Handler>>& items)
{
    auto* menu = new QMenu(title, this);
    for (const auto& [text, handler] : items) {
        if (text == "-") {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(text);
        // The init-capture copies the handler, since C++17 does not allow a structured binding to
        // be captured directly. The lambda also drops the bool that triggered() carries, which the
        // handlers do not take.
        if (handler) connect(a, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
    }
    return menu;
}

void TfrmTSBatteryGroup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

// The dialog's result is not examined, so the rebuild, which moves the selection to the root,
// happens after a cancel too.
void TfrmTSBatteryGroup::runDialog(QDialog& dialog)
{
    execModal(dialog);
    // The editor becomes active again when its dialog closes: files reopened, tree rebuilt.
    FormActivate();
}

void TfrmTSBatteryGroup::FormActivate()
{
    try {
        store_.openEditorFiles();
    } catch (const std::exception& e) {
        // A failure to open is logged and the reload still runs, so the tree shows at least its
        // root.
        WriteGlobalLog(e.what());
    }
    reloadTree();
}

QTreeWidgetItem* TfrmTSBatteryGroup::rootNode() const { return tvTS->topLevelItem(0); }

bool TfrmTSBatteryGroup::isRootNode(const QTreeWidgetItem* node) const
{
    return node && !node->parent() && node->text(0) == kStationRootText;
}

// Requires a parent, while isRootNode requires that there is none, so a node can never pass both
// tests. A null node fails both, which lets callers pass currentItem() unchecked.
bool TfrmTSBatteryGroup::isStationNode(const QTreeWidgetItem* node) const
{
    return node && node->parent() && node->parent()->text(0) == kStationRootText;
}

void TfrmTSBatteryGroup::reloadTree()
{
    // Clearing the tree and setting the current item would otherwise emit itemSelectionChanged and
    // fill the list from a half-built tree.
    const QSignalBlocker quiet(tvTS);
    tvTS->clear();
    auto* root = new QTreeWidgetItem(QStringList{kStationRootText});
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    tvTS->addTopLevelItem(root);
    try {
        // The node text is more than a label: reloadList and selectedStationNode pass it to
        // FindStationId to get the station number.
        for (const auto& s : store_.ListStations()) root->addChild(new QTreeWidgetItem(QStringList{qText(stationNameText(s.TS_Name))}));
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    root->setExpanded(true);
    // Must precede reloadList, which decides what to show from the tree's selection. The explicit
    // call is needed because the signal is still blocked.
    tvTS->setCurrentItem(root);
    reloadList();
}

void TfrmTSBatteryGroup::reloadList()
{
    const QList<QTreeWidgetItem*> selected = tvTS->selectedItems();
    // With no node selected the list keeps its present rows, since it is cleared only after this
    // test.
    if (selected.isEmpty()) return;
    QTreeWidgetItem* node = selected.front();
    lvTSBattery->clear();
    try {
        if (isRootNode(node)) {
            setColumns(lvTSBattery, stationColumns());
            for (const auto& s : store_.ListStations()) addRow(lvTSBattery, stationRow(s));
        } else if (isStationNode(node)) {
            setColumns(lvTSBattery, groupColumns());
            // If the name is not found, the group headings stand over an empty list.
            if (const auto id = store_.FindStationId(stdText(node->text(0))))
                for (const auto& g : store_.ListGroups(*id)) addRow(lvTSBattery, groupRow(g));
        }
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
}

QTreeWidgetItem* TfrmTSBatteryGroup::selectedRow() const
{
    const QList<QTreeWidgetItem*> rows = lvTSBattery->selectedItems();
    return rows.isEmpty() ? nullptr : rows.front();
}

// The result is empty when no station node is selected, when the name is not found and when the
// lookup throws. Callers show the same prompt for all three.
std::optional<TfrmTSBatteryGroup::Station> TfrmTSBatteryGroup::selectedStationNode() const
{
    const QList<QTreeWidgetItem*> nodes = tvTS->selectedItems();
    if (nodes.isEmpty() || !isStationNode(nodes.front())) return std::nullopt;
    const std::string name = stdText(nodes.front()->text(0));
    try {
        if (const auto id = store_.FindStationId(name)) return Station{*id, name};
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    return std::nullopt;
}

std::optional<TfrmTSBatteryGroup::Station> TfrmTSBatteryGroup::selectedStation() const
{
    if (auto node = selectedStationNode()) return node;
    const QList<QTreeWidgetItem*> nodes = tvTS->selectedItems();
    QTreeWidgetItem* row = selectedRow();
    // The row may be read as a station only while the root is selected. Under a station node
    // column 0 holds a group number, and group 3 would be taken for station 3.
    if (nodes.isEmpty() || !isRootNode(nodes.front()) || !row) return std::nullopt;
    try {
        return Station{textToInt(stdText(row->text(0))), stdText(row->text(1))};
    } catch (const std::exception&) {
        // Text that does not parse as a number counts as no selection.
        return std::nullopt;
    }
}

QMenu* TfrmTSBatteryGroup::treeContextMenu() const
{
    QTreeWidgetItem* node = tvTS->currentItem();
    if (isStationNode(node)) return pmModDelTS;
    if (isRootNode(node)) return pmAddTS;
    return nullptr;
}

// The selected node tells whether rows are stations or groups, and the selected row tells whether
// there is something to modify or delete.
QMenu* TfrmTSBatteryGroup::listContextMenu() const
{
    QTreeWidgetItem* node = tvTS->currentItem();
    const bool row = selectedRow() != nullptr;
    if (isStationNode(node)) return row ? pmModDelBatGroup : pmAddBatGroup;
    if (isRootNode(node)) return row ? pmModDelTS : pmAddTS;
    return nullptr;
}

TTSRecord TfrmTSBatteryGroup::storedStation(std::int32_t tsId) const
{
    try {
        return store_.GetStation(tsId).value_or(TTSRecord{});
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    return {};
}

void TfrmTSBatteryGroup::addTSClick()
{
    TfrmTS dialog(this, store_);
    dialog.btnOK->setText(kAddCaption);
    runDialog(dialog);
}

void TfrmTSBatteryGroup::modifyTSClick()
{
    const auto st = selectedStation();
    if (!st) return prompt("请选择要修改的站点!");
    TTSRecord station = storedStation(st->id);
    // Number and name come from the selection and the link settings from the store. The dialog
    // therefore names the right station even when storedStation returned an empty record.
    station.TS_ID = st->id;
    station.TS_Name = st->name;
    TfrmTS dialog(this, store_);
    dialog.fillForModify(station);
    runDialog(dialog);
}

void TfrmTSBatteryGroup::deleteTSClick()
{
    const auto st = selectedStation();
    if (!st) return prompt("请选择要删除的站点!");
    if (!confirmPrompt("您将要删除该站点,如果删除该站点也将删除该站点中相关电池组。确定要删除吗?")) return;
    // Deletion goes by name, not by number. No editing dialog runs here, so the tree is reloaded
    // by hand, and only after success; otherwise the selection stays where it was.
    if (store_.DeleteStation(st->name) == OpResult::Done) reloadTree();
}

void TfrmTSBatteryGroup::addBatGroupClick()
{
    const auto st = selectedStation();
    if (!st) return prompt("请选择要添加蓄电池组的站点!");
    const TTSRecord station = storedStation(st->id);
    // For a selected tree node the name is the node's text. For a row of the root's list it is
    // taken from the stored record.
    const std::string name = selectedStationNode() ? st->name : station.TS_Name;
    TfrmBatGroup dialog(this, store_);
    dialog.fillForAdd(st->id, name, station);
    runDialog(dialog);
}

void TfrmTSBatteryGroup::modifyBatGroupClick()
{
    // Needs a station node, not selectedStation: a row of the root's list would also satisfy that,
    // but its first column is a station number.
    const auto st = selectedStationNode();
    if (!st) return prompt("请选择要修改蓄电池组的站点!");
    QTreeWidgetItem* row = selectedRow();
    if (!row) return prompt("请选择要修改的蓄电池组!");
    TBatGroupRecord group;
    try {
        group.BatGroupID = textToInt(stdText(row->text(0)));
        // The number is set before the lookup, so the fallback record for a group that is not
        // found still carries it.
        group = store_.GetGroup(st->id, group.BatGroupID).value_or(group);
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    // Name, model and brand are taken from columns 1, 3 and 4 of the list, replacing the stored
    // values, so groupRow must keep that order.
    group.BatGroupName = stdText(row->text(1));
    group.Model = stdText(row->text(3));
    group.Brand = stdText(row->text(4));
    TfrmBatGroup dialog(this, store_);
    dialog.fillForModify(st->id, st->name, group);
    runDialog(dialog);
}

void TfrmTSBatteryGroup::deleteBatGroupClick()
{
    const auto st = selectedStationNode();
    if (!st) return prompt("请选择要删除蓄电池组的站点!");
    QTreeWidgetItem* row = selectedRow();
    if (!row) return prompt("请选择要删除的蓄电池组!");
    if (!confirmPrompt("您将要删除该蓄电池组。确定要删除吗?")) return;
    try {
        // Reloading only the list keeps the station selected and shows its remaining groups.
        if (store_.DeleteGroup(st->id, textToInt(stdText(row->text(0)))) == OpResult::Done) reloadList();
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
}

void TfrmTSBatteryGroup::totalInfoClick()
{
    TfrmTotalInfo dialog(this, store_);
    try {
        dialog.edtTitle->setText(qText(store_.ReadTitle()));
    } catch (const std::exception& e) {
        // After a failed read the dialog still opens, with the title field as its constructor left
        // it.
        WriteGlobalLog(e.what());
    }
    runDialog(dialog);
}

// Under the root a double click moves to the station's node, found by comparing its text with the
// name in column 1; the first match wins. Under a station it opens the group for modification.
void TfrmTSBatteryGroup::lvTSBatteryDblClick()
{
    QTreeWidgetItem* node = tvTS->currentItem();
    QTreeWidgetItem* row = selectedRow();
    if (!row) return;
    if (isRootNode(node)) {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == row->text(1)) {
                // This selection change runs reloadList, which clears the list and deletes the
                // item behind row. The loop must end here, because its test would read that item
                // again.
                tvTS->setCurrentItem(node->child(i));
                return;
            }
    } else if (isStationNode(node)) {
        modifyBatGroupClick();
    }
}

}  // namespace bm
