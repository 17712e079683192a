#pragma once
// The printing layer: paints a prepared report on a QPrinter, shows it in a print preview
// (print, or save as PDF) and writes PDF files. The only code that touches QPrinter.
#include <QPrintPreviewDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "report/ReportDocument.h"
#include "report/ReportOutput.h"
#include "report/Sheet.h"

class QPainter;
class QPrinter;

namespace bm::report {

// Paints page `index` with the painter's origin at the paper's top left corner.
void paintReportPage(QPainter& painter, const ReportDocument& doc, std::size_t index, double dotsPerMm);
// Sets the printer's paper (A4, the report's orientation, no margins) and prints every page;
// false when the printer (or its output file) could not be opened.
bool printReport(QPrinter& printer, const ReportDocument& doc);
// Writes the report as a PDF; nullopt when written, else what went wrong. Written under a
// temporary name beside the target and renamed onto it when complete.
std::optional<std::string> writeReportPdf(const ReportDocument& doc, const std::filesystem::path& target);

// Where "保存为PDF" starts: the program root's "Reports" folder (beside "Export").
std::filesystem::path defaultReportFolder();

// The print preview of a report, with print (default printer) and "保存为PDF". The file name
// for the PDF comes from `choosePdf` (a save-file dialog in defaultReportFolder(), made when
// missing, unless a test replaces it); a saved file is confirmed with its name.
class ReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    using ChoosePdf = std::function<std::optional<std::filesystem::path>()>;
    ReportPreview(ReportDocument doc, QWidget* parent = nullptr);
    ~ReportPreview() override;

    void setPdfChooser(ChoosePdf choose) { choosePdf_ = std::move(choose); }
    const ReportDocument& document() const { return doc_; }
    // What the "保存为PDF" button does; returns the file written.
    std::optional<std::filesystem::path> savePdf();

private:
    ReportDocument doc_;
    ChoosePdf choosePdf_;
};

// Opens the preview modal to its parent and returns at once (no nested event loop); the
// preview keeps its own copy of the document and deletes itself when closed.
ReportPreview* showReportPreview(const ReportDocument& doc, QWidget* parent);

// Opens a file with the desktop's default program.
bool openWithDesktop(const std::filesystem::path& file);
// A window's "导出": the sheet into the program root's export folder, opened on the desktop.
std::optional<std::filesystem::path> exportSheetForUser(const Sheet& sheet);

// The report output of a program with a screen: showReportPreview and exportSheetForUser.
class QtReportOutput final : public ReportOutput {
public:
    void preview(const ReportDocument& doc, QWidget* parent) override { showReportPreview(doc, parent); }
    std::optional<std::filesystem::path> exportSheet(const Sheet& sheet, QWidget*) override
    {
        return exportSheetForUser(sheet);
    }
};

}  // namespace bm::report
