#pragma once
// Every report preview ("打印") and worksheet export ("导出") of the windows goes through here,
// so tests can see what a window would print or export without a printer or a desktop.
#include <filesystem>
#include <optional>

#include "report/ReportDocument.h"
#include "report/Sheet.h"

class QWidget;

namespace bm::report {

class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    // Shows the report's print preview over parent and returns at once.
    virtual void preview(const ReportDocument& doc, QWidget* parent) = 0;
    // Writes the sheet into a new workbook for the user; the file written, or nullopt after
    // telling the user why there is none.
    virtual std::optional<std::filesystem::path> exportSheet(const Sheet& sheet, QWidget* parent) = 0;
};

// What a program without a screen can do: no preview (a line on stderr says so), and the sheet
// written into the export folder without opening it.
class HeadlessReportOutput final : public ReportOutput {
public:
    void preview(const ReportDocument& doc, QWidget* parent) override;
    std::optional<std::filesystem::path> exportSheet(const Sheet& sheet, QWidget* parent) override;
};

// The process-wide implementation; HeadlessReportOutput until one is installed.
ReportOutput& reportOutput();
// Installs o (not owned); nullptr restores the headless default. Returns the previous one.
ReportOutput* setReportOutput(ReportOutput* o);

// Installs `o` for its lifetime and puts back what was there before, however the scope is left.
class ScopedReportOutput {
public:
    explicit ScopedReportOutput(ReportOutput& o) : previous_(setReportOutput(&o)) {}
    ~ScopedReportOutput() { setReportOutput(previous_); }
    ScopedReportOutput(const ScopedReportOutput&) = delete;
    ScopedReportOutput& operator=(const ScopedReportOutput&) = delete;

private:
    ReportOutput* previous_;
};

}  // namespace bm::report
