/*
 * Binds the event log to a record list: the text table is picked once by equipment type and then
 * turns decoded rows into report rows.
 */
#include "history/UEventOrderRecord.h"

#include "records/LogRecords.h"
#include "records/RecordCopies.h"

namespace bm {

TfrmEventOrder::TfrmEventOrder(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TRecordListWindow(LogKind::Event, group, std::move(link), parent), texts_(eventTextsOf(group.EquiType))
{
}

report::ReportTable TfrmEventOrder::rowTexts(const LogRows& rows) const
{
    return eventReportTable(texts_, decodeEventRecords(rows));
}

}  // namespace bm
