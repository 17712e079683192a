#pragma once
// "月分析报告": the months of the monthly log in an upper grid, the ten analysis rows of the
// selected month below it, rows 9 and 10 of the value column yellow and red.
#include <vector>

#include "history/LogRecordWindow.h"
#include "records/MonthReport.h"

class QSplitter;

namespace bm {

class TfrmMonthReport : public TLogRecordWindow {
    Q_OBJECT
public:
    TfrmMonthReport(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);

    RecordReportInput reportInput() const override;
    void StringGrid1Click(int row);
    const std::vector<MonthRecord>& records() const { return records_; }
    int selectedRow() const { return row_; }

    QTableWidget* recordGrid;
    QTableWidget* detailGrid;
    QSplitter* gridSplitter;

protected:
    void setUpGrids() override;
    void presented(const LogRows& rows) override;

private:
    void fillAnalysis();

    std::vector<MonthRecord> records_;
    int row_ = 1;
};

}  // namespace bm
