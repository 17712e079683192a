/*
 * Paints prepared reports through QPainter and offers them as a print job, a preview or a PDF.
 * Printing, preview and PDF all go through printReport, which sets the paper and calls
 * paintReportPage for each page, so they share one layout. Positions stay in millimetres until
 * painting, where they are multiplied by the device's dots per millimetre.
 */
#include "report/ReportPrinter.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPainter>
#include <QPrinter>
#include <QToolBar>
#include <QUrl>

#include <random>

#include "platform/Dialogs.h"
#include "platform/FileKindIcons.h"
#include "platform/ProgramRoot.h"
#include "report/SheetExport.h"
#include "report/XlsxFile.h"

namespace bm::report {

namespace fs = std::filesystem;

namespace {

// Takes red from the high byte: 0xFF8000 gives 255, 128, 0.
QColor rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

int qtAlign(const TextStyle& s)
{
    int a = Qt::AlignVCenter;
    a |= s.align == Align::Center ? Qt::AlignHCenter : s.align == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
    if (s.wrap) a |= Qt::TextWordWrap;
    return a;
}

void paintText(QPainter& p, const DocText& t, const QString& family, double mm)
{
    const QRectF r(t.x * mm, t.y * mm, t.w * mm, t.h * mm);
    // Background, frame and text are painted in this order so that the fill covers neither of the
    // others. Both come before the empty-text return, so an empty cell still gets its box.
    if (t.style.background) p.fillRect(r, rgb(*t.style.background));
    if (t.style.frame) {
        p.setPen(QPen(Qt::black, 0.2 * mm));
        p.drawRect(r);
    }
    if (t.text.empty()) return;
    // At 10 dots per millimetre a 12 px font is 12 * 25.4 / 96 * 10 = 31.75, rounded to 32 device
    // pixels. The lower bound of 1 is there because Qt needs a pixel size above zero.
    QFont f(family);
    // Font sizes are 1/96 inch pixels; 25.4 / 96 mm each.
    f.setPixelSize(std::max(1, static_cast<int>(t.style.fontPx * 25.4 / 96 * mm + 0.5)));
    f.setBold(t.style.bold);
    p.setFont(f);
    p.setPen(rgb(t.style.color));
    const double pad = 0.5 * mm;
    p.drawText(r.adjusted(pad, 0, -pad, 0), qtAlign(t.style), QString::fromStdString(t.text));
}

void setPaper(QPrinter& printer, const ReportDocument& doc)
{
    // Puts the painter's origin at the paper's corner instead of the printable area's, which the
    // document's coordinates count on.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      doc.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

fs::path temporaryBeside(const fs::path& target)
{
    // Staying in the target's folder lets the later rename remain on one file system. "a/Day.pdf"
    // becomes something like "a/.Day.tmp123.pdf"; the random part keeps two writers from sharing a
    // name.
    std::random_device rd;
    return target.parent_path() /
           ("." + target.stem().string() + ".tmp" + std::to_string(rd() % 1000000) + ".pdf");
}

}  // namespace

void paintReportPage(QPainter& painter, const ReportDocument& doc, std::size_t index, double dotsPerMm)
{
    // An index past the last page paints nothing.
    if (index >= doc.pages.size()) return;
    const DocPage& page = doc.pages[index];
    // Paired with restore() below, so the pens and fonts set for this page do not leak to the
    // caller.
    painter.save();
    painter.setPen(QPen(Qt::black, 0.3 * dotsPerMm));
    for (const DocLine& l : page.lines)
        painter.drawLine(QPointF(l.x1 * dotsPerMm, l.y1 * dotsPerMm), QPointF(l.x2 * dotsPerMm, l.y2 * dotsPerMm));
    const QString family = QString::fromStdString(doc.fontFamily);
    for (const DocText& t : page.texts) paintText(painter, t, family, dotsPerMm);
    painter.restore();
}

bool printReport(QPrinter& printer, const ReportDocument& doc)
{
    setPaper(printer, doc);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The resolution is in dots per inch: 600 gives about 23.6 dots per millimetre.
    const double mm = printer.resolution() / 25.4;
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        // begin() already opens the first page, so a new one is started just between pages; doing
        // it for page 0 would put a blank sheet in front.
        if (i > 0) printer.newPage();
        paintReportPage(painter, doc, i, mm);
    }
    return painter.end();
}

std::optional<std::string> writeReportPdf(const ReportDocument& doc, const fs::path& target)
{
    const fs::path temp = temporaryBeside(target);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(temp.string()));
    if (!printReport(printer, doc)) return "cannot write " + temp.parent_path().string();
    std::error_code ec;
    // A PDF that is absent or empty counts as failed even though the painter reported success; the
    // target has not been touched at this point.
    if (!fs::exists(temp, ec) || fs::file_size(temp, ec) == 0) {
        fs::remove(temp, ec);
        return "cannot write " + temp.string();
    }
    return replaceWithTemp(temp, target);
}

