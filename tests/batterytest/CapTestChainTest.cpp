// The capacity test on a fake clock: its own reply checks, preparing, the six status lines every
// 30 s, the end states, cancel, the close rule, and the bound on resends.
#include <gtest/gtest.h>

#include "ChainHarness.h"
#include "batterytest/CapTestChain.h"
#include "batterytest/TestTexts.h"
#include "support/ReplyFrames.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::ChainHarness;
using bmtest::writeEcho;

namespace {

LinkTarget Target(int type, bool serial) { return {serial ? "COM3" : "127.0.0.2", 4002, 9600, type, 1, 1}; }

std::vector<std::uint16_t> stateBlock(std::uint16_t word0, std::uint16_t cap = 0, std::uint16_t minutes = 0)
{
    std::vector<std::uint16_t> w(20, 0);
    w[0] = word0;
    w[18] = cap;
    w[19] = minutes;
    return w;
}

std::vector<std::uint16_t> groupBlock(std::uint16_t volts, std::uint16_t current, std::uint16_t lowest)
{
    std::vector<std::uint16_t> w(10, 0);
    w[0] = volts;
    w[1] = current;
    w[6] = lowest;
    return w;
}

// A unit of type `type` answering in the form of the link, from the data words the test gives.
struct Unit {
    bool serial;
    std::function<std::vector<std::uint16_t>(const bmtest::SentAt&)> words;
    std::optional<Bytes> operator()(const bmtest::SentAt& s) const
    {
        const Bytes req = textToBytes(s.request);
        if (req[1] == 0x06) return writeEcho(s.request, !serial);
        const int addr = req[2] << 8 | req[3];
        const auto w = words(s);
        return serial ? bmtest::plainReadReply(req[0], w) : bmtest::extendedReadReply(req[0], addr, w);
    }
};

struct CapRun {
    bmtest::TempRoot root;
    TRegProfile profile;
    CapTestChain chain;
    ChainHarness h;
    CapRun(int type, bool serial, bool mayClose = false)
        : profile(*profileOf(type)), chain(profile, Target(type, serial), mayClose),
          h(capMonitorExchangeOptions(), Target(type, serial), chain)
    {
    }
};

}  // namespace

TEST(CapTest, RunningTestShowsSixLinesEveryThirtySecondsUntilItStops)
{
    CapRun r(0, false);
    int stateReads = 0;
    r.h.unit = Unit{false, [&](const bmtest::SentAt& s) {
                        if (s.tag == kTagReadGroup) return groupBlock(528, 0x8064, 17);
                        if (s.tag == kTagReadMinVol) return std::vector<std::uint16_t>{2015};
                        ++stateReads;
                        if (stateReads <= 2) return stateBlock(0x0000);
                        if (stateReads <= 4) return stateBlock(0x8000, 125, 42);
                        return stateBlock(0xF500, 300, 100);
                    }};
    r.h.begin();
    r.h.advanceTo(100);
    EXPECT_FALSE(r.h.view().mayClose);  // the process flag as the program started
    r.h.advanceTo(500);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapPreparing});
    EXPECT_TRUE(r.h.view().cancelEnabled);
    r.h.advanceTo(1000);
    const std::vector<std::string> six{"正在测试...",  "已放容量:12.5AH", "已放时间:42分",
                                       "组压:52.8V",   "电流:-10A",       "最低电压:17--2.015V"};
    EXPECT_EQ(r.h.view().memo, six);
    // The lowest cell's register: cell 17 of type 0 is register 16, one word.
    EXPECT_EQ(r.h.sent.back().request, readRequest(1, 1, 16, 1));
    EXPECT_EQ(r.h.sent.front().request, writeRequest(1, 1, 478));
    // Preparing until a read says 0x80, then the lines from the next read on.
    const auto states = r.h.sendTimes(kTagReadState);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1] - states[0], 110);  // preparing: again 100 ms after the reply
    EXPECT_FALSE(r.h.view().mayClose);
    r.h.advanceTo(31000);
    ASSERT_EQ(r.h.sendTimes(kTagReadState).size(), 5u);
    EXPECT_EQ(r.h.sendTimes(kTagReadState)[4] - r.h.sendTimes(kTagReadMinVol)[0], 30010);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{"容量停止..."});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Over);
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_FALSE(r.h.view().cancelEnabled);
    const std::size_t sends = r.h.sent.size();
    r.h.advanceTo(600000);
    EXPECT_EQ(r.h.sent.size(), sends);
    EXPECT_TRUE(r.h.messages.empty());
}

