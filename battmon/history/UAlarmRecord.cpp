#include "history/UAlarmRecord.h"

#include "records/LogRecords.h"
#include "records/RecordCopies.h"

namespace bm {

TfrmAlarmRecord::TfrmAlarmRecord(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TRecordListWindow(LogKind::Alarm, group, std::move(link), parent), texts_(AlarmTextsOf(group.EquiType))
{
}

report::ReportTable TfrmAlarmRecord::RowTexts(const LogRows& rows) const
{
    return AlarmReportTable(texts_, DecodeAlarmRecords(rows));
}

}  // namespace bm
