// The internal-resistance test on a fake clock: the echo forms per equipment type and link, the
// silence rule, the messages, the close rule, and the following of the test's state word.
#include <gtest/gtest.h>

#include "ChainHarness.h"
#include "batterytest/RstTestChain.h"
#include "batterytest/TestTexts.h"
#include "support/ReplyFrames.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::ChainHarness;
using bmtest::writeEcho;

namespace {

LinkTarget Target(int type, bool serial) { return {serial ? "COM3" : "127.0.0.2", 4002, 9600, type, 1, 1}; }

// Members are built in the order they are declared, and that order matters: the root comes before
// anything that may log, the profile before the chain made from it, and the chain before the
// harness, which keeps a reference to it.
struct RstRun {
    bmtest::TempRoot root;  // the communication log goes somewhere harmless
    TRegProfile profile;
    RstTestChain chain;
    ChainHarness h;
    RstRun(int type, bool serial, bool follow = true)
        : profile(*profileOf(type)), chain(profile, Target(type, serial), follow),
          h(ExchangeOptionsFor(ExchangeWindow::RSTMonitor), Target(type, serial), chain)
    {
    }
};

}  // namespace

// The register stands in hex after 11 06: 01DC is 476, 0781 is 1921 and 079C is 1948. The last
// field of TestSend is the delay in milliseconds, which is why the first send in the timing tests
// falls at 100.
TEST(RstTest, CommandFrameIsTheTestRegisterOfTheTypeWithF0F0)
{
    EXPECT_EQ(RstRun(0, false).chain.begin(), (TestSend{"110601DCF0F0" + CrcText("110601DCF0F0"), kTagStartTest, 100}));
    EXPECT_EQ(RstRun(6, false).chain.begin().request.substr(0, 12), "11060781F0F0");   // 1921
    EXPECT_EQ(RstRun(10, false).chain.begin().request.substr(0, 12), "1106079CF0F0");  // 1948
}

struct EchoCase {
    std::string name;
    int type;
    bool serial;
    bool extendedEcho;  // the form the unit answers in
    bool accepted;
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }
class RstEchoForms : public ::testing::TestWithParam<EchoCase> {};
// A reply in the wrong form is not the same as silence: it leads to seven sends and the Failed
// outcome, while a silent unit gets six sends and GaveUp.
TEST_P(RstEchoForms, AcceptedEchoSaysSentOtherwiseSevenSendsAndTheBox)
{
    const auto& c = GetParam();
    // Following is off, so an accepted echo ends the run as Sent and the unit never has to answer
    // a state read.
    RstRun r(c.type, c.serial, false);
    r.h.unit = [&](const bmtest::SentAt& s) { return writeEcho(s.request, c.extendedEcho); };
    r.h.begin();
    // A minute of fake time is enough for all the repeats and the box that follows them.
    r.h.advanceTo(60000);
    if (c.accepted) {
        EXPECT_EQ(r.h.sent.size(), 1u);
        EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kRstCommandSent});
        EXPECT_EQ(r.h.view().outcome, TestOutcome::Sent);
        EXPECT_TRUE(r.h.messages.empty());
    } else {
        EXPECT_EQ(r.h.sent.size(), 7u);
        EXPECT_TRUE(r.h.view().memo.empty());
        EXPECT_EQ(r.h.messages, std::vector<std::string>{"Prompt|Reading fails 7 times!"});
        EXPECT_EQ(r.h.view().outcome, TestOutcome::Failed);
    }
    EXPECT_TRUE(r.h.view().mayClose);
}
// Over UDP the form must match the type exactly: types 0, 6 and 10 take the extended echo and type
// 1 the plain one. Over serial the plain echo is enough, and bytes after it do no harm.
INSTANTIATE_TEST_SUITE_P(
    Types, RstEchoForms,
    ::testing::Values(EchoCase{"Type0UdpExtended", 0, false, true, true}, EchoCase{"Type0UdpPlain", 0, false, false, false},
                      EchoCase{"Type1UdpPlain", 1, false, false, true}, EchoCase{"Type1UdpExtended", 1, false, true, false},
                      EchoCase{"Type10UdpExtended", 10, false, true, true}, EchoCase{"Type10UdpPlain", 10, false, false, false},
                      EchoCase{"Type6UdpExtended", 6, false, true, true}, EchoCase{"Type0SerialPlain", 0, true, false, true},
                      // the serial line takes the echo inside a longer chunk
                      EchoCase{"Type10SerialWithTrailingBytes", 10, true, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(RstTest, SilentUnitGetsTheCommandSixTimesThenTheTimeOut)
{
    RstRun r(0, false);
    r.h.begin();
    // One millisecond short of 24 s, six sends have gone out, the first gap being 3950 ms and the
    // other four 4000 ms, and the box has not come yet.
    r.h.advanceTo(23999);
    EXPECT_EQ(r.h.sendTimes(), (std::vector<long>{100, 4050, 8050, 12050, 16050, 20050}));
    EXPECT_TRUE(r.h.messages.empty());
    EXPECT_TRUE(r.h.view().mayClose);  // over UDP the window may be closed while it waits
    r.h.advanceTo(60000);
    EXPECT_EQ(r.h.messages, std::vector<std::string>{"|连接超时,请检查连接并关闭窗口重新查看"});
    EXPECT_EQ(r.h.sent.size(), 6u);
    EXPECT_EQ(r.h.view().outcome, TestOutcome::GaveUp);
}

// The replies are fed by hand because unit is left unset. The first send goes out at 100; the
// wrong echo, for register 477 instead of 476, arrives at 105, so the repeat falls at 205 and
// advancing to 210 takes it in. The window stays held between the wrong echo and the right one.
TEST(RstTest, SerialReplyHoldsTheWindowUntilItIsHandled)
{
    RstRun r(0, true, false);
    r.h.begin();
    r.h.advanceTo(105);
    ASSERT_EQ(r.h.sent.size(), 1u);
    r.h.serial(textToBytes(writeRequest(1, 1, 477)));  // not the echo: sent again 100 ms later
    EXPECT_FALSE(r.h.view().mayClose);
    r.h.advanceTo(210);
    ASSERT_EQ(r.h.sent.size(), 2u);
    r.h.serial(writeEcho(r.h.sent[1].request, false));
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kRstCommandSent});
}

TEST(RstTest, FollowsTheStateWordOnceASecondUntilTheTestEnds)
{
    RstRun r(0, false);
    // The high byte is the phase and the low byte the fault. The six words give four different
    // lines: the second 0x0100 repeats its line, and 0x2200 has no phase text, so the line before
    // it stays.
    const std::vector<std::uint16_t> states{0x0000, 0x0100, 0x0100, 0x2200, 0x0F00, 0xF000};
    std::size_t next = 0;
    std::vector<std::string> lines;
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagStartTest) return writeEcho(s.request, true);
        EXPECT_EQ(s.request, readRequest(1, 1, 476, 1));
        // at() throws past the last word, so a read after the end state would fail the test
        // instead of going unnoticed.
        return bmtest::extendedReadReply(0x11, 476, {states.at(next++)});
    };
    r.h.begin();
    for (int i = 0; i < 10; ++i) {
        r.h.advanceBy(1000);
        if (r.h.view().memo.size() == 2 && (lines.empty() || lines.back() != r.h.view().memo[1]))
            lines.push_back(r.h.view().memo[1]);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"正常...正在准备...", "正常...正在测试第1个循环...",
                                               "正常...正在测试第15个循环...", "正常...内阻测试正常结束..."}));
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Over);
    EXPECT_EQ(next, states.size());
    // Each read is armed a second after the reply before it.
    const auto t = r.h.sendTimes(kTagReadState);
    ASSERT_EQ(t.size(), states.size());
    // The 1000 ms wait plus the 10 ms the harness takes to deliver a reply.
    EXPECT_EQ(t[1] - t[0], 1010);
    EXPECT_TRUE(r.h.view().mayClose);
    EXPECT_FALSE(r.h.view().cancelVisible);
    // No deadline left means no further read is planned.
    EXPECT_FALSE(r.h.engine.nextDeadline().has_value());
}

