#pragma once
// Printing and export of the capacity, monthly, event and alarm records: per window its template,
// the memo texts set when printing, its variables and its worksheet, from the text copies the
// window keeps. The capacity records print one of two label sets (row-wise Chinese, column-wise
// English).
#include <array>
#include <string>

#include "report/ReportData.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/ReportVariables.h"
#include "report/Sheet.h"

namespace bm {

enum class RecordWindow { Cap, Month, Event, Alarm };

struct RecordReportInput {
    RecordWindow window = RecordWindow::Cap;
    bool columnWise = false;  // capacity records: the label set of the column-wise form
    std::string tsName;
    std::string groupName;
    // Capacity: the selected sample's time, group voltage, current. Month: the year-month text.
    report::ReportRow row;
    // Capacity: the shown page's seven head labels (start, end, capacity, lowest cell 1, its
    // voltage, lowest cell 2, its voltage).
    std::array<std::string, 7> labels;
    // Capacity: the cell list (number, voltage). Month: the ten rows (label, value). Event and
    // alarm: one row per record, the grid's columns 1 and up.
    report::ReportTable table;
};

std::string recordTitle(RecordWindow w);  // "电池容量记录", "月分析报告", "事件顺序记录", "报警记录"

report::ReportTemplate recordTemplate(RecordWindow w, bool columnWise = false);
void setRecordPrintTexts(report::ReportTemplate& tpl, const RecordReportInput& input);
// Keeps a reference to input.table.
report::ReportVariables recordVariables(const RecordReportInput& input);
report::ReportDocument prepareRecordReport(const RecordReportInput& input);
report::Sheet recordSheet(const RecordReportInput& input);

}  // namespace bm
