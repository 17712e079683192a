#pragma once
// Small pieces the record windows share: the shared progress window, the group's profile, the
// frozen title row, and the report hooks of "打印" and "导出".
class QTableWidget;
class QWidget;

#include <functional>

#include "history/HistoryReader.h"
#include "history/RecordReport.h"

namespace bm {

// The shared progress window above `owner`, the window that reads.
void showRecordProgress(QWidget* owner, const HistoryProgress& p);
TRegProfile recordProfileFor(const TBatGroupRecord& g);
// The grids' first row is their title row. It is shown in the table's own header, which stays in
// view while the rows scroll, and hidden as a row; it stays in the table, so row numbers, reports
// and copies still count and read it.
void freezeTitleRow(QTableWidget* t);

// "打印" and "导出" of the record windows: the report output's preview and export.
void printRecords(const RecordReportInput& in, QWidget* parent);
void exportRecords(const RecordReportInput& in, QWidget* parent);

}  // namespace bm
