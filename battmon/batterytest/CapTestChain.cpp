#include "batterytest/CapTestChain.h"

#include <algorithm>

#include "batterytest/TestTexts.h"
#include "protocol/LogWalk.h"

namespace bm {

namespace {

// Data words a read of each tag needs before its handler may look at them.
std::size_t wordsNeeded(const std::string& tag)
{
    if (tag == kTagReadState) return 20;
    if (tag == kTagReadGroup) return 10;
    if (tag == kTagReadMinVol) return 1;
    return 0;
}

// The read reply with its CRC made right: does it pass the other checks of its form?
bool formHoldsButCrc(ByteView reply, std::string_view request, bool plain)
{
    // Behind the CRC the extended form has the register address and 7E E7.
    const std::size_t behindCrc = plain ? 0 : 4;
    const std::size_t n = reply.size();
    if (n < behindCrc + 5) return false;
    Bytes fixed(reply.begin(), reply.end());
    const std::size_t at = n - behindCrc - 2;
    const std::uint16_t crc = crc16(ByteView(fixed).first(at));
    fixed[at] = static_cast<std::uint8_t>(crc & 0xFF);
    fixed[at + 1] = static_cast<std::uint8_t>(crc >> 8);
    return plain ? isPlainReadReply(fixed, request) : isExtendedReadReply(fixed, request);
}

}  // namespace

bool& capMonitorMayClose()
{
    static bool mayClose = false;
    return mayClose;
}

ExchangeOptions capMonitorExchangeOptions()
{
    ExchangeOptions o = ExchangeOptionsFor(ExchangeWindow::CapMonitor);
    o.check = [](ByteView, std::string_view, bool, int) { return true; };
    o.logReplies = true;
    return o;
}

CapTestChain::CapTestChain(const TRegProfile& profile, const LinkTarget& target, bool mayClose, CapTestTiming timing)
    : profile_(profile), target_(target), timing_(timing), serial_(isSerialLink(target))
{
    view_.mayClose = mayClose;
}

TestSend CapTestChain::begin()
{
    preparing_ = true;
    view_.outcome = TestOutcome::Running;
    TestStep s = request(writeRequestFor(target_, profile_.CapCmdReg), kTagStartTest, timing_.requestDelayMs);
    return *s.send;
}

TestStep CapTestChain::request(std::string text, const char* tag, int delayMs)
{
    pending_ = TestSend{std::move(text), tag, delayMs};
    attempts_ = 1;
    TestStep s;
    s.send = pending_;
    return s;
}

TestStep CapTestChain::read(int addr, int count, const char* tag, int delayMs)
{
    return request(readRequestFor(target_, addr, count), tag, delayMs);
}

TestStep CapTestChain::finish(TestOutcome o)
{
    TestStep s;
    s.end = true;
    s.changed = true;
    view_.outcome = o;
    view_.mayClose = true;
    view_.cancelEnabled = false;
    view_.testMayRun = false;
    view_.unanswered = false;
    return s;
}

TestStep CapTestChain::noAnswer(TestOutcome o, std::optional<Notice> box)
{
    if (!view_.testMayRun) {
        TestStep s = finish(o);
        s.notice = std::move(box);
        return s;
    }
    // Nobody can tell whether the discharge goes on: never call it failed, keep the cancel, and
    // ask again each cycle. Only a cancel that was not confirmed lets the window go, or a link
    // that stays down would hold the user for ever.
    const bool cancelLost = pending_.tag == kTagCancelTest;
    view_.unanswered = true;
    view_.cancelEnabled = true;
    if (cancelLost) view_.mayClose = true;
    std::vector<std::string> memo{kCapMayBeRunning};
    for (const auto& line : view_.memo)
        if (line != kCapMayBeRunning) memo.push_back(line);
    view_.memo = std::move(memo);
    TestStep s = read(profile_.CapStateAddr, 20, kTagReadState, timing_.cyclePauseMs);
    s.changed = true;
    if (cancelLost) s.notice = Notice{kCaptionHint, kCancelSendFailed, DlgIcon::Error};
    return s;
}

TestStep CapTestChain::onAction(const Action& a)
{
    if (view_.outcome != TestOutcome::Running) return {};
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        if (!serial_) return {};
        // A serial reply means the unit is at it: no closing, and the test may be cancelled.
        view_.mayClose = false;
        view_.cancelEnabled = true;
        TestStep s;
        s.changed = true;
        return s;
    }
    if (auto* g = std::get_if<act::GoodReply>(&a)) {
        view_.replies.push_back(HexOfBytes(g->reply));
        const Verdict v = judge(g->tag, g->reply);
        return v == Verdict::Good ? good(g->tag, g->reply) : bad(v);
    }
    // The cycle's own box for these follows (noticeFor).
    if (std::holds_alternative<act::Failed>(a)) return noAnswer(TestOutcome::Failed, std::nullopt);
    if (std::holds_alternative<act::GaveUp>(a)) return noAnswer(TestOutcome::GaveUp, std::nullopt);
    return {};
}

