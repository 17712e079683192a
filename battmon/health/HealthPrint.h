#pragma once
// The "电池健康" window's print and export: the groups it shows, weakest first, and the cells of
// the group chosen, as a report of the print layer and as a worksheet.
#include <QDateTime>
#include <optional>
#include <string>
#include <vector>

#include "health/HealthReport.h"
#include "report/ReportDocument.h"
#include "report/Sheet.h"

namespace bm::health {

struct HealthPrintInput {
    std::vector<GroupHealth> groups;   // as shown, weakest first
    std::string filter;                // "站点: 全部   状态: 告警"
    QDateTime analysedAt;
    std::optional<GroupHealth> chosen;  // its cells follow the groups
};

// A4 landscape: the groups, then (on pages of their own) the chosen group's cells; the pages
// counted through both.
report::ReportDocument prepareHealthReport(const HealthPrintInput& in);
// One worksheet: the title, the groups under their headings, then the chosen group's cells.
report::Sheet healthSheet(const HealthPrintInput& in);

}  // namespace bm::health
