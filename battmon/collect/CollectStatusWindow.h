#pragma once
// The "数据采集" window: how the collection of each group's logs went, one row per station, group
// and kind from History.db's status table, failing kinds in red; above it the settings in force
// (Collect.ini). "刷新" reads both again, and so does a timer while the window is open.
//
// It reads the file on the UI thread (a few hundred rows, which WAL never makes wait for a
// writer) and talks to no station. A file that is missing or cannot be read is said in the
// window, never in a box: the timer would repeat a box every time it fires.
#include <QDialog>
#include <filesystem>
#include <vector>

#include "collect/CollectStatusView.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace bm::collect {

class TfrmCollectStatus : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 30000;

    struct Sources {
        std::filesystem::path historyFile;   // History.db
        std::filesystem::path settingsFile;  // Collect.ini
        std::filesystem::path dataDir;       // the group file's folder, for the names
        bool collects = true;                // false on a desk: it shows what the file holds
    };
    // The program root's History.db, Collect.ini and Data.
    static Sources defaultSources(bool collects);

    explicit TfrmCollectStatus(Sources sources, QWidget* parent = nullptr);

    // Reads the settings, the group file's names and the status rows again.
    void btnRefreshClick();

    // The lines shown (the station filter applied).
    const std::vector<CollectStatusLine>& lines() const { return shown_; }

    QLabel* lblSettings;
    QComboBox* cbStation;
    QPushButton* btnRefresh;
    QTableWidget* sgCollectStatus;
    QLabel* lblStatus;
    QTimer* tmrRefresh;

private:
    // Every row of the file; a failure text, or an empty list with `missing` set when there is no file.
    store::StoreResult<std::vector<store::CollectStatusRow>> readRows(bool& missing);
    void fillStations(const GroupNames& names);
    void showLines();
    void showStatus(const QString& text, bool problem);

    Sources sources_;
    std::vector<CollectStatusLine> all_;
    std::vector<CollectStatusLine> shown_;
};

}  // namespace bm::collect
