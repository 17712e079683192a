// The report output: the headless default, installing one and the scoped guard, and the Qt
// one handing a document to its preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "RealtimeInput.h"
#include "realtime/RealtimeReport.h"
#include "report/ReportOutput.h"
#include "report/ReportPrinter.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingReportOutput.h"
#include "support/TempRoot.h"

using namespace bm::report;
namespace fs = std::filesystem;

TEST(ReportOutput, HeadlessUntilInstalled_ScopedGuardsNestAndPutBackWhatWasThere)
{
    // The cast tells which output is in force by its class, as the default object has no name to
    // compare with here.
    EXPECT_NE(dynamic_cast<HeadlessReportOutput*>(&reportOutput()), nullptr);
    {
        // The recording output installs itself when built and puts the earlier one back when
        // destroyed, so guards must end in the reverse order of their start. Block scopes give
        // that order.
        bmtest::RecordingReportOutput outer;
        EXPECT_EQ(&reportOutput(), &outer);
        {
            bmtest::RecordingReportOutput inner;
            EXPECT_EQ(&reportOutput(), &inner);
            reportOutput().preview(prepareRealtimeReport(bmtest::realtimeReading(2)), nullptr);
            EXPECT_EQ(inner.previewed.size(), 1u);
        }
        EXPECT_EQ(&reportOutput(), &outer);
        EXPECT_TRUE(outer.previewed.empty());
    }
    EXPECT_NE(dynamic_cast<HeadlessReportOutput*>(&reportOutput()), nullptr);

    QtReportOutput qt;
    EXPECT_EQ(setReportOutput(&qt), nullptr);  // the default is reported as none
    EXPECT_EQ(&reportOutput(), &qt);
    // The output is held by address, so the local qt has to be taken out again before it goes out
    // of scope. Passing nullptr brings the headless default back.
    EXPECT_EQ(setReportOutput(nullptr), &qt);
    EXPECT_NE(dynamic_cast<HeadlessReportOutput*>(&reportOutput()), nullptr);
}

TEST(ReportOutput, HeadlessDefault_ShowsNothingAndWritesTheSheetIntoTheExportFolder)
{
    // The temporary folder stands in for the program root, so it must exist before the export
    // picks its folder.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dlg;
    reportOutput().preview(prepareRealtimeReport(bmtest::realtimeReading(2)), nullptr);
    const auto file = reportOutput().exportSheet(realtimeSheet(bmtest::realtimeReading(2)), nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), root / "Export");
    EXPECT_TRUE(fs::is_regular_file(*file));
    EXPECT_TRUE(dlg.shown.empty());
}

TEST(ReportOutput, QtOutput_OpensThePreviewOverItsParent)
{
    QWidget owner;
    owner.show();
    QtReportOutput qt;
    bm::report::ScopedReportOutput installed(qt);
    reportOutput().preview(prepareRealtimeReport(bmtest::realtimeReading(3)), &owner);
    // The preview is looked up as a child of the owner, which also proves that the parent was
    // passed on.
    QPointer<ReportPreview> preview = owner.findChild<ReportPreview*>();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->document().pages.size(), 1u);
    preview->close();
    // Closing only schedules the deletion. No event loop runs in the test, so the deferred delete
    // has to be delivered by hand before the QPointer turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull());
}
