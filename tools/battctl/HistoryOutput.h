#pragma once
// The output of `battctl history`: what a history window shows, or the records as JSON. Records
// read from the device and records kept by the store print alike.
#include <ostream>
#include <vector>

#include "history/HistoryRecord.h"
#include "records/CapRecord.h"
#include "records/EventAlarmRecords.h"
#include "records/MonthReport.h"
#include "registry/Records.h"

namespace battctl {

// Row by row of the window's upper grid: the row's shown columns, then its detail grid.
// `points`: rows of the detail grid (cells or points read).
void printHistoryText(std::ostream& out, const bm::TBatGroupRecord& g, bm::LogKind kind,
                      const std::vector<bm::HistoryRecord>& records, int points);
// {"records": [...]} in the order given.
void printHistoryJson(std::ostream& out, const std::vector<bm::HistoryRecord>& records);

// The capacity records (the window's pages in order): each page's head labels, its sample list,
// and every sample's cell list.
void printCapText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::CapRecord>& records);
void printCapJson(std::ostream& out, const std::vector<bm::CapRecord>& records);
// The months as the upper grid lists them, each with its ten analysis rows.
void printMonthText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::MonthRecord>& records);
void printMonthJson(std::ostream& out, const std::vector<bm::MonthRecord>& records);
// The grid of the event or alarm window: its titles, then one row per record.
void printEventText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::EventRecord>& records);
void printEventJson(std::ostream& out, int equipmentType, const std::vector<bm::EventRecord>& records);
void printAlarmText(std::ostream& out, const bm::TBatGroupRecord& g, const std::vector<bm::AlarmRecord>& records);
void printAlarmJson(std::ostream& out, int equipmentType, const std::vector<bm::AlarmRecord>& records);

}  // namespace battctl
