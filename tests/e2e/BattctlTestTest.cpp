// battctl test against battsim over loopback UDP and its pseudo-terminal: the tests are started,
// followed to their end on a fast simulated clock, and their failures exit 1 with the message; a
// test the unit took but that cannot be followed exits 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::runProgram;

namespace {

// For set-up commands that have to succeed. As ASSERT_EQ leaves only this helper, a failure is
// recorded but the calling test carries on.
void battctl(const std::vector<std::string>& args)
{
    const auto r = runProgram("battctl", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Station 1 with group 1 at battsim's UDP endpoint.
void registerStations(const std::string& udp, int type)
{
    // Address and port are split at the last colon, because battctl takes them as separate
    // options.
    const auto colon = udp.rfind(':');
    battctl({"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port",
             udp.substr(colon + 1), "--unit", "1", "--type", std::to_string(type)});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24"});
}

// Ten simulated seconds a second: the resistance test takes 1.8 s, a capacity test of
// `runS` simulated seconds runS / 10.
std::string Scenario(int type, const std::string& captest = "1, 20, 0xF5")
{
    // The second number of `captest` is the run in simulated seconds: 20 takes 2 s, 600 a full
    // minute. The third is the state the test ends in: 0xF5 is followed by 容量停止, 0xF7 by 输入电压错误.
    // The group section comes last, so a line appended by a test still belongs to the group.
    return "[station]\ntime-scale = 10\n[group 1.1]\ntype = " + std::to_string(type) + "\ncaptest = " + captest + "\n";
}

// The newline at the end of the output adds no empty last line: "a\nb\n" gives a and b, so back()
// is the last line printed. Empty lines in between are kept, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        // Without a further newline the length is far too large, and substr cuts it at the end of
        // the text, so an unfinished last line is kept whole.
        out.push_back(text.substr(at, nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return out;
}

}  // namespace

TEST(BattctlTest, ResistanceTestIsFollowedToItsNormalEnd)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 0);
    const auto r = runProgram("battctl", {"test", "resistance", "--station", "1", "--group", "1", "--follow"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // At least three: the command sent, one state while it runs, and the end.
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines.front(), "测试命令已发送!");
    // Whether the first state read is the preparation or already a numbered cycle depends on
    // timing, so both are accepted.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("正常\\.\\.\\.正在(准备|测试第[0-9]+个循环)\\.\\.\\."))) << lines[1];
    EXPECT_EQ(lines.back(), "正常...内阻测试正常结束...");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(BattctlTest, ResistanceCommandTakenInThePlainEchoOfTypeOne)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(1), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 1);
    // Without --follow battctl ends once the command is taken, so the output is exactly one line.
    const auto r = runProgram("battctl", {"test", "resistance", "--station", "1", "--group", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "测试命令已发送!\n");
}

TEST(BattctlTest, CapacityTestPrintsItsCyclesWithTheFiguresMovingUntilItStops)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 0);
    // The run of 20 simulated seconds lasts 2 s, and an interval of 0.5 leaves room for the two
    // cycles or more that are required below.
    const auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1", "--follow", "--interval", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines.front(), "正在准备...");
    EXPECT_EQ(lines.back(), "容量停止...");
    // Every cycle: six lines in the window's order; the capacity taken out grows.
    std::vector<double> taken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "正在测试...") continue;
        // Each cycle is the heading and five figures. This guards the indexes up to i + 5 and
        // fails on a cycle that was cut short.
        ASSERT_LT(i + 5, lines.size()) << r.out;
        std::smatch m;
        // The match refers into lines[i + 1], which outlives it; a temporary string would not do
        // here.
        ASSERT_TRUE(std::regex_match(lines[i + 1], m, std::regex("已放容量:([0-9]+\\.[0-9])AH"))) << lines[i + 1];
        taken.push_back(std::stod(m[1]));
        EXPECT_TRUE(std::regex_match(lines[i + 2], std::regex("已放时间:[0-9]+分"))) << lines[i + 2];
        EXPECT_TRUE(std::regex_match(lines[i + 3], std::regex("组压:[0-9]+\\.[0-9]V"))) << lines[i + 3];
        // The minus sign is required: the current is negative while the group discharges.
        EXPECT_TRUE(std::regex_match(lines[i + 4], std::regex("电流:-[0-9.]+A"))) << lines[i + 4];
        EXPECT_TRUE(std::regex_match(lines[i + 5], std::regex("最低电压:[0-9]+--[0-9]\\.[0-9]{3}V"))) << lines[i + 5];
    }
    ASSERT_GE(taken.size(), 2u) << r.out;
    // Only the last and first cycles are compared. The figure has one decimal, so two neighbouring
    // cycles may print the same value.
    EXPECT_GT(taken.back(), taken.front());
}

