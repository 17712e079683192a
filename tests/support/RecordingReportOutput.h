#pragma once
// A ReportOutput that keeps every document previewed and every sheet exported instead of
// showing or writing them. Installed for the lifetime of the object.
#include <string>
#include <vector>

#include "report/ReportOutput.h"

namespace bmtest {

class RecordingReportOutput final : public bm::report::ReportOutput {
public:
    RecordingReportOutput() : guard_(*this) {}

    void preview(const bm::report::ReportDocument& doc, QWidget*) override { previewed.push_back(doc); }
    std::optional<std::filesystem::path> exportSheet(const bm::report::Sheet& sheet, QWidget*) override
    {
        exported.push_back(sheet);
        return std::nullopt;
    }

    std::vector<bm::report::ReportDocument> previewed;
    std::vector<bm::report::Sheet> exported;

private:
    bm::report::ScopedReportOutput guard_;
};

// Every page's texts (DocPage::dump), pages separated by a form feed: to compare documents.
std::string dumpDocument(const bm::report::ReportDocument& doc);
// Every cell as "row,col=text", one a line, the title first: to compare sheets.
std::string dumpSheet(const bm::report::Sheet& sheet);

}  // namespace bmtest
