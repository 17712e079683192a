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

    QTreeWidgetItem* rootNode() const;
    bool isRootNode(const QTreeWidgetItem* node) const;
    bool isStationNode(const QTreeWidgetItem* node) const;
    // The context menus that right clicks on the tree and the list would show now.
    QMenu* treeContextMenu() const;
    QMenu* listContextMenu() const;

public slots:
    // Opens the three files (creating "Data" and missing files) and reloads tree and list.
    void FormActivate();
    void reloadTree();
    void reloadList();
    void addTSClick();
    void modifyTSClick();
    void deleteTSClick();
    void addBatGroupClick();
    void modifyBatGroupClick();
    void deleteBatGroupClick();
    void totalInfoClick();
    void lvTSBatteryDblClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Station {
        std::int32_t id;
        std::string name;
    };
    QMenu* makeMenu(const QString& title, const QList<QPair<QString, void (TfrmTSBatteryGroup::*)()>>& items);
    QTreeWidgetItem* selectedRow() const;
    // The station node, or the root's selected station row.
    std::optional<Station> selectedStation() const;
    // The selected station node (not the root's list).
    std::optional<Station> selectedStationNode() const;
    // The station as stored; an empty record when it cannot be read (the reason is logged).
    TTSRecord storedStation(std::int32_t tsId) const;
    void runDialog(QDialog& dialog);

    RecordStore store_;
};

}  // namespace bm
