// The real-time window against battsim over loopback UDP: opened, it reads the whole chain and
// fills every grid and chart; "刷新" reads it all again. With BATTMON_SHOTS the window is saved.
#include <QBarSet>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>

#include "protocol/uConst.h"
#include "realtime/MonitorChartViews.h"
#include "realtime/MonitorGridView.h"
#include "realtime/UInfoMonitor.h"
#include "support/BattsimProcess.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

struct TypeCase {
    int type;
    int cells, temps, tiebars, rcaps;
};

std::string Scenario(const TypeCase& c)
{
    return "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = " + std::to_string(c.type) +
           "\ncells = " + std::to_string(c.cells) + "\ntemps = " + std::to_string(c.temps) +
           "\ntiebars = " + std::to_string(c.tiebars) + "\nrcaps = " + std::to_string(c.rcaps) + "\n";
}

TBatGroupRecord groupAt(const TypeCase& c, const std::string& udp)
{
    // The profile of the type is applied before the group is filled in and a window built from it.
    ApplyProfile(static_cast<std::uint8_t>(c.type));
    TBatGroupRecord g;
    g.TS_Name = "站";
    // The simulator reports host and port as one text. Splitting at the last colon leaves
    // everything before it as the address.
    g.TS_Addr = udp.substr(0, udp.rfind(':'));
    g.Port = std::stoi(udp.substr(udp.rfind(':') + 1));
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.EquiType = static_cast<std::uint8_t>(c.type);
    g.BatGroupName = "1#组";
    g.BatCount = c.cells;
    g.BatTemperatureCount = c.temps;
    g.TieBarRSTCount = c.tiebars;
    g.RCapCount = c.rcaps;
    return g;
}

}  // namespace

class InfoMonitorBattsim : public ::testing::TestWithParam<TypeCase> {};

TEST_P(InfoMonitorBattsim, OpensFilledAndRefreshes)
{
    const TypeCase c = GetParam();
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // Port 0 lets the system choose a free port, so the real one is taken from sim.udp() once the
    // simulator is ready.
    bmtest::BattsimProcess sim(Scenario(c), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    TfrmInfoMonitor w(groupAt(c, sim.udp().at(0)));
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.btnRefresh->isEnabled(); }, 60000));
    // The refresh button comes back when the reading ends, but the charts are drawn later by a
    // timer, so the bars need a wait of their own.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.chtSingleVOL->barSet->count() > 0; }));
    EXPECT_TRUE(w.btnPrint->isEnabled());
    EXPECT_FALSE(w.edtVOLUpdateTime->text().isEmpty());
    EXPECT_FALSE(w.edtRSTUpdateTime->text().isEmpty());
    EXPECT_FALSE(w.sgGroupmeasure->model().text(1, 1).empty());
    EXPECT_EQ(w.sgSingleData->model().text(1, 1), "001");
    EXPECT_FALSE(w.sgSingleData->model().text(3, 1).empty());  // the first cell's resistance
    // The bar set has an empty slot 0 so that a bar's index is its cell number, and the limit line
    // has one point more: 24 cells give 25 bars and 26 points.
    EXPECT_EQ(w.chtSingleVOL->barSet->count(), c.cells + 1);
    EXPECT_EQ(w.chtSingleVOL->lineMax->count(), c.cells + 2);
    // The simulated clock stands at 10:45:07. From 00:00 to 10:40 there are 10 * 6 + 5 = 65
    // records.
    EXPECT_EQ(w.chtGVC->lnsrsGroupVol->count(), 65);  // every ten minutes since midnight
    if (c.rcaps > 0) {
        EXPECT_FALSE(w.sgRCap->model().text(2, 1).empty());
    }
    if (c.temps > 0) {
        EXPECT_FALSE(w.sgTiebarRst_Tem->model().text(2, 1).empty());
    }

    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the charts lay themselves out
    if (const char* dir = std::getenv("BATTMON_SHOTS"))
        w.grab().save(QString("%1/TfrmInfoMonitor_battsim_type%2.png").arg(dir).arg(c.type));

    w.btnRefresh->click();
    EXPECT_FALSE(w.btnRefresh->isEnabled());
    ASSERT_TRUE(bmtest::runUntil([&] { return w.btnRefresh->isEnabled(); }, 60000));
    // The bars of the first reading are still there, so their count cannot tell when the new ones
    // are drawn. The stopped chart timer can.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.tmrDisplayChart->isActive(); }));
    // Counts equal to those of the first reading show that refreshing replaces the points and does
    // not append to them.
    EXPECT_EQ(w.chtSingleVOL->lineMax->count(), c.cells + 2);
    EXPECT_EQ(w.chtSingleVOL->barSet->count(), c.cells + 1);
    // A failed exchange would have left a dialog in the recorder; its text is printed to explain
    // the failure.
    EXPECT_TRUE(dialogs.shown.empty()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].text);
}

INSTANTIATE_TEST_SUITE_P(SomeTypes, InfoMonitorBattsim,
                         ::testing::Values(TypeCase{0, 24, 6, 23, 24}, TypeCase{5, 48, 10, 0, 47},
                                           TypeCase{10, 300, 20, 299, 300}),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });
