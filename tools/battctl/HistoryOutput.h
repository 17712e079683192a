#pragma once
// The output of `battctl history`: what a history window shows, or the records as JSON. Records
// read from the device and records kept by the store print alike.
#include <ostream>
#include <vector>

#include "history/HistoryRecord.h"
#include "registry/Records.h"

namespace battctl {

// Row by row of the window's upper grid: the row's shown columns, then its detail grid.
// `points`: rows of the detail grid (cells or points read).
void PrintHistoryText(std::ostream& out, const bm::TBatGroupRecord& g, bm::LogKind kind,
                      const std::vector<bm::HistoryRecord>& records, int points);
// {"records": [...]} in the order given.
void PrintHistoryJson(std::ostream& out, const std::vector<bm::HistoryRecord>& records);

}  // namespace battctl
