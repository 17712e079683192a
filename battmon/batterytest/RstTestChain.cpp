/*
 * Runs the resistance test as a chain in which each good reply picks the next request: the start
 * command, then state reads spaced by kStateReadIntervalMs, until finish() sets a final outcome.
 * pendingTag_ holds the tag of the request last handed out, and noticeFor() uses it to tell a
 * failed cancel from other link failures. Once the outcome is no longer Running, onAction() and
 * cancel() return empty steps, so late actions change nothing.
 */
#include "batterytest/RstTestChain.h"

#include "batterytest/TestTexts.h"
#include "protocol/LogWalk.h"

namespace bm {

RstTestChain::RstTestChain(const TRegProfile& profile, const LinkTarget& target, bool follow)
    : profile_(profile), target_(target), follow_(follow), serial_(isSerialLink(target))
{
}

TestSend RstTestChain::begin()
{
    // Replacing the whole view puts the outcome back to Running; otherwise onAction() would ignore
    // the echo after an earlier run.
    view_ = TestView{};
    view_.mayClose = true;  // over UDP the window may close while it waits for the echo
    pendingTag_ = kTagStartTest;
    return {writeRequestFor(target_, profile_.TestCmdReg), kTagStartTest, 100};
}

TestStep RstTestChain::readState()
{
    TestStep s;
    pendingTag_ = kTagReadState;
    s.send = TestSend{readRequestFor(target_, stateAddr(), 1), kTagReadState, kStateReadIntervalMs};
    return s;
}

TestStep RstTestChain::finish(TestOutcome o)
{
    TestStep s;
    s.end = true;
    s.changed = true;
    view_.outcome = o;
    view_.mayClose = true;
    view_.cancelVisible = false;
    view_.cancelEnabled = false;
    return s;
}

TestStep RstTestChain::onAction(const Action& a)
{
    if (view_.outcome != TestOutcome::Running) return {};
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        // A serial reply is being handled: the window stays until it is.
        if (serial_) view_.mayClose = false;
        return {};
    }
    if (auto* g = std::get_if<act::GoodReply>(&a)) return good(*g);
    if (std::holds_alternative<act::Failed>(a)) return finish(TestOutcome::Failed);
    if (std::holds_alternative<act::GaveUp>(a)) return finish(TestOutcome::GaveUp);
    return {};
}

TestStep RstTestChain::good(const act::GoodReply& g)
{
    view_.replies.push_back(HexOfBytes(g.reply));
    // Lifts the hold that ReplyArrived put on a serial window, so it may close again between
    // replies.
    view_.mayClose = true;
    if (g.tag == kTagStartTest) {
        view_.memo = {kRstCommandSent};
        if (!follow_) return finish(TestOutcome::Sent);
        view_.cancelVisible = true;
        view_.cancelEnabled = true;
        TestStep s = readState();
        s.changed = true;
        return s;
    }
    if (g.tag == kTagCancelTest) {
        view_.memo.push_back(kRstCancelled);
        return finish(TestOutcome::Cancelled);
    }
    if (g.tag != kTagReadState) return {};
    const std::vector<std::uint16_t> words = replyWords(g.reply);
    if (words.empty()) return {};  // the check makes sure there is one; nothing to show otherwise
    // For example, 0x0302 splits into phase 3 and fault 2: both texts are shown and the test ends
    // as Fault.
    const auto phase = static_cast<std::uint8_t>(words[0] >> 8);
    const auto fault = static_cast<std::uint8_t>(words[0] & 0xFF);
    if (auto t = rstPhaseText(phase)) phaseText_ = *t;
    view_.memo = {kRstCommandSent, rstFaultText(fault) + phaseText_};
    // The fault is tested before the phase, so 0xF001 ends as Fault, not as Over.
    if (fault != 0) return finish(TestOutcome::Fault);
    if (phase == kRstPhaseEnded) return finish(TestOutcome::Over);
    TestStep s = readState();
    s.changed = true;
    return s;
}

TestStep RstTestChain::cancel()
{
    // cancelEnabled becomes true only after the start echo of a followed test, so no cancel goes
    // out before that.
    if (view_.outcome != TestOutcome::Running || !view_.cancelEnabled) return {};
    TestStep s;
    pendingTag_ = kTagCancelTest;
    s.send = TestSend{writeRequestFor(target_, profile_.TestCancelReg), kTagCancelTest, 0};
    return s;
}

TestSend RstTestChain::beginCancel()
{
    view_ = TestView{};
    view_.mayClose = true;
    pendingTag_ = kTagCancelTest;
    return {writeRequestFor(target_, profile_.TestCancelReg), kTagCancelTest, 0};
}

std::optional<Notice> RstTestChain::noticeFor(const Notice& n) const
{
    if (pendingTag_ == kTagCancelTest && (n.text == kUdpLinkFailed || n.text == kSerialLinkFailed))
        return Notice{kCaptionHint, kCancelSendFailed, DlgIcon::Error};
    return n;
}

}  // namespace bm
