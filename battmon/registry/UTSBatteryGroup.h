#pragma once
// TfrmTSBatteryGroup "站点电池组信息": the station editor. Station tree on the left, a list of
// stations (root selected) or of one station's groups (station selected) on the right.
#include <QDialog>
#include <optional>

#include "registry/RecordStore.h"

class QMenu;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace bm {

class TfrmTSBatteryGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTSBatteryGroup(QWidget* parent = nullptr, RecordStore store = {});

    QMenuBar* editorMenu;
    QTreeWidget* tvTS;
    QTreeWidget* lvTSBattery;
    QMenu* pmAddTS;
    QMenu* pmModDelTS;
    QMenu* pmAddBatGroup;
    QMenu* pmModDelBatGroup;

    QTreeWidgetItem* RootNode() const;
    bool IsRootNode(const QTreeWidgetItem* node) const;
    bool IsStationNode(const QTreeWidgetItem* node) const;
    // The context menus that right clicks on the tree and the list would show now.
    QMenu* TreeContextMenu() const;
    QMenu* ListContextMenu() const;

public slots:
    // Opens the three files (creating "Data" and missing files) and reloads tree and list.
    void FormActivate();
    void ReloadTree();
    void ReloadList();
    void AddTSClick();
    void ModifyTSClick();
    void DeleteTSClick();
    void AddBatGroupClick();
    void ModifyBatGroupClick();
    void DeleteBatGroupClick();
    void TotalInfoClick();
    void lvTSBatteryDblClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Station {
        std::int32_t id;
        std::string name;
    };
    QMenu* MakeMenu(const QString& title, const QList<QPair<QString, void (TfrmTSBatteryGroup::*)()>>& items);
    QTreeWidgetItem* SelectedRow() const;
    // The station node, or the root's selected station row.
    std::optional<Station> SelectedStation() const;
    // The selected station node (not the root's list).
    std::optional<Station> SelectedStationNode() const;
    // The station as stored; an empty record when it cannot be read (the reason is logged).
    TTSRecord StoredStation(std::int32_t tsId) const;
    void RunDialog(QDialog& dialog);

    RecordStore store_;
};

}  // namespace bm
