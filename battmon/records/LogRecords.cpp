#include "records/LogRecords.h"

namespace bm {
namespace {

template <class Record, class Decode>
std::vector<Record> DecodeRows(const LogRows& rows, Decode decode)
{
    std::vector<Record> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        if (auto r = decode(std::span<const std::uint16_t>(row))) out.push_back(*r);
    return out;
}

}  // namespace

std::vector<MonthRecord> DecodeMonthRecords(const LogRows& rows)
{
    return DecodeRows<MonthRecord>(rows, [](auto w) { return DecodeMonthRecord(w); });
}

std::vector<EventRecord> DecodeEventRecords(const LogRows& rows)
{
    return DecodeRows<EventRecord>(rows, [](auto w) { return DecodeEventRecord(w); });
}

std::vector<AlarmRecord> DecodeAlarmRecords(const LogRows& rows)
{
    return DecodeRows<AlarmRecord>(rows, [](auto w) { return DecodeAlarmRecord(w); });
}

std::vector<TimedRecordJson> TimedLogRecords(LogKind kind, int equipmentType, const LogRows& rows)
{
    switch (kind) {
    case LogKind::Month: return TimedMonthRecords(DecodeMonthRecords(rows));
    case LogKind::Event: return TimedEventRecords(EventTextsOf(equipmentType), DecodeEventRecords(rows));
    case LogKind::Alarm: return TimedAlarmRecords(AlarmTextsOf(equipmentType), DecodeAlarmRecords(rows));
    default: return {};
    }
}

}  // namespace bm
