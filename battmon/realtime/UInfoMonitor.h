#pragma once
// "实时数据查询": the present measurements of the current group, read in one chain when the
// window shows and on "刷新", shown in four grids and three charts. Modal; it owns its link.
#include <QDialog>
#include <QGroupBox>
#include <functional>
#include <memory>
#include <optional>

#include "realtime/MonitorCharts.h"
#include "realtime/MonitorGrids.h"
#include "protocol/DeviceLink.h"
#include "realtime/RealtimeChain.h"
#include "registry/Records.h"
#include "realtime/RealtimeReport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;

namespace bm {

class BarChartView;
class ExchangeDriver;
class MonitorGridView;
class RealtimeReader;
class TrendChartView;
class TfrmInfoMonitor;

// A group box without a frame: only its caption at the top left.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString& title, QWidget* parent = nullptr);
};

class TfrmInfoMonitor : public QDialog {
    Q_OBJECT
public:
    // The window talks to the group through `link`; without one it opens its own UDP/serial link.
    explicit TfrmInfoMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {},
                             QWidget* parent = nullptr);
    ~TfrmInfoMonitor() override;

    // False: showing the window does not start a reading (tests that Present one).
    bool ReadOnShow = true;

    const TBatGroupRecord& group() const { return group_; }
    const RealtimeReading& reading() const;
    const GridPainting& painting() const { return painting_; }
    // The text copies "打印" and "导出" work from: the reading and the cell page shown.
    report::RealtimeReportInput reportInput() const;
    // Shows a reading as if the chain had delivered it, event by event, up to complete.
    void present(const RealtimeReading& r);

    void FormShow();
    void btnRefreshClick();
    void btnCancelClick();
    void btnPrintClick();
    void btnExportExcelClick();
    void btnGroupVOLCurClick();
    void btnSingleVolChtClick();
    void btnSingleRSTChtClick();
    void tmrDisplayChartTimer();
    void chtGVCMouseMove(QPointF pos);
    void chtSingleVOLMouseMove(QPointF pos);
    void chtSingleRSTMouseMove(QPointF pos);

    QWidget* FlatPanel2;
    QLabel* titleLabel;
    QLineEdit* edtTS_Name;
    QLineEdit* edtBatGroup_Name;
    QLineEdit* edtBat_Count;
    QLineEdit* edtVOLUpdateTime;
    QLineEdit* edtRSTUpdateTime;
    QComboBox* cbEquiType;
    QPushButton* btnExportExcel;
    QPushButton* btnPrint;
    QPushButton* btnRefresh;
    QPushButton* btnCancel;
    TGroupBox* groupBox;
    MonitorGridView* sgGroupmeasure;
    TGroupBox* cellBox;
    QTabWidget* pgcCells;
    QWidget* tsVol_Rst;
    QWidget* tsTmpr_InterCell;
    QWidget* tsRCap;
    MonitorGridView* sgSingleData;
    MonitorGridView* sgTiebarRst_Tem;
    MonitorGridView* sgRCap;
    QLabel* lblCurrentBatID;
    QLabel* lblCurrentValue;
    QWidget* pnlLegend;
    QPushButton* btnGroupVOLCur;
    QPushButton* btnSingleVolCht;
    QPushButton* btnSingleRSTCht;
    QStackedWidget* pgcSingleDataCht;
    QWidget* tsGroupVolCurrentCht;
    QWidget* tsSingleVolCht;
    QWidget* tsSingleRSTCht;
    TrendChartView* chtGVC;
    BarChartView* chtSingleVOL;
    BarChartView* chtSingleRST;
    QTimer* tmrDisplayChart;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void buildHeader();
    void buildGrids(QWidget* host);
    QWidget* buildChartPanel();
    void applyPageVisibility();
    void startReading();
    void fillHeader();
    void onChainEvent(ChainEvent e);
    void onReadingComplete();
    void showGroupGrid();
    void showCellGrid();
    void showTemperatureGrid();
    void showCapacityGrid();
    void showChartPage(QWidget* page, bool legend, const char* id, const char* value);
    void FormClose();
    int titleWidth(const std::string& text) const;

    TBatGroupRecord group_;
    RealtimeCounts counts_;
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<ExchangeDriver> driver_;
    std::unique_ptr<RealtimeChain> chain_;
    std::unique_ptr<RealtimeReader> reader_;
    std::optional<RealtimeReading> presented_;
    GridPainting painting_;
    PageVisibility pages_;
    bool closed_ = false;
};

}  // namespace bm