fs::path defaultReportFolder() { return programRoot() / "Reports"; }

ReportPreview::ReportPreview(ReportDocument doc, QWidget* parent)
    : QPrintPreviewDialog(parent), doc_(std::move(doc))
{
    // Set before the first paint so that the preview starts with the report's orientation.
    setPaper(*printer(), doc_);
    // The signal comes whenever the preview needs its pages, possibly many times, so the whole
    // report is painted again from the dialog's own copy.
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printReport(*p, doc_); });
    choosePdf_ = [this]() -> std::optional<fs::path> {
        FileKindIcons icons;  // Qt's own dialog would open every file of the folder it shows
        const fs::path folder = defaultReportFolder();
        std::error_code ec;
        fs::create_directories(folder, ec);  // failing that, the dialog shows where it can
        QFileDialog dlg(this, "保存为PDF", QString::fromStdU16String(folder.u16string()), "PDF (*.pdf)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setIconProvider(&icons);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
        const QString f = dlg.selectedFiles().first();
        if (f.isEmpty()) return std::nullopt;
        // The suffix test ignores case: "day" becomes "day.pdf", while "DAY.PDF" stays as it is.
        return fs::path(f.endsWith(".pdf", Qt::CaseInsensitive) ? f.toStdString() : (f + ".pdf").toStdString());
    };
    // The toolbar belongs to Qt's dialog and is found by type; if there is none, the button is
    // left out and savePdf() can still be called directly.
    if (auto* bar = findChild<QToolBar*>()) {
        QAction* save = bar->addAction("保存为PDF");
        save->setObjectName("actSavePdf");
        connect(save, &QAction::triggered, this, [this] { savePdf(); });
    }
}

ReportPreview::~ReportPreview() = default;

std::optional<fs::path> ReportPreview::savePdf()
{
    // An empty chooser, which setPdfChooser allows, counts as a cancelled choice and ends without
    // a message.
    const auto file = choosePdf_ ? choosePdf_() : std::nullopt;
    if (!file) return std::nullopt;
    // The returned optional holds an error text, so a value here means failure.
    if (auto err = writeReportPdf(doc_, *file)) {
        showError("提示", "保存PDF失败：" + *err);
        return std::nullopt;
    }
    showInfo("提示", "已保存为PDF：" + QString::fromStdU16String(file->u16string()).toStdString());
    return file;
}

ReportPreview* showReportPreview(const ReportDocument& doc, QWidget* parent)
{
    auto* preview = new ReportPreview(doc, parent);
    // The preview deletes itself on closing, so it must live on the heap and the returned pointer
    // is good just until then.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->open();
    return preview;
}

bool openWithDesktop(const fs::path& file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

std::optional<fs::path> exportSheetForUser(const Sheet& sheet)
{
    // The same export as the headless output, but the opener passed in shows the finished file on
    // the desktop.
    return exportSheet(sheet, defaultExportFolder(), openWithDesktop);
}

}  // namespace bm::report
