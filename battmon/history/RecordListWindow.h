#pragma once
// The event and alarm windows: one grid, one row per record, its texts from the text table of
// the group's device family; every cell drawn inside a rectangle shrunk by 2 pixels.
#include <vector>

#include "history/LogRecordWindow.h"
#include "records/EventAlarmRecords.h"

namespace bm {

class TRecordListWindow : public TLogRecordWindow {
    Q_OBJECT
public:
    RecordReportInput reportInput() const override;
    // The texts of columns 1 and up of every data row, as shown.
    const report::ReportTable& rowTexts() const { return rows_; }

    QTableWidget* recordGrid;

protected:
    TRecordListWindow(LogKind kind, const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent);
    void setUpGrids() override;
    void presented(const LogRows& rows) override;
    virtual std::vector<std::string> columnTitles() const = 0;
    virtual report::ReportTable rowTexts(const LogRows& rows) const = 0;

private:
    report::ReportTable rows_;
};

}  // namespace bm
