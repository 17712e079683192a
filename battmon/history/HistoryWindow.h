#pragma once
// The one window of the measurement histories: it walks its log when shown, fills its two grids,
// follows row clicks, prints and exports; the five windows differ in their HistoryOptions and
// HistoryView, and the resistance history adds its charts. Modal; it owns its link.
#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "history/HistoryReader.h"
#include "history/HistoryReport.h"
#include "history/HistoryView.h"
#include "protocol/DeviceLink.h"
#include "registry/Records.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QWidget;

namespace bm {

class ExchangeDriver;
class THistoryWindow;

// A string grid with a fixed first row and column, painted from a HistoryGrid.
class HistoryGridView;

// Kept records of a group for a date range (inclusive), as JSON objects: the history store when
// the program has one. Unset: the window offers no kept records.
using HistorySource =
    std::function<std::vector<QJsonObject>(LogKind, int tsId, int groupId, const QDate& from, const QDate& to)>;
HistorySource& historySource();

class THistoryWindow : public QDialog {
    Q_OBJECT
public:
    ~THistoryWindow() override;

    // False: showing the window does not start a walk (tests that Present records).
    bool ReadOnShow = true;

    LogKind kind() const { return options_.kind; }
    const TBatGroupRecord& group() const { return group_; }
    const HistoryView& view() const { return view_; }
    HistoryReportInput reportInput() const;
    // Shows the device's records (as the walk delivers them).
    void present(std::vector<HistoryRecord> records);
    // Shows the kept records of the date range (from the HistorySource).
    void showStored(const QDate& from, const QDate& to);

    void FormShow();
    void StringGrid1Click(int row);
    void btnPrintClick();
    void btnExportExcelClick();
    void btnCancelClick();
    void btnStoredClick();
    void btnDeviceClick();

    HistoryGridView* recordGrid;
    HistoryGridView* detailGrid;
    QSplitter* gridSplitter;
    QPushButton* btnExportExcel;
    QPushButton* btnPrint;
    QPushButton* btnCancel;
    QWidget* pnlStored;  // shown when kept records can be had
    QDateEdit* dtpFrom;
    QDateEdit* dtpTo;
    QPushButton* btnStored;
    QPushButton* btnDevice;
    QLabel* lblSource;  // "设备记录" or the kept range

protected:
    THistoryWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent);
    // The lower part under the splitter: the detail grid, or more (the resistance charts).
    virtual QWidget* buildLower();
    // After the grids were refilled (presented, or another row chosen).
    virtual void presented() {}
    virtual void rowChanged() {}
    void showGrids();

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

    HistoryView view_;

private:
    void onFinished(HistoryReader::Result r);
    void showRecords(std::vector<HistoryRecord> records);
    void FormClose();

    TBatGroupRecord group_;
    HistoryOptions options_;
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<ExchangeDriver> driver_;
    std::unique_ptr<HistoryReader> reader_;
    std::vector<HistoryRecord> deviceRecords_;
    bool deviceRead_ = false;
    bool closed_ = false;
};

class HistoryGridView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryGridView(QWidget* parent = nullptr);
    void display(const HistoryGrid& grid);
    void selectRow(int row);
    QTableWidget* table() const { return table_; }

signals:
    void rowClicked(int row);

private:
    QTableWidget* table_;
};

}  // namespace bm
