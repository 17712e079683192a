#pragma once
// The real-time view's report and sheet. The window fills RealtimeReportInput from its reading
// (texts only, in the model's text forms); this file knows the template, the variables, the memo
// texts and the sheet layout.
#include <string>
#include <vector>

#include "report/ReportData.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/ReportVariables.h"
#include "report/Sheet.h"

namespace bm::report {

// Which cell page of the view is shown: "电压_内阻", or any other (temperatures and tie-bars).
enum class CellPage { VoltageResistance, TemperatureTieBar };

struct RealtimeReportInput {
    int equipmentType = 0;
    CellPage page = CellPage::VoltageResistance;
    std::string volCollectTime;  // collect-time words 0-2, as the view shows them
    std::string rstCollectTime;  // words 3-5
    std::string tsName;
    std::string groupName;
    int batCount = 0;  // N, the view's cell count
    // Text of group block word n for every word but the state word (10 words, 16 for type 10):
    // word 0 the group voltage in the shortest decimal form ("53.5", "53"), the signed words in
    // the shortest decimal form with "-" when negative, the others as integers.
    std::vector<std::string> groupWords;
    // One row per point of the shown page, two texts each: voltage page the voltage ("%.3f")
    // and the resistance (integer); other page the temperature ("%.1f" with sign) and the
    // tie-bar resistance (integer), "" where the point has no such value. On the other page the
    // window gives max(temperatures, tie-bars) rows.
    ReportTable points;
};

inline constexpr const char* kRealtimeTitle = "实时数据查询";

// The template as designed, before the texts set when printing.
ReportTemplate realtimeTemplate(int equipmentType);
// Sets the texts of the caption, heading and data-band heading memos for the page.
void setRealtimePrintTexts(ReportTemplate& tpl, CellPage page);
// Answers the report's variables; keeps a reference to input.points.
ReportVariables realtimeVariables(const RealtimeReportInput& input);
// Everything a print does before the preview: template, texts, variables, layout.
ReportDocument prepareRealtimeReport(const RealtimeReportInput& input);

// The worksheet "实时数据查询" with its cells, merged title and fonts.
Sheet realtimeSheet(const RealtimeReportInput& input);

}  // namespace bm::report