TEST(RstTest, FaultCodeEndsTheFollowing)
{
    RstRun r(0, false);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagStartTest) return writeEcho(s.request, true);
        // High byte 3 gives the third cycle and low byte 2 the fault text. The fault ends the
        // following after this single read, although the phase still says testing.
        return bmtest::extendedReadReply(0x11, 476, {0x0302});
    };
    r.h.begin();
    r.h.advanceTo(10000);
    EXPECT_EQ(r.h.view().memo, (std::vector<std::string>{kRstCommandSent, "浮充电流异常正在测试第3个循环..."}));
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Fault);
    EXPECT_EQ(r.h.sendTimes(kTagReadState).size(), 1u);
}

TEST(RstTest, CancelIsSentAtOnceToTheCancelRegister)
{
    RstRun r(0, false);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagReadState) return bmtest::extendedReadReply(0x11, 476, {0x0100});
        return writeEcho(s.request, true);
    };
    r.h.begin();
    r.h.advanceTo(1500);
    ASSERT_TRUE(r.h.view().cancelVisible);
    r.h.cancel();
    // Advancing to the present time runs what is due now without moving the clock, so the cancel
    // shows up here only if it is sent with no delay.
    r.h.advanceTo(1500);
    ASSERT_FALSE(r.h.sent.empty());
    EXPECT_EQ(r.h.sent.back().request, writeRequest(1, 1, 477));
    EXPECT_EQ(r.h.sent.back().atMs, 1500);
    // The echo of the cancel is due at 1510, so it takes this further step to reach the Cancelled
    // outcome.
    r.h.advanceTo(1600);
    EXPECT_EQ(r.h.view().memo.back(), kRstCancelled);
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Cancelled);
}

TEST(RstTest, CancelThatCannotBeSentSaysSo)
{
    RstRun r(0, false);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> {
        if (s.tag == kTagReadState) return bmtest::extendedReadReply(0x11, 476, {0x0100});
        return writeEcho(s.request, true);
    };
    r.h.begin();
    r.h.advanceTo(1500);
    // Set after the start has gone through, so that the opening for the cancel is the one that
    // fails.
    r.h.openFails = true;
    r.h.cancel();
    r.h.advanceTo(1500);
    EXPECT_EQ(r.h.messages, std::vector<std::string>{"提示|发送取消命令失败"});
}

// begin is never called here: the cancel stands as an exchange of its own. For type 10 it goes to
// register 1949, one above the start register 1948, as 477 is one above 476 for type 0.
TEST(RstTest, CancelAloneEndsATestStartedEarlier)
{
    RstRun r(10, false);
    r.h.unit = [&](const bmtest::SentAt& s) -> std::optional<Bytes> { return writeEcho(s.request, true); };
    r.h.beginCancel();
    r.h.advanceTo(1000);
    ASSERT_EQ(r.h.sent.size(), 1u);
    EXPECT_EQ(r.h.sent[0].request, writeRequest(1, 1, 1949));
    EXPECT_EQ(r.h.view().memo, std::vector<std::string>{kRstCancelled});
    EXPECT_EQ(r.h.view().outcome, TestOutcome::Cancelled);
}
