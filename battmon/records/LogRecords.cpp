/*
 * Passes the rows of a log walk through the decoder of their record type and, for the history
 * store, on to timed JSON objects. Rows that a decoder refuses drop out without notice, so a
 * result can be shorter than its input and its positions need not match the row numbers.
 */
#include "records/LogRecords.h"

namespace bm {
namespace {

// Record has to be named by the caller, as it cannot be deduced from the arguments; decode must
// return an optional of it.
template <class Record, class Decode>
std::vector<Record> decodeRows(const LogRows& rows, Decode decode)
{
    std::vector<Record> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        if (auto r = decode(std::span<const std::uint16_t>(row))) out.push_back(*r);
    return out;
}

}  // namespace

std::vector<MonthRecord> decodeMonthRecords(const LogRows& rows)
{
    return decodeRows<MonthRecord>(rows, [](auto w) { return decodeMonthRecord(w); });
}

std::vector<EventRecord> decodeEventRecords(const LogRows& rows)
{
    return decodeRows<EventRecord>(rows, [](auto w) { return decodeEventRecord(w); });
}

std::vector<AlarmRecord> decodeAlarmRecords(const LogRows& rows)
{
    return decodeRows<AlarmRecord>(rows, [](auto w) { return decodeAlarmRecord(w); });
}

std::vector<TimedRecordJson> timedLogRecords(LogKind kind, int equipmentType, const LogRows& rows)
{
    switch (kind) {
    // Month records need no text table, so the equipment type is not used for them.
    case LogKind::Month: return timedMonthRecords(decodeMonthRecords(rows));
    case LogKind::Event: return timedEventRecords(eventTextsOf(equipmentType), decodeEventRecords(rows));
    case LogKind::Alarm: return timedAlarmRecords(alarmTextsOf(equipmentType), decodeAlarmRecords(rows));
    default: return {};
    }
}

}  // namespace bm