TEST(CapTest, SerialLineNamesTheCellAndPollsPreparingEveryThreeSeconds)
{
    CapRun r(10, true);
    int stateReads = 0;
    r.h.unit = Unit{true, [&](const bmtest::SentAt& s) {
                        if (s.tag == kTagReadGroup) return groupBlock(2410, 0x0069, 5);
                        if (s.tag == kTagReadMinVol) return std::vector<std::uint16_t>{1987};
                        return stateBlock(++stateReads < 2 ? 0x0000 : 0x8000, 3, 2);
                    }};
    r.h.begin();
    r.h.advanceTo(10000);
    EXPECT_EQ(r.h.view().memo, (std::vector<std::string>{"正在测试...", "已放容量:0.3AH", "已放时间:2分", "组压:241.0V",
                                                          "电流:10.5A", "最低电压:第5节--1.987V"}));
    const auto states = r.h.sendTimes(kTagReadState);
    EXPECT_EQ(states[1] - states[0], 3015);  // and the port's 5 ms
    // Type 10 keeps its cells from register 3 on: cell 5 is register 7.
    EXPECT_EQ(r.h.sent.back().request, readRequest(1, 1, 7, 1));
}

struct EndCase {
    std::uint16_t word0;
    const char* line;
    TestOutcome outcome;
};
class CapEndStates : public ::testing::TestWithParam<EndCase> {};
TEST_P(CapEndStates, StopStateEndsThePollingAndAllowsClosing)
{
    CapRun r(0, false);
    bool prepared = false;
    r.h.unit = Unit{false, [&](const bmtest::SentAt&) {
                        if (!prepared) {
                            prepared = true;
                            return stateBlock(0x8000);
                        }
                        return stateBlock(GetParam().word0);
                    }};
    r.h.begin();
    r.h.advanceTo(60000);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{GetParam().line});
    EXPECT_EQ(r.h.view().outcome, GetParam().outcome);
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_EQ(r.h.sendTimes(kTagReadState).size(), 2u);
}
INSTANTIATE_TEST_SUITE_P(States, CapEndStates,
                         ::testing::Values(EndCase{0xF500, "容量停止...", TestOutcome::Over},
                                           EndCase{0xF000, "命令停止...", TestOutcome::Over},
                                           EndCase{0xF800, "内部放电管损坏...", TestOutcome::Fault},
                                           // no text of its own: the one shown before stays
                                           EndCase{0xFA00, "正在测试...", TestOutcome::Fault}));

TEST(CapTest, UnitThatRefusesTheTestWhilePreparingIsNotPolledForEver)
{
    CapRun r(0, false);
    r.h.unit = Unit{false, [&](const bmtest::SentAt&) { return stateBlock(0xF700); }};
    r.h.begin();
    r.h.advanceTo(60000);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{"输入电压错误..."});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Fault);
    EXPECT_EQ(r.h.sent.size(), 2u);
}

TEST(CapTest, TypesThatAnswerPlainOverUdpAreFollowedToTheirStop)
{
    for (int type : {1, 10}) {
        SCOPED_TRACE(type);
        CapRun r(type, false);
        int stateReads = 0;
        // What these types send over UDP: plain read replies; type 1 echoes writes plain too.
        r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
            const Bytes req = textToBytes(s.request);
            if (req[1] == 0x06) return writeEcho(s.request, type != 1);
            if (s.tag == kTagReadGroup) return bmtest::plainReadReply(req[0], groupBlock(2410, 0x8069, 5));
            if (s.tag == kTagReadMinVol) return bmtest::plainReadReply(req[0], {1987});
            ++stateReads;
            return bmtest::plainReadReply(req[0], stateBlock(stateReads < 3 ? 0x8000 : 0xF300, 3, 2));
        };
        r.h.begin();
        r.h.advanceTo(1000);
        EXPECT_EQ(r.h.view().memo, (std::vector<std::string>{"正在测试...", "已放容量:0.3AH", "已放时间:2分", "组压:241.0V",
                                                              "电流:-10.5A", "最低电压:5--1.987V"}));
        EXPECT_TRUE(r.h.view().cancelEnabled);
        EXPECT_FALSE(r.h.view().mayClose);
        r.h.advanceTo(100000);
        EXPECT_EQ(r.h.view().memo, std::vector<std::string>{"单压停止..."});
        EXPECT_EQ(r.h.view().outcome, TestOutcome::Over);
        EXPECT_EQ(r.h.sendTimes(kTagStartTest).size(), 1u);  // taken at once
        EXPECT_TRUE(r.h.messages.empty());
    }
}