TEST(BattctlTest, CapacityTestEndedByAFaultOfTheUnitExitsOne)
{
    bmtest::TempRoot root;
    // A run of one simulated second, 0.1 s in real time, that ends in the fault state 0xF7.
    BattsimProcess sim(Scenario(0, "0, 1, 0xF7"), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 0);
    const auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1", "--follow", "--interval", "0.5"});
    EXPECT_EQ(r.exitCode, 1);
    // The message appears twice: as the last state on standard output and, alone, on standard
    // error, where a caller looks for the reason of exit code 1.
    EXPECT_EQ(Lines(r.out).back(), "输入电压错误...");
    EXPECT_EQ(r.err, "输入电压错误...\n");
}

// Types 1 and 10 answer in the plain form over UDP (type 1 echoes writes plain too).
class BattctlPlainCapacity : public ::testing::TestWithParam<int> {};
// The number of cycles and their figures are left open here; what counts is that preparing,
// testing and stopping are all reported, with nothing on standard error.
TEST_P(BattctlPlainCapacity, CapacityTestIsFollowedToItsStop)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(GetParam()), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), GetParam());
    const auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1", "--follow", "--interval", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    EXPECT_EQ(lines.front(), "正在准备...");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "正在测试..."), lines.end()) << r.out;
    EXPECT_EQ(lines.back(), "容量停止...");
    EXPECT_TRUE(r.err.empty()) << r.err;
}
INSTANTIATE_TEST_SUITE_P(Types, BattctlPlainCapacity, ::testing::Values(1, 10),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(BattctlTest, CapacityTestTakenByAUnitThatThenCannotBeReadSaysItMayBeRunning)
{
    // The unit echoes the start command but its state reads go unanswered: silence, one resend,
    // then battctl says the test may be running and exits 3, neither success nor failure.
    bmtest::TempRoot root;
    // The fault line joins the group section that ends the scenario. With 600 simulated seconds
    // the unit's test would last a minute, so it has not ended on its own when battctl gives up.
    BattsimProcess sim(Scenario(10, "1, 600, 0xF5") + "fault = silent:reads\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 10);
    const auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    const auto err = Lines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "通讯中断,容量测试可能仍在进行...");
    EXPECT_NE(err[1].find("may still be running"), std::string::npos) << r.err;
    // Neither this read failure message nor the timeout below may appear: they would tell the user
    // that the test failed, while it may well be running.
    EXPECT_EQ(r.err.find("读取7次失败!"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("连接超时"), std::string::npos) << r.err;
}

TEST(BattctlTest, CapacityTestOverTheSerialLineStartsAndReportsPreparing)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(0), {"--serial"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // Maps COM3 to the pseudo-terminal battsim reports. It has to be written before battctl first
    // opens the line, or the name leads nowhere.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    // Spelled out because registerStations knows only --ip and --port; a serial station has --com
    // and --baud instead.
    battctl({"station", "add", "--id", "1", "--name", "站", "--com", "COM3", "--baud", "19200", "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24"});
    const auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "正在准备...\n");
}

TEST(BattctlTest, CapacityTestStartedThenCancelledByASecondCommand)
{
    bmtest::TempRoot root;
    // Long enough, at 60 s of real time, that the test is still running when the second command
    // comes to cancel it.
    BattsimProcess sim(Scenario(0, "1, 600, 0xF5"), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(sim.udp().at(0), 0);
    auto r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runProgram("battctl", {"test", "capacity", "--station", "1", "--group", "1", "--cancel"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "容量测试被取消\n");
    // The unit says so too: its test stopped on command.
    r = runProgram("battctl", {"read", sim.udp().at(0), "0", "1", "1", "462", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The state is read directly from register 462 and not taken from battctl's own message.
    // battctl prints decimal, so 0xF000 appears as 61440.
    EXPECT_EQ(r.out, std::to_string(0xF000) + "\n");
}

TEST(BattctlTest, UnregisteredGroupIsAnError)
{
    bmtest::TempRoot root;
    // Needs no simulator: the group is missing from the registered ones, so there is no unit to
    // talk to.
    const auto r = runProgram("battctl", {"test", "resistance", "--station", "3", "--group", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "battctl: no group 1 at station 3\n");
}