CapTestChain::Verdict CapTestChain::judge(const std::string& tag, ByteView reply) const
{
    const std::string& req = pending_.request;
    const bool write = isWriteRequest(req);
    if (serial_) {
        if (!crcTrails(reply)) return Verdict::BadCrc;
        if (tag == kTagCancelTest) {
            // The echo without its CRC must be the command without its CRC.
            const std::string t = HexOfBytes(reply);
            return t.size() == req.size() && t.compare(0, t.size() - 4, req, 0, req.size() - 4) == 0 ? Verdict::Good
                                                                                                        : Verdict::BadForm;
        }
        if (write) return Verdict::Good;
        // A read reply must hold the words its handler takes; the CRC alone does not say so.
        const std::size_t n = reply.size();
        if (n < 5 || static_cast<std::size_t>(reply[2]) + 5 != n || reply[2] / 2u < wordsNeeded(tag)) return Verdict::BadForm;
        return Verdict::Good;
    }
    // Over UDP each equipment type answers in its own form, as to every other window.
    const int type = target_.EquiType;
    if (write) {
        const bool echoed = usesPlainWriteOverUdp(type) ? isPlainWriteEcho(reply, req) : isExtendedWriteEcho(reply, req);
        return echoed ? Verdict::Good : Verdict::BadForm;
    }
    const bool plain = usesPlainReadOverUdp(type);
    if (plain ? isPlainReadReply(reply, req) : isExtendedReadReply(reply, req)) return Verdict::Good;
    return formHoldsButCrc(reply, req, plain) ? Verdict::BadCrc : Verdict::BadForm;
}

TestStep CapTestChain::bad(Verdict v)
{
    if (attempts_ >= timing_.maxAttempts)
        return noAnswer(TestOutcome::Failed, v == Verdict::BadCrc
                                                 ? Notice{kCaptionHint, kCrcCheckFailed, DlgIcon::Error}
                                                 : Notice{kCaptionHint, readFailedText(timing_.maxAttempts), DlgIcon::Error});
    attempts_ += 1;
    TestStep s;
    s.send = pending_;
    s.send->delayMs = serial_ ? 0 : timing_.udpRetryDelayMs;
    return s;
}

TestStep CapTestChain::good(const std::string& tag, ByteView reply)
{
    const std::vector<std::uint16_t> words = replyWords(reply);
    if (tag == kTagStartTest) {
        view_.mayClose = false;
        view_.cancelEnabled = true;
        view_.testMayRun = true;
        TestStep s = read(profile_.CapStateAddr, 20, kTagReadState, timing_.requestDelayMs);
        s.changed = true;
        return s;
    }
    if (tag == kTagCancelTest) {
        view_.memo = {kCapCancelled};
        return finish(TestOutcome::Cancelled);
    }
    if (tag == kTagReadState) {
        std::copy_n(words.begin(), stateWords_.size(), stateWords_.begin());
        if (view_.unanswered) {
            // Followed again: the test is watched, and the window stays until it is over.
            view_.unanswered = false;
            view_.mayClose = false;
        }
        const std::uint8_t st = state();
        if (auto t = capStateText(st)) stateText_ = *t;
        if (preparing_) {
            view_.memo = {kCapPreparing};
            if (st == kCapStateTesting) preparing_ = false;
            // A unit that refuses the test ends it before it ever runs: that is shown, not polled for ever.
            if (capTestOver(st)) {
                view_.memo = {stateText_};
                return finish(capTestStoppedNormally(st) ? TestOutcome::Over : TestOutcome::Fault);
            }
            TestStep s = read(profile_.CapStateAddr, 20, kTagReadState,
                              serial_ ? timing_.preparingPollSerialMs : timing_.requestDelayMs);
            s.changed = true;
            return s;
        }
        view_.memo = {stateText_};
        if (capTestOver(st)) return finish(capTestStoppedNormally(st) ? TestOutcome::Over : TestOutcome::Fault);
        view_.memo.push_back(capCapacityLine(stateWords_[18]));
        view_.memo.push_back(capTimeLine(stateWords_[19]));
        TestStep s = read(profile_.GroupBlockAddr, 10, kTagReadGroup, timing_.requestDelayMs);
        s.changed = true;
        return s;
    }
    if (tag == kTagReadGroup) {
        std::copy_n(words.begin(), groupWords_.size(), groupWords_.begin());
        view_.memo.push_back(capGroupVoltageLine(groupWords_[0]));
        view_.memo.push_back(capCurrentLine(groupWords_[1]));
        // The lowest cell's own voltage register (cells from CellVolAddr on, numbered from 1).
        const long cell = groupWords_[6];
        const long addr = profile_.CellVolAddr + cell - 1;
        TestStep s = cell >= 1 && addr <= 0xFFFF
                         ? read(static_cast<int>(addr), 1, kTagReadMinVol, timing_.requestDelayMs)
                         : read(profile_.CapStateAddr, 20, kTagReadState, timing_.cyclePauseMs);  // no cell named
        s.changed = true;
        return s;
    }
    if (tag == kTagReadMinVol) {
        view_.memo.push_back(capMinVoltageLine(groupWords_[6], words[0], serial_));
        TestStep s = read(profile_.CapStateAddr, 20, kTagReadState, timing_.cyclePauseMs);
        s.changed = true;
        return s;
    }
    return {};
}

TestStep CapTestChain::cancel()
{
    if (view_.outcome != TestOutcome::Running || !view_.cancelEnabled) return {};
    return request(writeRequestFor(target_, profile_.CapCancelReg), kTagCancelTest, 0);
}

TestSend CapTestChain::beginCancel()
{
    view_.outcome = TestOutcome::Running;
    return *request(writeRequestFor(target_, profile_.CapCancelReg), kTagCancelTest, 0).send;
}

std::optional<Notice> CapTestChain::noticeFor(const Notice& n) const
{
    // While a test may be running the memo says what the link does: no box waits on it.
    if (view_.testMayRun) return std::nullopt;
    if (pending_.tag == kTagCancelTest && (n.text == kUdpLinkFailed || n.text == kSerialLinkFailed))
        return Notice{kCaptionHint, kCancelSendFailed, DlgIcon::Error};
    return n;
}

}  // namespace bm
