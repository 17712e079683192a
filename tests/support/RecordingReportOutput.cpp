/*
 * Turns report documents and sheets into plain text, so that a test can compare two of them as
 * strings.
 */
#include "support/RecordingReportOutput.h"

namespace bmtest {

std::string dumpDocument(const bm::report::ReportDocument& doc)
{
    std::string out;
    for (const auto& page : doc.pages) out += page.dump() + "\f";
    return out;
}

std::string dumpSheet(const bm::report::Sheet& sheet)
{
    std::string out = sheet.name() + "|" + sheet.caption() + "\n";
    if (sheet.title()) out += "title=" + sheet.title()->text + "\n";
    // Row 2, column 3 holding "x" becomes the line "2,3=x".
    for (const auto& [at, cell] : sheet.cells())
        out += std::to_string(at.first) + "," + std::to_string(at.second) + "=" + cell.text + "\n";
    return out;
}

}  // namespace bmtest
