#include "history/UEventOrderRecord.h"

#include "records/LogRecords.h"
#include "records/RecordCopies.h"

namespace bm {

TfrmEventOrder::TfrmEventOrder(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TRecordListWindow(LogKind::Event, group, std::move(link), parent), texts_(EventTextsOf(group.EquiType))
{
}

report::ReportTable TfrmEventOrder::RowTexts(const LogRows& rows) const
{
    return EventReportTable(texts_, DecodeEventRecords(rows));
}

}  // namespace bm