// How a unit that took the start command stops answering while it discharges.
struct LossCase {
    std::string name;
    bool serial;
    std::function<std::optional<Bytes>(const Bytes& good)> spoil;  // the reply to a state read
    long lostAtMs;                                                 // when the window says so
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
class CapLoss : public ::testing::TestWithParam<LossCase> {};

// The discharge goes on whatever the link does: the window never calls the test failed, keeps
// the cancel and asks again every cycle, and follows the test again once the unit answers.
TEST_P(CapLoss, TestTakenByTheUnitIsNeverCalledFailedAndIsAskedForAgain)
{
    const LossCase& c = GetParam();
    CapRun r(0, c.serial);
    bool answering = false;
    const Unit unit{c.serial, [](const bmtest::SentAt&) { return stateBlock(0x0000); }};
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        const auto good = unit(s);
        if (s.tag == kTagStartTest || answering) return good;
        return c.spoil(*good);
    };
    r.h.begin();
    r.h.advanceTo(c.lostAtMs - 1);
    EXPECT_FALSE(r.h.view().unanswered);
    r.h.advanceTo(c.lostAtMs);
    EXPECT_TRUE(r.h.view().unanswered);
    EXPECT_TRUE(r.h.view().testMayRun);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapMayBeRunning});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Running);
    EXPECT_TRUE(r.h.view().cancelEnabled);
    EXPECT_FALSE(r.h.view().mayClose);
    EXPECT_TRUE(r.h.messages.empty());
    // Asked again after the cycle's pause; still nothing, then the unit is back.
    const std::size_t reads = r.h.sendTimes(kTagReadState).size();
    r.h.advanceTo(c.lostAtMs + 29999);
    EXPECT_EQ(r.h.sendTimes(kTagReadState).size(), reads);
    r.h.advanceTo(c.lostAtMs + 30005);  // and the serial port's 5 ms
    EXPECT_EQ(r.h.sendTimes(kTagReadState).size(), reads + 1);
    answering = true;
    r.h.advanceTo(c.lostAtMs + 70000);
    EXPECT_FALSE(r.h.view().unanswered);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapPreparing});
    EXPECT_FALSE(r.h.view().mayClose);
    EXPECT_TRUE(r.h.messages.empty());
}
INSTANTIATE_TEST_SUITE_P(
    Faults, CapLoss,
    ::testing::Values(
        // silence: one resend after four link-check ticks, given up after eight
        LossCase{"UdpSilence", false, [](const Bytes&) -> std::optional<Bytes> { return std::nullopt; }, 8000},
        LossCase{"SerialSilence", true, [](const Bytes&) -> std::optional<Bytes> { return std::nullopt; }, 8000},
        // seven bad CRCs of the state read (first sent at 210 / 220): the seventh reply comes
        // 6 x 90 ms (UDP) or 6 x 15 ms (serial) after the first one
        LossCase{"UdpBadCrc", false, [](const Bytes& b) -> std::optional<Bytes> { return bmtest::corrupted(b); }, 760},
        LossCase{"SerialBadCrc", true, [](const Bytes& b) -> std::optional<Bytes> { return bmtest::corrupted(b); }, 320}),
    [](const auto& info) { return info.param.name; });

TEST(CapTest, CancelThatTheUnitDoesNotConfirmLetsTheWindowGoButKeepsTheCancel)
{
    CapRun r(0, false);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagStartTest) return writeEcho(s.request, true);
        return std::nullopt;  // the link went down after the start command
    };
    r.h.begin();
    r.h.advanceTo(10000);
    ASSERT_TRUE(r.h.view().unanswered);
    ASSERT_FALSE(r.h.view().mayClose);
    r.h.cancel();
    r.h.advanceTo(10000);
    EXPECT_EQ(r.h.sent.back().request, writeRequest(1, 1, 479));
    r.h.advanceTo(20000);
    EXPECT_EQ(r.h.messages, std::vector<std::string>{"提示|发送取消命令失败"});
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapMayBeRunning});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Running);
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_TRUE(r.h.view().cancelEnabled);
    // Still asked for its state, and the cancel may be tried again.
    r.h.advanceTo(50000);
    EXPECT_EQ(r.h.sent.back().tag, kTagReadState);
    EXPECT_TRUE(r.h.chain.cancel().send.has_value());
}

