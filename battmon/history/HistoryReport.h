#pragma once
// Printing and export of the measurement histories: per window the template, the memo texts set
// when printing, the variables and the worksheet, all from the text copies the window keeps.
#include <string>

#include "protocol/LogAddressing.h"
#include "report/ReportData.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/ReportVariables.h"
#include "report/Sheet.h"

namespace bm {

struct HistoryReportInput {
    LogKind kind = LogKind::Vol;
    std::string tsName;
    std::string groupName;
    report::ReportRow row;      // the upper grid's selected row, columns 1 and up
    report::ReportTable table;  // the detail grid's data rows, columns 1 and up
};

// "单体电压历史记录", ... : the window's caption, the report's and the sheet's title.
std::string historyTitle(LogKind kind);

// The template as designed, before the texts set when printing.
report::ReportTemplate historyTemplate(LogKind kind);
void setHistoryPrintTexts(report::ReportTemplate& tpl, LogKind kind);
// Answers the window's variables; keeps a reference to input.table.
report::ReportVariables historyVariables(const HistoryReportInput& input);
// Everything "打印" does before the preview.
report::ReportDocument prepareHistoryReport(const HistoryReportInput& input);

// The worksheet of "导出".
report::Sheet historySheet(const HistoryReportInput& input);

}  // namespace bm
