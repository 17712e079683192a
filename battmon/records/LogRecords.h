#pragma once
// The month, event and alarm records of a whole walk of their logs (the rows of words as read),
// and the same records as the history store keeps them.
#include <cstdint>
#include <vector>

#include "protocol/LogAddressing.h"
#include "records/RecordCopies.h"

namespace bm {

using LogRows = std::vector<std::vector<std::uint16_t>>;

// Every row in walk order; rows too short for their record are left out.
std::vector<MonthRecord> decodeMonthRecords(const LogRows& rows);
std::vector<EventRecord> decodeEventRecords(const LogRows& rows);
std::vector<AlarmRecord> decodeAlarmRecords(const LogRows& rows);

// Month, event and alarm logs only: the records of a walk as their JSON objects (event and alarm
// texts in the family of the equipment type). Empty for other logs.
std::vector<TimedRecordJson> timedLogRecords(LogKind kind, int equipmentType, const LogRows& rows);

}  // namespace bm
