/*
 * Takes prepared reports to their three destinations: a PDF file, a painted image and the preview
 * window. The PDF is checked through its first bytes and, where the poppler tools are installed,
 * through its page size, texts and a rendered page. The preview tests replace the file chooser to
 * save without a dialog, or let the real dialog open and reject it from a timer. Files go into a
 * temporary program root, and messages to the user are recorded instead of shown.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QImage>
#include <QPointer>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "RealtimeInput.h"
#include "realtime/RealtimeReport.h"
#include "report/ReportPrinter.h"
#include "support/ProcLocks.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::report;
namespace fs = std::filesystem;

namespace {

// Runs a poppler tool; nullopt when it is not installed.
std::optional<QString> poppler(const QString& tool, const QStringList& args)
{
    if (QStandardPaths::findExecutable(tool).isEmpty()) return std::nullopt;
    QProcess p;
    p.start(tool, args);
    // Waits up to 30 seconds. The exit code is not looked at, so a tool that fails shows up as
    // missing text in the caller's expectations.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where a developer wants the rendered pages kept for a look (BATTMON_REPORT_ARTIFACTS).
void keepForALook(const fs::path& file)
{
    if (const char* dir = std::getenv("BATTMON_REPORT_ARTIFACTS")) {
        std::error_code ec;
        // The error_code overload does not throw, so a copy that fails leaves the test result
        // alone.
        fs::copy_file(file, fs::path(dir) / file.filename(), fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

TEST(ReportPdf, RealtimeReportWritesAPdfWithItsTextsOnEveryPage)
{
    bmtest::TempRoot root;
    const fs::path pdf = root / "rt.pdf";
    const auto doc = prepareRealtimeReport(bmtest::realtimeReading(300, 10));
    ASSERT_EQ(writeReportPdf(doc, pdf), std::nullopt);
    EXPECT_EQ(bmtest::readFileBytes(pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(fs::directory_iterator(root.path())->path().filename(), "rt.pdf");  // no temporary left

    const auto info = poppler("pdfinfo", {QString::fromStdString(pdf.string())});
    // The skip ends the test here, after the checks that need no tool have run.
    if (!info) GTEST_SKIP() << "poppler-utils not installed";
    EXPECT_TRUE(info->contains(QRegularExpression("Pages:\\s+3\\n"))) << info->toStdString();
    // PDF points are 1/72 inch: 297 mm / 25.4 * 72 is about 842 and 210 mm gives about 595, which
    // is A4 in landscape.
    EXPECT_TRUE(info->contains("842 x 595 pts (A4)")) << info->toStdString();
    // The final "-" sends the text to standard output, where the helper picks it up.
    const auto text = poppler("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    for (const char* expected : {"实时数据查询", "整组电池测量量", "按组压整组带载时间", "2.101", "1/3", "3/3"})
        EXPECT_TRUE(text->contains(QString::fromUtf8(expected))) << expected;

    // Renders page 1 alone at 60 dpi, about 702 by 496 pixels. The tool adds the page number to
    // the given name, hence page-1.png.
    poppler("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", QString::fromStdString(pdf.string()),
                         QString::fromStdString((root / "page").string())});
    QImage page(QString::fromStdString((root / "page-1.png").string()));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());  // landscape
    keepForALook(root / "page-1.png");
}

TEST(ReportPdf, AnUnwritableTargetGivesAnErrorAndNoFile)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "plain-file", "x");
    // A path below a plain file cannot be created by any user, root included, so this failure does
    // not depend on permissions.
    const auto err = writeReportPdf(prepareRealtimeReport(bmtest::realtimeReading(3)), root / "plain-file" / "r.pdf");
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("plain-file"), std::string::npos) << *err;
    EXPECT_EQ(bmtest::readFileBytes(root / "plain-file"), "x");
}

TEST(ReportPaint, TitleIsTealAndTheFirstNumberCellTealBehindWhite)
{
    const auto doc = prepareRealtimeReport(bmtest::realtimeReading(10));
    constexpr double kDotsPerMm = 4;
    // At 4 dots per mm the sheet becomes 1188 by 840 pixels. The format has no alpha channel, so a
    // painted colour can be compared exactly.
    QImage img(static_cast<int>(297 * kDotsPerMm), static_cast<int>(210 * kDotsPerMm), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter ends with this block, before the pixels are read.
        QPainter p(&img);
        paintReportPage(p, doc, 0, kDotsPerMm);
    }
    // Counts the pixels of exactly the teal colour inside a text's box, converted from mm to dots.
    // Smoothed glyph edges have blended colours and do not count.
    auto tealIn = [&](const DocText& t) {
        int n = 0;
        for (int y = int(t.y * kDotsPerMm); y < int((t.y + t.h) * kDotsPerMm); ++y)
            for (int x = int(t.x * kDotsPerMm); x < int((t.x + t.w) * kDotsPerMm); ++x)
                n += img.pixelColor(x, y) == QColor(0, 0x80, 0x80) ? 1 : 0;
        return n;
    };
    const DocText* title = doc.pages[0].find("实时数据查询");
    ASSERT_NE(title, nullptr);
    // The title has teal letters on white, so a small number of full-colour pixels is enough.
    EXPECT_GT(tealIn(*title), 20);
    const DocText* one = doc.pages[0].find("1");
    ASSERT_NE(one, nullptr);
    // Here the background is teal, so more than half of the box must match. A box of 10 by 5 mm
    // has 40 * 20 = 800 pixels and would need more than 400.
    EXPECT_GT(tealIn(*one), int(one->w * one->h * kDotsPerMm * kDotsPerMm / 2));
    const DocText* caption = doc.pages[0].find("整组电池测量量");
    // A black caption as counter-check: teal must not turn up where no style asks for it.
    EXPECT_EQ(tealIn(*caption), 0);
}

TEST(ReportPreview, SavesThePdfTheUserChoosesAndTellsWhenItCannot)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    ReportPreview preview(prepareRealtimeReport(bmtest::realtimeReading(10)));
    // The action is found by its object name, so renaming it in the window breaks this lookup.
    QAction* save = preview.findChild<QAction*>("actSavePdf");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "保存为PDF");

    // The chooser takes the place of the file dialog, which would otherwise block the test until
    // someone answered it.
    preview.setPdfChooser([&] { return std::optional<fs::path>(root / "saved.pdf"); });
    save->trigger();
    EXPECT_EQ(bmtest::readFileBytes(root / "saved.pdf").substr(0, 5), "%PDF-");
    ASSERT_EQ(dialogs.shown.size(), 1u);  // the saved file is confirmed by name
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].icon, bm::DlgIcon::Information);
    EXPECT_EQ(dialogs.shown[0].text, "已保存为PDF：" + (root / "saved.pdf").string());

    // The folder "none" does not exist and saving does not create it, so the write fails.
    preview.setPdfChooser([&] { return std::optional<fs::path>(root / "none" / "x.pdf"); });
    EXPECT_EQ(preview.savePdf(), std::nullopt);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].caption, "提示");
    EXPECT_EQ(dialogs.shown[1].text.rfind("保存PDF失败：", 0), 0u) << dialogs.shown[1].text;

    // A cancel and a failed write both return nullopt. The difference is the message: the count of
    // shown dialogs stays at 2 after a cancel.
    preview.setPdfChooser([] { return std::nullopt; });  // the user cancelled
    EXPECT_EQ(preview.savePdf(), std::nullopt);
    EXPECT_EQ(dialogs.shown.size(), 2u);

    // The preview paints the report when shown.
    preview.show();
    // Lets the pending show and paint events run before the window is grabbed.
    QApplication::processEvents();
    const QImage shot = preview.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The lambda is called on the spot: it saves the picture and hands over its path, so the file
    // is written whether or not a copy is wanted.
    keepForALook([&] {
        const fs::path p = root / "preview.png";
        shot.save(QString::fromStdString(p.string()));
        return p;
    }());
    preview.close();
}

TEST(ReportPreview, OpensWithoutWaitingAndGoesAwayWhenClosed)
{
    QWidget owner;
    owner.show();
    // The call returns while the window is still open. The QPointer follows its life without
    // owning it.
    QPointer<ReportPreview> preview = showReportPreview(prepareRealtimeReport(bmtest::realtimeReading(3)), &owner);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->document().pages.size(), 1u);
    preview->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull());
}

namespace {

// The visible save dialog, once it runs; rejected after `look` had its look.
void withSaveDialog(std::function<void(QFileDialog&)> look)
{
    // Must be called before savePdf, which blocks while its dialog is open. The timer then fires
    // inside the dialog's event loop, and the reject lets savePdf return. The callback is copied
    // because it runs after this function has returned; what it refers to must live until savePdf
    // is done.
    QTimer::singleShot(0, [look] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                look(*d);
                d->reject();
            }
    });
}

TEST(ReportPreview, SaveDialog_StartsInTheReportsFolderOfTheProgramRoot_MadeWhenMissing)
{
    bmtest::TempRoot root;
    ASSERT_FALSE(fs::exists(root / "Reports"));
    ReportPreview preview(prepareRealtimeReport(bmtest::realtimeReading(3)));
    QString shown;
    withSaveDialog([&](QFileDialog& d) { shown = d.directory().absolutePath(); });
    // The rejected dialog counts as a cancel, so nothing is saved, yet the folder has been made by
    // then.
    EXPECT_EQ(preview.savePdf(), std::nullopt);
    EXPECT_EQ(defaultReportFolder(), root / "Reports");
    EXPECT_EQ(fs::path(shown.toStdString()), root / "Reports");
    EXPECT_TRUE(fs::is_directory(root / "Reports"));
}

// The save dialog lists the folder it shows, where a database may lie: it opens none of its
// files, or the program's SQLite locks on the file would die with the descriptor it closes.
TEST(ReportPreview, SaveDialog_OpensNoFileOfTheFolderItShows)
{
    bmtest::TempRoot root;
    fs::create_directories(defaultReportFolder());
    const auto file = defaultReportFolder() / "History.db";
    bmtest::writeFileBytes(file, std::string(8192, 'x'));
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    // A shared lock on the single byte at offset 100. Such fcntl locks belong to the process, not
    // to the descriptor, so closing another descriptor of the same file drops them too.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 100;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    // Empty when the system has no /proc/locks to ask; otherwise tells whether the lock is in
    // place before the dialog opens.
    const auto held = bmtest::holdsLockOn(file);
    if (!held) GTEST_SKIP() << "no /proc/locks";
    ASSERT_TRUE(*held);

    ReportPreview preview(prepareRealtimeReport(bmtest::realtimeReading(10)));
    bool shown = false, stillHeld = false;
    // Queued before savePdf so that it runs while the dialog is open.
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
        shown = dlg != nullptr;
        // Whatever the dialog does in the background has its time to do it.
        bmtest::runUntil([&] { return !*bmtest::holdsLockOn(file); }, 1000);
        // The wait before this ends early once the lock is gone and otherwise takes its full 1000
        // ms, so a true value means the lock outlasted the dialog's background work.
        stillHeld = *bmtest::holdsLockOn(file);
        if (dlg) dlg->reject();
    });
    EXPECT_EQ(preview.savePdf(), std::nullopt);
    ::close(fd);
    // Without a dialog on screen the lock would have survived for no reason, so its appearance is
    // checked as well.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stillHeld) << "a descriptor of History.db was closed";
}

}  // namespace
