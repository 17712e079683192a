/*
 * Decodes the raw alarm rows, then words them from the text table picked by the group's EquiType.
 */
#include "history/UAlarmRecord.h"

#include "records/LogRecords.h"
#include "records/RecordCopies.h"

namespace bm {

// texts_ is a reference, so the table from alarmTextsOf must outlive the window.
TfrmAlarmRecord::TfrmAlarmRecord(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TRecordListWindow(LogKind::Alarm, group, std::move(link), parent), texts_(alarmTextsOf(group.EquiType))
{
}

report::ReportTable TfrmAlarmRecord::rowTexts(const LogRows& rows) const
{
    return alarmReportTable(texts_, decodeAlarmRecords(rows));
}

}  // namespace bm
