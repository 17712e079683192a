/*
 * Holds the process-wide pointer to the current report output, which starts at a headless
 * fallback, and that fallback's behaviour.
 */
#include "report/ReportOutput.h"

#include <cstdio>

#include "report/SheetExport.h"

namespace bm::report {

namespace fs = std::filesystem;

void HeadlessReportOutput::preview(const ReportDocument& doc, QWidget*)
{
    std::fprintf(stderr, "report of %zu page(s) not shown: no screen\n", doc.pages.size());
}

std::optional<fs::path> HeadlessReportOutput::exportSheet(const Sheet& sheet, QWidget*)
{
    // The callback takes the place of the desktop opener and just reports success.
    return report::exportSheet(sheet, defaultExportFolder(), [](const fs::path&) { return true; });
}

namespace {
HeadlessReportOutput fallback;
ReportOutput* current = &fallback;
}  // namespace

ReportOutput& reportOutput() { return *current; }

ReportOutput* setReportOutput(ReportOutput* o)
{
    // The fallback is returned as nullptr, so handing the result back later restores the default.
    ReportOutput* old = current == &fallback ? nullptr : current;
    current = o ? o : &fallback;
    return old;
}

}  // namespace bm::report
