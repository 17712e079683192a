// The five history windows against battsim over loopback UDP: opened, each walks its log and
// fills its grids. With BATTMON_SHOTS each window is saved as a picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QUdpSocket>
#include <cstdlib>

#include "history/HistoryWindows.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "report/ReportPrinter.h"
#include "support/BattsimProcess.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// battsim binds port 0, so the real port is known only once it runs and is cut from its
// "host:port" text at the last colon. The cell, temperature and tie-bar counts must match the
// configuration given to the simulator, as the expected grid rows follow from them.
TBatGroupRecord groupAt(const std::string& udp)
{
    ApplyProfile(0);
    TBatGroupRecord g;
    g.TS_ID = 1;
    g.TS_Name = "一号变电站";
    g.TS_Addr = udp.substr(0, udp.rfind(':'));
    g.Port = std::stoi(udp.substr(udp.rfind(':') + 1));
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.BatGroupName = "1#组";
    g.BatCount = 24;
    g.BatTemperatureCount = 6;
    g.TieBarRSTCount = 5;
    return g;
}

// The group voltage/current log cut to `count` records, as any program on the line could.
bool shortenGroupViLog(const TBatGroupRecord& g, int count)
{
    // The word after the log's head address holds the record count; overwriting it makes the log
    // look `count` records long.
    const Bytes frame = textToBytes(writeRequestFor(targetOf(g), profileOf(0)->GroupVILog.HeadAddr + 1, count));
    QUdpSocket s;
    s.writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                    QHostAddress(QString::fromStdString(g.TS_Addr)), static_cast<quint16>(g.Port));
    // Waits for the answer, so that the window starts its walk only after battsim has handled the
    // write.
    return s.waitForReadyRead(3000);
}

// Both counts leave out the title row, which the test adds back as + 1.
struct KindCase {
    LogKind kind;
    int upperRows;  // data rows of the upper grid
    int lowerRows;
};

}  // namespace

class HistoryBattsim : public ::testing::TestWithParam<KindCase> {};

TEST_P(HistoryBattsim, OpensReadsAndFills)
{
    const KindCase c = GetParam();
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\ntemps = 6\ntiebars = 5\n",
                               {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const TBatGroupRecord g = groupAt(sim.udp().at(0));
    // Cut to 40 records, the log fills one upper row and 40 lower ones: this window lists days
    // above and the records of the chosen day below.
    if (c.kind == LogKind::GroupVI) {
        ASSERT_TRUE(shortenGroupViLog(g, 40));
    }
    int sunk = 0;
    // The hook is set only while the window is made and cleared before show(). A matching count at
    // the end therefore shows that the window took its sink at construction.
    historySink() = [&](LogKind, int, int, const std::vector<TimedHistoryRecord>& r) { sunk = static_cast<int>(r.size()); };
    auto w = makeHistoryWindow(c.kind, g);
    historySink() = {};
    w->show();
    // Print becomes enabled once there are records to print, which makes it the sign that the walk
    // is done.
    ASSERT_TRUE(bmtest::runUntil([&] { return w->btnPrint->isEnabled(); }, 30000)) << dialogs.texts().size();
    EXPECT_TRUE(w->btnExportExcel->isEnabled());
    EXPECT_EQ(w->recordGrid->table()->rowCount(), c.upperRows + 1);
    EXPECT_EQ(w->detailGrid->table()->rowCount(), c.lowerRows + 1);
    EXPECT_FALSE(w->detailGrid->table()->item(1, 2)->text().isEmpty());
    EXPECT_EQ(sunk, static_cast<int>(w->view().records().size()));
    EXPECT_TRUE(dialogs.shown.empty());
    if (const char* dir = std::getenv("BATTMON_SHOTS")) {
        // A few rounds of the event loop let pending layout and painting finish before the picture
        // is taken.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        w->grab().save(QString("%1/%2.png").arg(dir, w->objectName()));
        report::writeReportPdf(prepareHistoryReport(w->reportInput()),
                               std::string(dir) + "/" + w->objectName().toStdString() + ".pdf");
    }
}

// The kind's name becomes the test's suffix, so a failure names the log instead of an index.
INSTANTIATE_TEST_SUITE_P(TypeZero, HistoryBattsim,
                         ::testing::Values(KindCase{LogKind::Vol, 24, 24}, KindCase{LogKind::Rst, 7, 24},
                                           KindCase{LogKind::GroupVI, 1, 40}, KindCase{LogKind::Tmpr, 7, 6},
                                           KindCase{LogKind::Inter, 5, 5}),
                         [](const auto& info) { return std::string(logKindName(info.param.kind)); });
