#include "records/RecordCopies.h"

#include "records/CapText.h"

namespace bm {

namespace {

const CapSample* Selected(const CapRecord& r, int j)
{
    if (j < 0 || static_cast<std::size_t>(j) >= r.samples.size()) return nullptr;
    return &r.samples[static_cast<std::size_t>(j)];
}

template <typename Record, typename ToJson>
std::vector<TimedRecordJson> Timed(const std::vector<Record>& records, ToJson toJson)
{
    std::vector<TimedRecordJson> out;
    out.reserve(records.size());
    for (const Record& r : records) {
        if (const auto t = RecordTime(r)) out.push_back({*t, toJson(r)});
        else out.push_back({QDateTime(), toJson(r), StampText(r)});
    }
    return out;
}

}  // namespace

report::ReportRow CapReportRow(const CapRecord& r, int j)
{
    const CapSample* s = Selected(r, j);
    if (!s) return {};
    const auto row = CapSampleRowTexts(static_cast<std::size_t>(j), *s);
    return {row.begin() + 1, row.end()};
}

report::ReportTable CapReportTable(const CapRecord& r, int j)
{
    const CapSample* s = Selected(r, j);
    return s ? CapCellRowTexts(*s) : report::ReportTable{};
}

report::ReportRow MonthReportRow(const MonthRecord& r) { return {YearMonthText(r)}; }

report::ReportTable MonthReportTable(const MonthRecord& r)
{
    const auto values = MonthRowValues(r);
    report::ReportTable t;
    for (std::size_t i = 0; i < kMonthRows; ++i) t.push_back({MonthRowLabels()[i], values[i]});
    return t;
}

report::ReportTable EventReportTable(const EventTextTable& table, const std::vector<EventRecord>& records)
{
    report::ReportTable t;
    for (const EventRecord& r : records) t.push_back(EventRowTexts(table, r));
    return t;
}

report::ReportTable AlarmReportTable(const AlarmTextTable& table, const std::vector<AlarmRecord>& records)
{
    report::ReportTable t;
    for (const AlarmRecord& r : records) t.push_back(AlarmRowTexts(table, r));
    return t;
}

std::optional<QDateTime> RecordTime(const CapRecord& r) { return StampDateTime(r.head.start); }
std::optional<QDateTime> RecordTime(const MonthRecord& r) { return StampDateTime({r.year, r.month, 1, 0, 0, 0}); }
std::optional<QDateTime> RecordTime(const EventRecord& r) { return StampDateTime(r.time); }
std::optional<QDateTime> RecordTime(const AlarmRecord& r) { return StampDateTime(r.time); }

std::string StampText(const CapRecord& r) { return StampText(r.head.start, kCapStampGap); }
std::string StampText(const MonthRecord& r) { return YearMonthText(r); }
std::string StampText(const EventRecord& r) { return StampText(r.time, kRecordStampGap); }
std::string StampText(const AlarmRecord& r) { return StampText(r.time, kRecordStampGap); }

std::vector<TimedRecordJson> TimedCapRecords(const std::vector<CapRecord>& records)
{
    return Timed(records, [](const CapRecord& r) { return CapRecordJson(r); });
}

std::vector<TimedRecordJson> TimedMonthRecords(const std::vector<MonthRecord>& records)
{
    return Timed(records, [](const MonthRecord& r) { return MonthRecordJson(r); });
}

std::vector<TimedRecordJson> TimedEventRecords(const EventTextTable& table, const std::vector<EventRecord>& records)
{
    return Timed(records, [&](const EventRecord& r) { return EventRecordJson(table, r); });
}

std::vector<TimedRecordJson> TimedAlarmRecords(const AlarmTextTable& table, const std::vector<AlarmRecord>& records)
{
    return Timed(records, [&](const AlarmRecord& r) { return AlarmRecordJson(table, r); });
}

}  // namespace bm
