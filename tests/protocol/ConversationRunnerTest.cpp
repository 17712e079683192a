/*
 * Checks the runner that stands between a conversation, which decides, and an ExchangeDriver,
 * which talks to the device link. The driver's actions go to the conversation, which answers with
 * steps, and the runner carries these out: requests, log lines, boxes, progress, the end. A fake
 * link plays the device, and since its replies come through the event loop, tests wait with
 * runUntil. The log walk's conversation is tested without a link by comparing its steps as text.
 * The last tests hold, abandon and resume a runner in mid-conversation.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>

#include "platform/OperationLogs.h"
#include "protocol/ConversationRunner.h"
#include "protocol/LogReader.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::FakeDeviceLink;
using bmtest::runUntil;

namespace {

// The address and port are repeated in answerReads(), where the replies have to seem to come from
// this target.
const LinkTarget kTarget{"127.0.0.2", 4002, 9600, 0, 1, 2};

// Answers every read at once with two words.
void answerReads(FakeDeviceLink& link)
{
    link.onWrite = [&link](const FakeDeviceLink::Written& w) {
        // Bytes 2 and 3 of the request hold the register, high byte first: 600 is 0x0258, so 2 <<
        // 8 | 0x58. The reply is built now and copied into the timer's lambda, which runs later
        // from the event loop, so the driver never gets a reply while it is still writing.
        const Bytes reply = bmtest::extendedReadReply(w.bytes[0], w.bytes[2] << 8 | w.bytes[3], {7, 8});
        QTimer::singleShot(0, [&link, reply] { link.feedDatagram(reply, "127.0.0.2", 4002); });
    };
}

// A conversation whose steps a test writes: `onGood` answers the first good reply.
struct ScriptedConversation : Conversation {
    Steps onGood;
    // Left empty, the cycle's own notice passes unchanged.
    std::optional<Notice> replacement;
    // Three in all and one done, which a Progress step turns into "progress 1/3".
    ConversationProgress shown{3, 1, true};
    std::vector<std::string> seen;

    Steps onAction(const Action& a) override
    {
        seen.push_back(describe(a));
        // The exchange empties onGood, so a second good reply gets no steps and the script can't
        // run twice.
        if (std::holds_alternative<act::GoodReply>(a)) return std::exchange(onGood, {});
        return {};
    }
    std::optional<Notice> noticeFor(const Notice& n) const override { return replacement ? replacement : n; }
    ConversationProgress progress() const override { return shown; }
};

// What the runner told its owner, in order.
struct Heard {
    std::vector<std::string> lines;
    // The lambdas keep this pointer, so a Heard must stay where it was made and must not be
    // copied.
    explicit Heard(ConversationRunner& r)
    {
        QObject::connect(&r, &ConversationRunner::acted, [this](const Action& a) { lines.push_back("acted " + describe(a)); });
        QObject::connect(&r, &ConversationRunner::progressed, [this](const ConversationProgress& p) {
            lines.push_back("progress " + std::to_string(p.done) + "/" + std::to_string(p.total));
        });
        QObject::connect(&r, &ConversationRunner::event, [this](int e) { lines.push_back("event " + std::to_string(e)); });
        QObject::connect(&r, &ConversationRunner::finished, [this](int f) { lines.push_back("finished " + std::to_string(f)); });
    }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
};

// Reads the first file it finds in Log, whatever its name, so it suits only tests in which a
// single log is written. No folder gives an empty text.
std::string commLogText(const bmtest::TempRoot& root)
{
    if (!std::filesystem::exists(root / "Log")) return {};
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) return bmtest::readFileBytes(f.path());
    return {};
}

}  // namespace

TEST(ConversationRunner, CarriesOutTheStepsOfAReplyInOrder_AfterTellingTheAction)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    answerReads(link);
    setCommLogEnabled(true);
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ScriptedConversation c;
    // Set before the request goes out, since the good reply hands these steps over. The steps
    // differ in where they show: some as signals, the others in the log, in the dialogs or in the
    // driver's state.
    c.onGood = {step::CommLog{" Note:one"}, step::Progress{}, step::Event{4},
                step::Notify{{"提示", "无可显示的记录", DlgIcon::Information}}, step::End{false}, step::Finished{2}};
    ConversationRunner runner(driver, c);
    Heard heard(runner);
    runner.carryOut({step::Send{readRequest(1, 2, 600, 2), "Head", 0}});
    ASSERT_TRUE(runUntil([&] { return heard.has("finished 2"); }));
    setCommLogEnabled(false);

    // What was heard before the good reply belongs to sending and is skipped. From there on the
    // order must match exactly, the action itself first.
    const auto good = std::find(heard.lines.begin(), heard.lines.end(), "acted GoodReply Head");
    ASSERT_NE(good, heard.lines.end());
    EXPECT_EQ(std::vector<std::string>(good, heard.lines.end()),
              (std::vector<std::string>{"acted GoodReply Head", "progress 1/3", "event 4", "finished 2"}));
    // The steps that raise no signal are checked from here on, each at the place where it takes
    // effect.
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"无可显示的记录"});
    EXPECT_EQ(link.written.size(), 1u);
    EXPECT_EQ(driver.engine().phase(), ExchangePhase::Ended);
    EXPECT_FALSE(driver.engine().deadline(Deadline::StopComm).has_value());  // ended without stopping the port
    EXPECT_NE(commLogText(root).find(" Note:one"), std::string::npos);
}

TEST(ConversationRunner, CommLogLines_OnlyWhileThatLogIsOn)
{
    bmtest::TempRoot root;
    FakeDeviceLink link;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ScriptedConversation c;
    ConversationRunner runner(driver, c);
    runner.carryOut({step::CommLog{" Note:off"}});
    EXPECT_EQ(commLogText(root).find(" Note:off"), std::string::npos);
}

TEST(ConversationRunner, TheConversationChoosesTheBoxOfTheCycle)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    link.failOpen = true;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::CapMonitor), kTarget, link);
    ScriptedConversation c;
    // The link can't be opened, so the cycle has a box of its own to show; this one has to appear
    // in its place.
    c.replacement = Notice{"提示", "发送取消命令失败", DlgIcon::Error};
    ConversationRunner runner(driver, c);
    runner.carryOut({step::Send{writeRequest(1, 2, 479), "CancelMonitorCommand", 0}});
    ASSERT_TRUE(runUntil([&] { return !dlg.shown.empty(); }));
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"发送取消命令失败"});
    // The conversation still sees what the cycle said.
    EXPECT_NE(std::find(c.seen.begin(), c.seen.end(), "Message 提示|UDP连接失败，请查看该端口设置是否正确，或是否已被占用"),
              c.seen.end());
}

TEST(ConversationRunner, StopLinkClosesTheLink_GoneRunnerLeavesNoHookBehind)
{
    FakeDeviceLink link;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ScriptedConversation c;
    {
        // An inner scope, so that the runner goes while the driver lives on.
        ConversationRunner runner(driver, c);
        EXPECT_TRUE(driver.onAction);
        runner.carryOut({step::StopLink{}});
        EXPECT_EQ(link.closes, 1);
    }
    // The driver's hooks lead into the runner. One left behind would call a destroyed object at
    // the driver's next action.
    EXPECT_FALSE(driver.onAction);
    EXPECT_FALSE(driver.noticeFor);
}

// --- the log walk's conversation, without a link ------------------------------------------------

namespace {

std::vector<std::string> described(const Steps& steps)
{
    std::vector<std::string> out;
    for (const Step& s : steps) out.push_back(describe(s));
    return out;
}

Action Good(const std::string& tag, const std::vector<std::uint16_t>& words)
{
    return act::GoodReply{tag, bmtest::extendedReadReply(1, 0, words)};
}

}  // namespace

TEST(LogConversation, HeadThenEnd_AsTheWalkDecides)
{
    const TLogArea area = profileOf(0)->AlarmLog;
    // head holds the words of the reply to the first read: an address and then the number of
    // records. steps is what the conversation must answer, as text.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> head;
        bool stopCommWhenEmpty;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"empty, port kept", {static_cast<std::uint16_t>(area.base()), 0}, false, {"End keep serial", "Finished 1"}},
        {"empty, port closed", {static_cast<std::uint16_t>(area.base()), 0}, true, {"End", "Finished 1"}},
        {"one record", {static_cast<std::uint16_t>(area.base()), 1}, true, {"Send CompleteRec"}},
        // The walk's box comes before the end; the serial port is left as it is.
        {"start off a slot", {static_cast<std::uint16_t>(area.base() + 1), 1}, true,
         {"Notify |" + badRecAddrNotice(area.base() + 1).text, "End keep serial", "Finished 2"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a fresh walk and conversation, so that one that has finished does not
        // affect the next.
        LogWalk walk(area, std::nullopt);
        LogConversation c(kTarget, walk);
        // Matters only for the empty log: true gives "End", false gives "End keep serial". The
        // case that starts off a slot has it set too and still keeps the port.
        c.stopCommWhenEmpty = k.stopCommWhenEmpty;
        EXPECT_EQ(described(c.start()), std::vector<std::string>{"Send LogStartAddr"});
        EXPECT_EQ(described(c.onAction(Good(kTagLogStartAddr, k.head))), k.steps);
    }
}

TEST(LogConversation, FailureEndsIt_NothingAfterTheEnd)
{
    LogWalk walk(profileOf(0)->AlarmLog, std::nullopt);
    LogConversation c(kTarget, walk);
    // The first request has to be out before it can fail; its steps were checked above.
    c.start();
    EXPECT_EQ(described(c.onAction(act::Failed{kTagLogStartAddr})), std::vector<std::string>{"Finished 3"});
    EXPECT_TRUE(c.finished());
    // A late action after the end gives no steps, so the owner is not told a second time that it
    // finished.
    EXPECT_TRUE(c.onAction(act::GaveUp{kTagLogStartAddr}).empty());
}

// --- holding for someone who must have the station first ----------------------------------------

namespace {

// Reads registers 600, 601, 602 one after another, then finishes.
struct ThreeReads : Conversation {
    int good = 0;
    Steps onAction(const Action& a) override
    {
        if (!std::holds_alternative<act::GoodReply>(a)) return {};
        // good is raised before it is used: the first good reply makes it 1 and asks for register
        // 601, the second asks for 602, and the third ends the conversation.
        if (++good == 3) return {step::End{false}, step::Finished{0}};
        return {step::Send{readRequest(1, 2, 600 + good, 2), "Rec", 0}};
    }
    Steps start() { return {step::Send{readRequest(1, 2, 600, 2), "Rec", 0}}; }
};

// The register each written request asks for.
std::vector<int> askedRegisters(const FakeDeviceLink& link)
{
    std::vector<int> out;
    for (const auto& w : link.written) out.push_back(w.bytes[2] << 8 | w.bytes[3]);
    return out;
}

}  // namespace

TEST(ConversationRunner, HoldWaitsForTheRequestUnderWay_ThenKeepsTheNextUntilResumed)
{
    FakeDeviceLink link;
    answerReads(link);
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ThreeReads c;
    ConversationRunner runner(driver, c);
    Heard heard(runner);
    int rested = 0;
    QObject::connect(&runner, &ConversationRunner::rested, [&] { ++rested; });
    runner.carryOut(c.start());
    // Called straight after sending. The reply needs the event loop, which has not run yet, so the
    // read is certainly still out and the runner can't be at rest.
    runner.hold();
    EXPECT_FALSE(runner.atRest());  // the first read is still out
    EXPECT_EQ(rested, 0);
    ASSERT_TRUE(runUntil([&] { return runner.atRest(); }));
    EXPECT_EQ(rested, 1);
    // The reply that was under way still reached the conversation, which answered with the read of
    // 601. That step is the one being kept.
    EXPECT_EQ(c.good, 1);
    // Nothing more goes out while held.
    runUntil([] { return false; }, 300);
    // The event loop ran for the whole wait above, as its condition never comes true, and 601
    // still did not go out.
    EXPECT_EQ(askedRegisters(link), std::vector<int>{600});
    runner.hold();  // held already: told once
    EXPECT_EQ(rested, 1);

    runner.resume();
    ASSERT_TRUE(runUntil([&] { return heard.has("finished 0"); }));
    // Each register is asked once: the kept request goes out on resume, and 600 is not repeated.
    EXPECT_EQ(askedRegisters(link), (std::vector<int>{600, 601, 602}));
}

TEST(ConversationRunner, AbandonDropsTheRequestUnderWay_AndAsksItAgainOnResume)
{
    FakeDeviceLink link;  // silent until told
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ThreeReads c;
    ConversationRunner runner(driver, c);
    Heard heard(runner);
    runner.carryOut(c.start());
    ASSERT_TRUE(runUntil([&] { return !link.written.empty(); }));
    // Counted beforehand, so that only the close made by abandon() is measured.
    const int closesBefore = link.closes;
    runner.abandon();
    // No waiting, unlike hold(): the runner is at rest as soon as abandon() returns.
    EXPECT_TRUE(runner.atRest());
    EXPECT_EQ(link.closes, closesBefore + 1);  // the link is free for whoever comes next
    EXPECT_EQ(driver.engine().requestPending(), false);

    // The link answers only from here on, so the first read of 600 never gets a reply.
    answerReads(link);
    runner.resume();
    ASSERT_TRUE(runUntil([&] { return heard.has("finished 0"); }));
    // The dropped read is asked again, then the walk goes on as if nothing happened.
    EXPECT_EQ(askedRegisters(link), (std::vector<int>{600, 600, 601, 602}));
    // 600 was sent twice but answered once, so the conversation counts three good replies, not
    // four.
    EXPECT_EQ(c.good, 3);
}

TEST(ConversationRunner, ShowNoBoxes_NeitherTheCyclesNorTheConversations)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    // Makes the cycle raise a notice of its own, next to the one the conversation asks for with
    // its Notify step.
    link.failOpen = true;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    ScriptedConversation c;
    ConversationRunner runner(driver, c);
    runner.showNoBoxes();
    runner.carryOut({step::Notify{{"提示", "无可显示的记录", DlgIcon::Information}},
                     step::Send{readRequest(1, 2, 600, 2), "Head", 0}});
    // Waits until the conversation has seen the cycle's message. Checking for boxes any earlier
    // would prove nothing, as none would be due yet.
    ASSERT_TRUE(runUntil([&] {
        return std::find(c.seen.begin(), c.seen.end(), "Message 提示|UDP连接失败，请查看该端口设置是否正确，或是否已被占用") !=
               c.seen.end();
    }));
    EXPECT_TRUE(dlg.shown.empty());
}
