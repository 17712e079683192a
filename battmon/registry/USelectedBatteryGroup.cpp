/*
 * Turns a chosen list row into the program's current group. Showing the dialog refills the list
 * through showEvent and FormActivate. btnOKClick reads the station and group numbers back from the
 * row text, makes that group current, and then runs the hook that fits SelectMode. That order
 * matters, because the hook arguments are computed from CurGroup. Cancel leaves the current group
 * alone and disables the history buttons.
 */
#include "registry/USelectedBatteryGroup.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "registry/Conversions.h"
#include "registry/RegistryUi.h"
#include "registry/RunState.h"

namespace bm {

TfrmSelectBatteryGroup::TfrmSelectBatteryGroup(QWidget* parent, RecordStore store, const PickerHooks& hooks)
    : QDialog(parent), store_(std::move(store)), hooks_(hooks)
{
    setWindowTitle("选择电池组");
    lvTSBattery = new QTreeWidget;
    lvTSBattery->setColumnCount(4);
    lvTSBattery->setRootIsDecorated(false);
    lvTSBattery->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTSBattery->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTSBattery->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The two number columns keep their widths; the two name columns share the rest.
    QHeaderView* header = lvTSBattery->header();
    header->setStretchLastSection(false);
    lvTSBattery->setColumnWidth(0, 80);
    lvTSBattery->setColumnWidth(2, 90);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    btnOK = new QPushButton("确定");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("取消");
    layOutDialog(this, lvTSBattery, {btnOK, btnCancel});
    resize(560, 380);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSelectBatteryGroup::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSelectBatteryGroup::btnCancelClick);
}

void TfrmSelectBatteryGroup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfrmSelectBatteryGroup::FormActivate()
{
    lvTSBattery->setHeaderLabels({"站点编号", "站点名称", "蓄电池组编号", "蓄电池组名称"});
    // Cleared before the file test, so a missing file leaves an empty list rather than the rows of
    // an earlier showing.
    lvTSBattery->clear();
    if (!store_.groupRecordFile().exists()) {
        showInfo(kPromptCaption, "蓄电池组文件不存在!");
        return;
    }
    try {
        for (const auto& g : store_.listAllGroups())
            lvTSBattery->addTopLevelItem(new QTreeWidgetItem(QStringList{
                QString::number(g.TS_ID), qText(g.TS_Name), QString::number(g.BatGroupID), qText(g.BatGroupName)}));
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
}

void TfrmSelectBatteryGroup::btnOKClick()
{
    const QList<QTreeWidgetItem*> rows = lvTSBattery->selectedItems();
    if (rows.isEmpty()) {
        showInfo(kPromptCaption, "请选择电池组");
        return;
    }
    // Copied once, so the whole method follows one mode even if SelectMode changes during the
    // calls below.
    const PickerMode mode = SelectMode;
    // Without a mode, OK has no effect and the picker stays open.
    if (mode == PickerMode::None) return;
    try {
        // Columns 0 and 2 hold the station and group numbers, as filled in FormActivate, so the
        // column order must match in both places. If this throws, no hook runs and the picker
        // stays open.
        makeGroupCurrent(store_, textToInt(stdText(rows.front()->text(0))), textToInt(stdText(rows.front()->text(2))));
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
        return;
    }
    if (mode == PickerMode::RealTimeView || mode == PickerMode::DeviceDataBackupResume) {
        // The device window runs while the picker is hidden; the picker closes after it.
        const auto& open = mode == PickerMode::RealTimeView ? hooks_.openRealTime : hooks_.openFolderPicker;
        hide();
        // A hook may be unset, so each one is tested before its call.
        if (open) open();
    } else if (mode == PickerMode::HistoryDataView) {
        if (hooks_.showHistorySelection) hooks_.showHistorySelection(historyLabel(CurGroup), historyButtonsFor(CurGroup));
    } else if (hooks_.setTestButtons) {
        // Reached for the modes not named above.
        hooks_.setTestButtons(testButtonsFor(CurUser));
    }
    // Still needed after hide(), since it is what sets the dialog's result to Accepted.
    accept();
}

void TfrmSelectBatteryGroup::btnCancelClick()
{
    if (hooks_.disableHistoryButtons) hooks_.disableHistoryButtons();
    reject();
}

}  // namespace bm
