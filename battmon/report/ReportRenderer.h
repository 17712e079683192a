#pragma once
// Lays a template out on pages: the page header and footer on every page, the report title
// once, and the data band once per row of the data set, in the template's columns. On each page
// the rows fill the columns evenly, top to bottom and then left to right (as the windows' point
// grids do), and a column header stands above every column that has rows.
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/ReportVariables.h"

namespace bm::report {

ReportDocument renderReport(const ReportTemplate& tpl, const ReportVariables& vars, int rowCount);

}  // namespace bm::report
