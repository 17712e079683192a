// Both test windows against battsim over loopback UDP on a fast simulated clock: each test is seen
// through to its end, then the window closes. With BATTMON_SHOTS the windows are saved.
#include <QPlainTextEdit>
#include <cstdlib>
#include <gtest/gtest.h>

#include "batterytest/CapTestChain.h"
#include "batterytest/UCapMonitor.h"
#include "batterytest/UMonitor.h"
#include "protocol/uConst.h"
#include "support/BattsimProcess.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// The 0xF5 closing the captest line is the state the simulated capacity test stops with; it is
// what the window shows as "容量停止..." at the end.
std::string Scenario(int type = 0)
{
    return "[station]\ntime-scale = 10\n[group 1.1]\ntype = " + std::to_string(type) + "\ncaptest = 1, 20, 0xF5\n";
}
const std::string kScenario = Scenario();

// Splits "address:port" at the last colon. The simulator is started on port 0, so the system picks
// a free port and the record has to take the real one from here. The profile is applied for the
// same type as the record, so the two agree.
TBatGroupRecord groupAt(const std::string& udp, int type = 0)
{
    ApplyProfile(static_cast<std::uint8_t>(type));
    TBatGroupRecord g;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.TS_Name = "站";
    g.TS_Addr = udp.substr(0, udp.rfind(':'));
    g.Port = std::stoi(udp.substr(udp.rfind(':') + 1));
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.BatGroupName = "1#组";
    g.BatCount = 24;
    return g;
}

void shot(QWidget& w, const char* name)
{
    if (const char* dir = std::getenv("BATTMON_SHOTS")) w.grab().save(QString("%1/%2.png").arg(dir, name));
}

}  // namespace

TEST(TestWindowsBattsim, ResistanceTestIsSeenThrough)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::BattsimProcess sim(kScenario, {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    TfrmRSTMonitor w(groupAt(sim.udp().at(0)));
    w.show();
    // The limit is in real time, so a simulator that stalls fails the test instead of hanging it.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome != TestOutcome::Running; }, 20000));
    EXPECT_EQ(w.view().outcome, TestOutcome::Over);
    // The state line is rewritten in place, so after all the cycles the memo still has two lines.
    EXPECT_EQ(w.progressMemo->toPlainText(), "测试命令已发送!\n正常...内阻测试正常结束...");
    shot(w, "rst_monitor_battsim");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(dialogs.shown.empty());
}

// Type 0 answers in the extended form over UDP, type 10 in the plain one.
class CapacityBattsim : public ::testing::TestWithParam<int> {};
TEST_P(CapacityBattsim, CapacityTestIsSeenThroughToItsStop)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::BattsimProcess sim(Scenario(GetParam()), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    CapTestTiming timing;
    timing.cyclePauseMs = 500;
    TfrmCapMonitor w(groupAt(sim.udp().at(0), GetParam()), {}, nullptr, timing);
    w.show();
    // Six lines are the state, capacity, time, group voltage, current and lowest cell. Waiting for
    // them first proves that a full reading was shown while the test ran, before the stop is
    // awaited.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().memo.size() == 6; }, 20000));
    EXPECT_EQ(w.progressMemo->toPlainText().split('\n').front(), "正在测试...");
    shot(w, "cap_monitor_battsim");
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome != TestOutcome::Running; }, 20000));
    EXPECT_EQ(w.view().outcome, TestOutcome::Over);
    // The stop text replaces all six lines rather than being added below them.
    EXPECT_EQ(w.progressMemo->toPlainText(), "容量停止...");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(dialogs.shown.empty());
}
INSTANTIATE_TEST_SUITE_P(Types, CapacityBattsim, ::testing::Values(0, 10),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });
