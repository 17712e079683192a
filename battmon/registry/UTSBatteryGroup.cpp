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

void SetColumns(QTreeWidget* list, const ListRow& captions)
{
    QStringList labels;
    for (const auto& c : captions) labels << Q(c);
    list->setHeaderLabels(labels);
}

void AddRow(QTreeWidget* list, const ListRow& row)
{
    QStringList cells;
    for (const auto& c : row) cells << Q(c);
    list->addTopLevelItem(new QTreeWidgetItem(cells));
}

void Prompt(const char* text) { ShowInfo(kPromptCaption, text); }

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
    const int widths[] = {100, 250, 150, 100};
    for (int i = 0; i < 4; ++i) lvTSBattery->setColumnWidth(i, widths[i]);
    lvTSBattery->header()->setStretchLastSection(true);

    const Handler refreshAll = &TfrmTSBatteryGroup::ReloadTree;
    const Handler refreshList = &TfrmTSBatteryGroup::ReloadList;
    editorMenu = new QMenuBar;
    editorMenu->setObjectName("MainMenu1");
    editorMenu->addMenu(MakeMenu("站点(&T)", {{"添加站点(&A)", &TfrmTSBatteryGroup::AddTSClick},
                                           {"修改站点(&M)", &TfrmTSBatteryGroup::ModifyTSClick},
                                           {"删除站点(&D)", &TfrmTSBatteryGroup::DeleteTSClick},
                                           {"刷新(&R)", refreshAll},
                                           {"帮助(&H)", nullptr}}));
    editorMenu->addMenu(MakeMenu("电池组(&B)", {{"添加电池组(&A)", &TfrmTSBatteryGroup::AddBatGroupClick},
                                             {"修改电池组(&M)", &TfrmTSBatteryGroup::ModifyBatGroupClick},
                                             {"删除电池组(&D)", &TfrmTSBatteryGroup::DeleteBatGroupClick},
                                             {"刷新(&R)", refreshList},
                                             {"帮助(&H)", nullptr}}));
    editorMenu->addMenu(MakeMenu("信息(&I)", {{"总体信息(&T)", &TfrmTSBatteryGroup::TotalInfoClick}}));
    pmAddTS = MakeMenu({}, {{"添加站点(&T)", &TfrmTSBatteryGroup::AddTSClick}, {"刷新(&R)", refreshAll}, {"-", nullptr},
                            {"帮助(&H)", nullptr}});
    pmModDelTS = MakeMenu({}, {{"修改站点(&M)", &TfrmTSBatteryGroup::ModifyTSClick},
                               {"删除站点(&D)", &TfrmTSBatteryGroup::DeleteTSClick},
                               {"刷新(&R)", refreshAll},
                               {"-", nullptr},
                               {"帮助(&H)", nullptr}});
    pmAddBatGroup = MakeMenu({}, {{"添加电池组(&A)", &TfrmTSBatteryGroup::AddBatGroupClick},
                                  {"刷新(&R)", refreshList},
                                  {"-", nullptr},
                                  {"帮助(&H)", nullptr}});
    pmModDelBatGroup = MakeMenu({}, {{"修改电池组(&M)", &TfrmTSBatteryGroup::ModifyBatGroupClick},
                                     {"删除电池组(&D)", &TfrmTSBatteryGroup::DeleteBatGroupClick},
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

    connect(tvTS, &QTreeWidget::itemSelectionChanged, this, &TfrmTSBatteryGroup::ReloadList);
    connect(tvTS, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* m = TreeContextMenu()) {
            if (IsRootNode(tvTS->currentItem())) RootNode()->setExpanded(true);
            m->popup(tvTS->viewport()->mapToGlobal(at));
        }
    });
    connect(lvTSBattery, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // As in a Windows list view, a right click selects the row under it.
        if (QTreeWidgetItem* row = lvTSBattery->itemAt(at)) lvTSBattery->setCurrentItem(row);
        if (QMenu* m = ListContextMenu()) m->popup(lvTSBattery->viewport()->mapToGlobal(at));
    });
    connect(lvTSBattery, &QTreeWidget::itemDoubleClicked, this, &TfrmTSBatteryGroup::lvTSBatteryDblClick);
}

