/*
 * Turns decoded records into two outputs: rows of text for reports, and JSON objects paired with a
 * moment for the history store. The report functions pass on the texts of the record modules,
 * dropping or pairing columns where needed. The timed functions all go through one template, which
 * picks recordTime and stampText by the record's type, so a new record type needs an overload of
 * both.
 */
#include "records/RecordCopies.h"

#include "records/CapText.h"

namespace bm {

namespace {

// The result points into the record's own vector, so it holds only while that vector is unchanged.
// Both -1 and samples.size() give nullptr.
const CapSample* selected(const CapRecord& r, int j)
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
        // A record without a date is still handed on, with an invalid time and its text stamp; a
        // dated one leaves the stamp empty. Output and input therefore stay equal in length and
        // order.
        if (const auto t = recordTime(r)) out.push_back({*t, toJson(r)});
        else out.push_back({QDateTime(), toJson(r), stampText(r)});
    }
    return out;
}

}  // namespace

report::ReportRow capReportRow(const CapRecord& r, int j)
{
    const CapSample* s = selected(r, j);
    if (!s) return {};
    const auto row = capSampleRowTexts(static_cast<std::size_t>(j), *s);
    // Column 0 of the grid row is left out; the report takes the row from column 1 on.
    return {row.begin() + 1, row.end()};
}

report::ReportTable capReportTable(const CapRecord& r, int j)
{
    const CapSample* s = selected(r, j);
    return s ? capCellRowTexts(*s) : report::ReportTable{};
}

report::ReportRow monthReportRow(const MonthRecord& r) { return {yearMonthText(r)}; }

report::ReportTable monthReportTable(const MonthRecord& r)
{
    const auto values = monthRowValues(r);
    report::ReportTable t;
    // Label and value are paired by index alone, so both arrays must keep the same row order.
    for (std::size_t i = 0; i < kMonthRows; ++i) t.push_back({monthRowLabels()[i], values[i]});
    return t;
}

report::ReportTable eventReportTable(const EventTextTable& table, const std::vector<EventRecord>& records)
{
    report::ReportTable t;
    for (const EventRecord& r : records) t.push_back(eventRowTexts(table, r));
    return t;
}

report::ReportTable alarmReportTable(const AlarmTextTable& table, const std::vector<AlarmRecord>& records)
{
    report::ReportTable t;
    for (const AlarmRecord& r : records) t.push_back(alarmRowTexts(table, r));
    return t;
}

std::optional<QDateTime> recordTime(const CapRecord& r) { return stampDateTime(r.head.start); }
// A month has no day of its own, so day 1 at midnight stands for it: year 9, month 4 becomes
// 2009-04-01 00:00:00. Month 13 is no date, and Timed then falls back to "09--13".
std::optional<QDateTime> recordTime(const MonthRecord& r) { return stampDateTime({r.year, r.month, 1, 0, 0, 0}); }
std::optional<QDateTime> recordTime(const EventRecord& r) { return stampDateTime(r.time); }
std::optional<QDateTime> recordTime(const AlarmRecord& r) { return stampDateTime(r.time); }

std::string stampText(const CapRecord& r) { return stampText(r.head.start, kCapStampGap); }
std::string stampText(const MonthRecord& r) { return yearMonthText(r); }
std::string stampText(const EventRecord& r) { return stampText(r.time, kRecordStampGap); }
std::string stampText(const AlarmRecord& r) { return stampText(r.time, kRecordStampGap); }

std::vector<TimedRecordJson> timedCapRecords(const std::vector<CapRecord>& records)
{
    return Timed(records, [](const CapRecord& r) { return capRecordJson(r); });
}

std::vector<TimedRecordJson> timedMonthRecords(const std::vector<MonthRecord>& records)
{
    return Timed(records, [](const MonthRecord& r) { return monthRecordJson(r); });
}

std::vector<TimedRecordJson> timedEventRecords(const EventTextTable& table, const std::vector<EventRecord>& records)
{
    // The lambda holds the table by reference, which is enough because Timed finishes calling it
    // before it returns.
    return Timed(records, [&](const EventRecord& r) { return eventRecordJson(table, r); });
}

std::vector<TimedRecordJson> timedAlarmRecords(const AlarmTextTable& table, const std::vector<AlarmRecord>& records)
{
    return Timed(records, [&](const AlarmRecord& r) { return alarmRecordJson(table, r); });
}

}  // namespace bm
