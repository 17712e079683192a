#pragma once
// "报警记录": the alarm log, its texts and values from the family's alarm table.
#include "history/RecordListWindow.h"

namespace bm {

class TfrmAlarmRecord : public TRecordListWindow {
    Q_OBJECT
public:
    TfrmAlarmRecord(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
    const AlarmTextTable& texts() const { return texts_; }

protected:
    std::vector<std::string> columnTitles() const override { return alarmGridTitles(); }
    report::ReportTable rowTexts(const LogRows& rows) const override;

private:
    const AlarmTextTable& texts_;
};

}  // namespace bm