QMenu* TfrmTSBatteryGroup::MakeMenu(const QString& title, const QList<QPair<QString, Handler>>& items)
{
    auto* menu = new QMenu(title, this);
    for (const auto& [text, handler] : items) {
        if (text == "-") {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(text);
        if (handler) connect(a, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
    }
    return menu;
}

void TfrmTSBatteryGroup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfrmTSBatteryGroup::RunDialog(QDialog& dialog)
{
    ExecModal(dialog);
    // The editor becomes active again when its dialog closes: files reopened, tree rebuilt.
    FormActivate();
}

void TfrmTSBatteryGroup::FormActivate()
{
    try {
        store_.OpenEditorFiles();
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    ReloadTree();
}

QTreeWidgetItem* TfrmTSBatteryGroup::RootNode() const { return tvTS->topLevelItem(0); }

bool TfrmTSBatteryGroup::IsRootNode(const QTreeWidgetItem* node) const
{
    return node && !node->parent() && node->text(0) == kStationRootText;
}

bool TfrmTSBatteryGroup::IsStationNode(const QTreeWidgetItem* node) const
{
    return node && node->parent() && node->parent()->text(0) == kStationRootText;
}

void TfrmTSBatteryGroup::ReloadTree()
{
    const QSignalBlocker quiet(tvTS);
    tvTS->clear();
    auto* root = new QTreeWidgetItem(QStringList{kStationRootText});
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    tvTS->addTopLevelItem(root);
    try {
        for (const auto& s : store_.ListStations()) root->addChild(new QTreeWidgetItem(QStringList{Q(StationNameText(s.TS_Name))}));
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    root->setExpanded(true);
    tvTS->setCurrentItem(root);
    ReloadList();
}

void TfrmTSBatteryGroup::ReloadList()
{
    const QList<QTreeWidgetItem*> selected = tvTS->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* node = selected.front();
    lvTSBattery->clear();
    try {
        if (IsRootNode(node)) {
            SetColumns(lvTSBattery, StationColumns());
            for (const auto& s : store_.ListStations()) AddRow(lvTSBattery, StationRow(s));
        } else if (IsStationNode(node)) {
            SetColumns(lvTSBattery, GroupColumns());
            if (const auto id = store_.FindStationId(S(node->text(0))))
                for (const auto& g : store_.ListGroups(*id)) AddRow(lvTSBattery, GroupRow(g));
        }
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
}

QTreeWidgetItem* TfrmTSBatteryGroup::SelectedRow() const
{
    const QList<QTreeWidgetItem*> rows = lvTSBattery->selectedItems();
    return rows.isEmpty() ? nullptr : rows.front();
}

std::optional<TfrmTSBatteryGroup::Station> TfrmTSBatteryGroup::SelectedStationNode() const
{
    const QList<QTreeWidgetItem*> nodes = tvTS->selectedItems();
    if (nodes.isEmpty() || !IsStationNode(nodes.front())) return std::nullopt;
    const std::string name = S(nodes.front()->text(0));
    try {
        if (const auto id = store_.FindStationId(name)) return Station{*id, name};
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    return std::nullopt;
}

std::optional<TfrmTSBatteryGroup::Station> TfrmTSBatteryGroup::SelectedStation() const
{
    if (auto node = SelectedStationNode()) return node;
    const QList<QTreeWidgetItem*> nodes = tvTS->selectedItems();
    QTreeWidgetItem* row = SelectedRow();
    if (nodes.isEmpty() || !IsRootNode(nodes.front()) || !row) return std::nullopt;
    try {
        return Station{TextToInt(S(row->text(0))), S(row->text(1))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QMenu* TfrmTSBatteryGroup::TreeContextMenu() const
{
    QTreeWidgetItem* node = tvTS->currentItem();
    if (IsStationNode(node)) return pmModDelTS;
    if (IsRootNode(node)) return pmAddTS;
    return nullptr;
}

QMenu* TfrmTSBatteryGroup::ListContextMenu() const
{
    QTreeWidgetItem* node = tvTS->currentItem();
    const bool row = SelectedRow() != nullptr;
    if (IsStationNode(node)) return row ? pmModDelBatGroup : pmAddBatGroup;
    if (IsRootNode(node)) return row ? pmModDelTS : pmAddTS;
    return nullptr;
}

TTSRecord TfrmTSBatteryGroup::StoredStation(std::int32_t tsId) const
{
    try {
        return store_.GetStation(tsId).value_or(TTSRecord{});
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    return {};
}

void TfrmTSBatteryGroup::AddTSClick()
{
    TfrmTS dialog(this, store_);
    dialog.btnOK->setText(kAddCaption);
    RunDialog(dialog);
}

void TfrmTSBatteryGroup::ModifyTSClick()
{
    const auto st = SelectedStation();
    if (!st) return Prompt("请选择要修改的站点!");
    TTSRecord station = StoredStation(st->id);
    station.TS_ID = st->id;
    station.TS_Name = st->name;
    TfrmTS dialog(this, store_);
    dialog.FillForModify(station);
    RunDialog(dialog);
}

void TfrmTSBatteryGroup::DeleteTSClick()
{
    const auto st = SelectedStation();
    if (!st) return Prompt("请选择要删除的站点!");
    if (!ConfirmPrompt("您将要删除该站点,如果删除该站点也将删除该站点中相关电池组。确定要删除吗?")) return;
    if (store_.DeleteStation(st->name) == OpResult::Done) ReloadTree();
}

void TfrmTSBatteryGroup::AddBatGroupClick()
{
    const auto st = SelectedStation();
    if (!st) return Prompt("请选择要添加蓄电池组的站点!");
    const TTSRecord station = StoredStation(st->id);
    const std::string name = SelectedStationNode() ? st->name : station.TS_Name;
    TfrmBatGroup dialog(this, store_);
    dialog.FillForAdd(st->id, name, station);
    RunDialog(dialog);
}

void TfrmTSBatteryGroup::ModifyBatGroupClick()
{
    const auto st = SelectedStationNode();
    if (!st) return Prompt("请选择要修改蓄电池组的站点!");
    QTreeWidgetItem* row = SelectedRow();
    if (!row) return Prompt("请选择要修改的蓄电池组!");
    TBatGroupRecord group;
    try {
        group.BatGroupID = TextToInt(S(row->text(0)));
        group = store_.GetGroup(st->id, group.BatGroupID).value_or(group);
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    group.BatGroupName = S(row->text(1));
    group.Model = S(row->text(3));
    group.Brand = S(row->text(4));
    TfrmBatGroup dialog(this, store_);
    dialog.FillForModify(st->id, st->name, group);
    RunDialog(dialog);
}

void TfrmTSBatteryGroup::DeleteBatGroupClick()
{
    const auto st = SelectedStationNode();
    if (!st) return Prompt("请选择要删除蓄电池组的站点!");
    QTreeWidgetItem* row = SelectedRow();
    if (!row) return Prompt("请选择要删除的蓄电池组!");
    if (!ConfirmPrompt("您将要删除该蓄电池组。确定要删除吗?")) return;
    try {
        if (store_.DeleteGroup(st->id, TextToInt(S(row->text(0)))) == OpResult::Done) ReloadList();
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
}

void TfrmTSBatteryGroup::TotalInfoClick()
{
    TfrmTotalInfo dialog(this, store_);
    try {
        dialog.edtTitle->setText(Q(store_.ReadTitle()));
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    RunDialog(dialog);
}

void TfrmTSBatteryGroup::lvTSBatteryDblClick()
{
    QTreeWidgetItem* node = tvTS->currentItem();
    QTreeWidgetItem* row = SelectedRow();
    if (!row) return;
    if (IsRootNode(node)) {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == row->text(1)) {
                tvTS->setCurrentItem(node->child(i));
                return;
            }
    } else if (IsStationNode(node)) {
        ModifyBatGroupClick();
    }
}

}  // namespace bm
