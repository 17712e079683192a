#pragma once
// The journal window's print and export: the rows shown and the counts, as a report of the
// print layer and as a worksheet of the spreadsheet layer.
#include <string>
#include <vector>

#include "journal/AlarmJournal.h"
#include "report/ReportDocument.h"
#include "report/Sheet.h"

namespace bm::journal {

// Column titles of the journal grid and its print and sheet.
const std::vector<std::string>& journalColumns();
// The texts of one row under those titles.
std::vector<std::string> journalCells(const JournalRow& r);

report::ReportDocument prepareJournalReport(const std::vector<JournalRow>& rows, const std::vector<JournalCount>& counts,
                                            const std::string& range);
report::Sheet journalSheet(const std::vector<JournalRow>& rows, const std::vector<JournalCount>& counts,
                           const std::string& range);

}  // namespace bm::journal
