#pragma once
// The windows of the month, event and alarm logs: one walk of whole records through the
// HistoryReader when shown, then the window's grids; "打印" and "导出" from the text copies. Modal;
// each owns its link.
#include <QDialog>

#include <memory>

#include "history/HistoryReader.h"
#include "history/RecordReport.h"
#include "protocol/DeviceLink.h"
#include "records/LogRecords.h"
#include "registry/Records.h"

class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace bm {

class ExchangeDriver;

class TLogRecordWindow : public QDialog {
    Q_OBJECT
public:
    ~TLogRecordWindow() override;

    LogKind kind() const { return options_.kind; }
    const TBatGroupRecord& group() const { return group_; }
    const HistoryReader& reader() const { return *reader_; }
    // The grids from the rows of a walk (tests present rows without a device).
    void present(const LogRows& rows);
    virtual RecordReportInput reportInput() const = 0;

    void FormShow();
    void btnPrintClick();
    void btnExportExcelClick();
    void btnCancelClick();

    QPushButton* btnExportExcel;
    QPushButton* btnPrint;
    QPushButton* btnCancel;

protected:
    TLogRecordWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent);
    // The window's grids go into this layout, above the buttons.
    QVBoxLayout* body() const { return body_; }
    virtual void setUpGrids() = 0;
    virtual void presented(const LogRows& rows) = 0;
    RecordReportInput baseInput(RecordWindow w) const;

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void FormClose();

    TBatGroupRecord group_;
    HistoryOptions options_;
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<ExchangeDriver> driver_;
    std::unique_ptr<HistoryReader> reader_;
    QVBoxLayout* body_;
    bool shown_ = false;
    bool gridsSetUp_ = false;
    bool closed_ = false;
};

// A fixed-first-row string grid without a header of its own.
QTableWidget* newRecordGrid(const char* name, QWidget* parent);
void setGridText(QTableWidget* t, int row, int col, const std::string& text);

}  // namespace bm
