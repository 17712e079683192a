#pragma once
// The "电池健康" window: every group of every station, weakest first (filters by station and
// state); the chosen group's cells; the chosen cell's resistance trend against its baseline and
// levels, with its fitted line and forecast. "设为基准" (administrators) sets the date a group's
// or a cell's baseline is taken from and analyses again; "刷新" analyses again; print and export.
//
// The analysis (HealthSource) and the chart's reading of History.db run on the thread pool: the
// first analysis of a big file takes seconds and the window says "正在分析…" meanwhile. It
// talks to no station, so a desk can open it too. A History.db missing or unreadable is said in
// the window, never in a box.
#include <QDateTime>
#include <QDialog>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "health/HealthAnalysis.h"
#include "health/HealthChart.h"
#include "health/HealthPrint.h"
#include "health/HealthReport.h"
#include "health/HealthSettings.h"
#include "store/BaselineMarks.h"

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace bm::health {

class HealthSource;
class HealthTrendChart;

class TfrmBatteryHealth : public QDialog {
    Q_OBJECT
public:
    struct Sources {
        std::filesystem::path historyFile;   // History.db
        std::filesystem::path settingsFile;  // Health.ini
        std::filesystem::path dataDir;       // the group file
        // Called on the analysis thread before each analysis reads anything: tests hold it there
        // to see the window while it waits.
        std::function<void()> beforeAnalysis;
    };
    // The program root's History.db, Health.ini and Data.
    static Sources defaultSources();

    explicit TfrmBatteryHealth(Sources sources, QWidget* parent = nullptr);
    ~TfrmBatteryHealth() override;

    // Reads Health.ini and the group file and analyses again (once the analysis under way ends).
    void btnRefreshClick();
    // Administrators only: asks, keeps the mark, analyses again.
    void btnBaselineClick();
    void btnPrintClick();
    void btnExportClick();

    bool analysing() const { return running_; }
    const HealthReport& report() const { return report_; }
    const std::vector<GroupHealth>& shownGroups() const { return shown_; }
    // The chart drawn (empty while none is).
    const HealthChart& chart() const { return chart_; }

    QComboBox* cbStation;
    QComboBox* cbState;
    QPushButton* btnRefresh;
    QComboBox* cbBaselineScope;  // "整组" or "所选单体"
    QDateEdit* dtBaselineFrom;
    QPushButton* btnBaseline;
    QPushButton* btnPrint;
    QPushButton* btnExport;
    QLabel* lblStatus;
    QTableWidget* sgGroups;
    QTableWidget* sgCells;
    QLabel* lblChart;
    HealthTrendChart* chtTrend;

signals:
    // An analysis has ended and its report is shown.
    void analysed();
    // The chosen cell's chart is drawn (or said to have nothing).
    void chartShown();

private:
    struct Outcome;
    QHBoxLayout* buildBar();
    QWidget* buildCellsPanel(QWidget* parent);
    QWidget* buildChartPanel(QWidget* parent);
    void startAnalysis(std::optional<store::BaselineMark> mark);
    void analysisEnded(const Outcome& o);
    void fillStations();
    void showGroups();
    void groupChosen();
    void cellChosen();
    void showChart();
    void readGroupChart(GroupKey key);
    void enableCommands();
    void showStatus(const QString& text, bool problem);
    const GroupHealth* chosenGroup() const;
    const CellHealth* chosenCell() const;
    HealthPrintInput printInput() const;

    Sources sources_;
    std::shared_ptr<HealthSource> source_;  // shared with the analysis under way
    HealthSettings settings_;
    bool running_ = false;
    bool again_ = false;
    HealthReport report_;
    QDateTime analysedAt_;
    std::vector<GroupHealth> shown_;
    std::optional<GroupKey> chosen_;
    int chosenCell_ = 0;
    bool firstShown_ = false;
    // Each group's resistance readings, read once a cell of it is chosen; dropped at each analysis.
    std::map<GroupKey, std::shared_ptr<const std::vector<CellReading>>> readings_;
    std::map<GroupKey, QString> readErrors_;
    std::optional<GroupKey> reading_;
    int generation_ = 0;
    HealthChart chart_;
};

}  // namespace bm::health
