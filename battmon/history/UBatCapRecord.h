#pragma once
// "电池容量记录": the first two big records of the capacity log on two pages. One window code
// for both device layouts; what differs (the exchange options, the label captions, the printed
// label set) follows from the group's equipment type. TfrmBatCapRecord serves the row-wise
// types, TfrmBatCapRecordVtl the column-wise ones.
#include <QDialog>

#include <array>
#include <memory>

#include "history/CapReader.h"
#include "history/RecordReport.h"
#include "protocol/DeviceLink.h"
#include "records/CapPages.h"
#include "registry/Records.h"

class QChartView;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace bm {

class ExchangeDriver;
class HistoryGridView;

class TCapRecordWindow : public QDialog {
    Q_OBJECT
public:
    ~TCapRecordWindow() override;

    bool columnWise() const { return columnWise_; }
    const CapPages& pages() const { return pages_; }
    const CapReader& reader() const { return *reader_; }
    // The print and export copies of the shown page.
    RecordReportInput reportInput() const;

    void FormShow();
    void btnNextPageClick();
    void sampleClick(int page, int row);  // StringGrid1Click / StringGrid3Click, row from 1
    void btnPrintClick();
    void btnExportExcelClick();
    void btnCancelClick();

    // One page: the sample list above the splitter; the head labels, the cell list and the
    // charts below it.
    struct Page {
        QWidget* sheet = nullptr;  // tsFirstRecord / tsSecondRecord
        QSplitter* splitter = nullptr;
        HistoryGridView* samples = nullptr;  // StringGrid1 / StringGrid3
        HistoryGridView* cells = nullptr;    // StringGrid2 / StringGrid4
        std::array<QLabel*, 7> labels{};     // lblStartDate_Fir ... lblVol2_Fir (_Sec)
        QChartView* curve = nullptr;
        QChartView* bars = nullptr;
    };
    QStackedWidget* PageControlBatCap;
    std::array<Page, 2> page;
    QPushButton* btnExportExcel;
    QPushButton* btnPrint;
    QPushButton* btnNextPage;
    QPushButton* btnCancel;

protected:
    TCapRecordWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent);
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    Page buildPage(int p);
    void onFinished(CapReader::Result r, int pageNo);
    void showPage(int p);
    void fillCells(int p);
    void drawCharts(int p);
    void updateButtons();
    void FormClose();

    TBatGroupRecord group_;
    bool columnWise_;
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<ExchangeDriver> driver_;
    std::unique_ptr<CapReader> reader_;
    CapPages pages_;
    bool shown_ = false;
    bool closed_ = false;
};

// Row-wise samples (types 0 to 3).
class TfrmBatCapRecord : public TCapRecordWindow {
    Q_OBJECT
public:
    TfrmBatCapRecord(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

// Column-wise quantity blocks, then the time block (types 5, 6 and 10).
class TfrmBatCapRecordVtl : public TCapRecordWindow {
    Q_OBJECT
public:
    TfrmBatCapRecordVtl(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

// The form that fits the group's equipment type.
std::unique_ptr<TCapRecordWindow> makeCapRecordWindow(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {},
                                                      QWidget* parent = nullptr);

}  // namespace bm
