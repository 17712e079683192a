#pragma once
// The text copies the record windows keep for printing and export, and the moment each record
// is kept under in the history store.
#include <QDateTime>

#include <optional>
#include <vector>

#include "records/CapRecord.h"
#include "records/EventAlarmRecords.h"
#include "records/MonthReport.h"
#include "report/ReportData.h"

namespace bm {

// Capacity records: the selected sample's time, group voltage and current; the cell list of
// that sample (number, voltage). A row outside the record gives empty copies.
report::ReportRow capReportRow(const CapRecord& record, int selectedSample);
report::ReportTable capReportTable(const CapRecord& record, int selectedSample);

// Monthly analysis: the year-month text; the ten rows as label and value.
report::ReportRow monthReportRow(const MonthRecord& record);
report::ReportTable monthReportTable(const MonthRecord& record);

// Event and alarm records: one row per record, the grid's columns 1 and up.
report::ReportTable eventReportTable(const EventTextTable& table, const std::vector<EventRecord>& records);
report::ReportTable alarmReportTable(const AlarmTextTable& table, const std::vector<AlarmRecord>& records);

// Moments for the history store (which keeps one record per group and moment): a capacity record by its start, a month by its first day, events and
// alarms by their stamp; nullopt when the words name no date.
std::optional<QDateTime> recordTime(const CapRecord& record);
std::optional<QDateTime> recordTime(const MonthRecord& record);
std::optional<QDateTime> recordTime(const EventRecord& record);
std::optional<QDateTime> recordTime(const AlarmRecord& record);

// The stamp each record is shown with: the start of a capacity record, the year and month of a
// month, the stamp of an event or alarm.
std::string stampText(const CapRecord& record);
std::string stampText(const MonthRecord& record);
std::string stampText(const EventRecord& record);
std::string stampText(const AlarmRecord& record);

// A record handed on for keeping: its moment and its JSON object. When its words name no date,
// the time is not valid and `stamp` is its StampText, which it is kept under.
struct TimedRecordJson {
    QDateTime time;
    QJsonObject record;
    std::string stamp{};
};
// Every record, in walk order, as its JSON object.
std::vector<TimedRecordJson> timedCapRecords(const std::vector<CapRecord>& records);
std::vector<TimedRecordJson> timedMonthRecords(const std::vector<MonthRecord>& records);
std::vector<TimedRecordJson> timedEventRecords(const EventTextTable& table, const std::vector<EventRecord>& records);
std::vector<TimedRecordJson> timedAlarmRecords(const AlarmTextTable& table, const std::vector<AlarmRecord>& records);

}  // namespace bm