TEST(CapTest, StartCommandNeverTakenEndsWithTheWindowsBox)
{
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        CapRun r(0, serial);
        r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
            return bmtest::corrupted(writeEcho(s.request, !serial));
        };
        r.h.begin();
        r.h.advanceTo(60000);
        const auto starts = r.h.sendTimes(kTagStartTest);
        ASSERT_EQ(starts.size(), 7u);
        // UDP: again after 80 ms; serial: written again at once (after the port's 5 ms).
        EXPECT_EQ(starts[1] - starts[0], serial ? 15 : 90);
        // Only the serial check sees the CRC; over UDP the echo is not the command.
        EXPECT_EQ(r.h.messages, std::vector<std::string>{serial ? "提示|CRC检验失败!" : "提示|读取7次失败!"});
        EXPECT_EQ(r.h.view().outcome, TestOutcome::Failed);
        EXPECT_FALSE(r.h.view().testMayRun);
        EXPECT_TRUE(r.h.view().mayClose);
    }
}

TEST(CapTest, ShortSerialReplyWithAGoodCrcIsNotReadPastItsEnd)
{
    CapRun r(0, true);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (textToBytes(s.request)[1] == 0x06) return writeEcho(s.request, false);
        return bmtest::plainReadReply(0x11, {0x8000, 1});  // two words where twenty were asked
    };
    r.h.begin();
    r.h.advanceTo(20000);
    EXPECT_EQ(r.h.sendTimes(kTagReadState).size(), 7u);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapMayBeRunning});
    EXPECT_TRUE(r.h.messages.empty());
}

TEST(CapTest, CancelWhileTestingSendsTheCancelCommandAtOnce)
{
    CapRun r(0, false);
    r.h.unit = Unit{false, [&](const bmtest::SentAt& s) {
                        if (s.tag == kTagReadGroup) return groupBlock(528, 10, 1);
                        if (s.tag == kTagReadMinVol) return std::vector<std::uint16_t>{2000};
                        return stateBlock(0x8000);
                    }};
    r.h.begin();
    r.h.advanceTo(5000);  // in the 30 s pause
    ASSERT_EQ(r.h.view().memo.size(), 6u);
    r.h.cancel();
    r.h.advanceTo(5000);
    EXPECT_EQ(r.h.sent.back().request, writeRequest(1, 1, 479));
    EXPECT_EQ(r.h.sent.back().atMs, 5000);
    r.h.advanceTo(60000);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapCancelled});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Cancelled);
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_FALSE(r.h.view().cancelEnabled);
    EXPECT_EQ(r.h.sent.back().request, writeRequest(1, 1, 479));
}

TEST(CapTest, CancelIsRefusedOnceTheWindowMayClose)
{
    CapRun r(0, false, true);
    r.h.begin();  // nobody answers
    r.h.advanceTo(50);
    EXPECT_FALSE(r.h.chain.cancel().send.has_value());
    r.h.advanceTo(60000);
    EXPECT_EQ(r.h.messages, std::vector<std::string>{"|连接超时,请检查连接并关闭窗口重新查看"});
    EXPECT_EQ(r.h.sendTimes(), (std::vector<long>{100, 4080}));
    EXPECT_EQ(r.h.view().outcome, TestOutcome::GaveUp);
}

TEST(CapTest, SerialCancelEchoThatDiffersIsWrittenAgain)
{
    CapRun r(0, true);
    int cancels = 0;
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagCancelTest && ++cancels == 1) return textToBytes(writeRequest(1, 1, 478));  // good CRC, wrong echo
        if (textToBytes(s.request)[1] == 0x06) return writeEcho(s.request, false);
        return bmtest::plainReadReply(0x11, stateBlock(0x0000));
    };
    r.h.begin();
    r.h.advanceTo(200);
    ASSERT_FALSE(r.h.view().mayClose);
    r.h.cancel();
    r.h.advanceTo(1000);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapCancelled});
}

TEST(CapTest, CancelAloneEndsATestStartedEarlier)
{
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        CapRun r(0, serial);
        r.h.unit = Unit{serial, [](const bmtest::SentAt&) { return stateBlock(0); }};
        r.h.beginCancel();
        r.h.advanceTo(1000);
        ASSERT_EQ(r.h.sent.size(), 1u);
        EXPECT_EQ(r.h.sent[0].request, writeRequest(1, 1, 479));
        EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kCapCancelled});
        EXPECT_EQ(r.h.view().outcome, TestOutcome::Cancelled);
    }
}
