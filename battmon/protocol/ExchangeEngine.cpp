#include "protocol/ExchangeEngine.h"

#include <algorithm>

#include "platform/OperationLogs.h"

namespace bm {

namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Replies that come in during the waits of one send step; a real device answers once, so a
// handful is plenty and more means a flood we drop.
constexpr std::size_t kMaxHeld = 16;

}  // namespace

std::string describe(const Action& a)
{
    return std::visit(
        Overload{
            [](const act::ArmSend& x) { return "ArmSend " + std::to_string(x.delayMs); },
            [](const act::OpenLink& x) { return "OpenLink " + x.target.TS_Addr; },
            [](const act::Transmit& x) { return "Transmit " + x.request; },
            [](const act::CloseSerial&) { return std::string("CloseSerial"); },
            [](const act::CloseLink&) { return std::string("CloseLink"); },
            [](const act::ReplyArrived&) { return std::string("ReplyArrived"); },
            [](const act::GoodReply& x) { return "GoodReply " + x.tag; },
            [](const act::Retrying& x) { return "Retrying " + std::to_string(x.attempt); },
            [](const act::Resending& x) { return "Resending " + std::to_string(x.resend); },
            [](const act::Failed& x) { return "Failed " + x.tag; },
            [](const act::GaveUp& x) { return "GaveUp " + x.tag; },
            [](const act::ShowMessage& x) { return "Message " + x.notice.caption + "|" + x.notice.text; },
            [](const act::LinkTick& x) {
                return "LinkTick " + std::string(x.replied ? "replied " : "silent ") + std::to_string(x.ticks);
            },
            [](const act::CommLog& x) { return "CommLog" + x.text; },
        },
        a);
}

ExchangeEngine::ExchangeEngine(ExchangeOptions options, LinkTarget target)
    : options_(std::move(options)), target_(std::move(target))
{
    if (!options_.check) options_.check = standardReplyCheck();
}

bool ExchangeEngine::requestPending() const
{
    return phase_ == ExchangePhase::Armed || phase_ == ExchangePhase::Opening || phase_ == ExchangePhase::Preparing ||
           phase_ == ExchangePhase::Waiting;
}

void ExchangeEngine::arm(Actions& out, Millis now, int delayMs)
{
    setDeadline(Deadline::Send, now + Millis(delayMs));
    setDeadline(Deadline::LinkStep, std::nullopt);
    phase_ = ExchangePhase::Armed;
    out.push_back(act::ArmSend{delayMs});
}

Actions ExchangeEngine::start(Millis now, std::string request, std::string tag, std::optional<int> delayMs)
{
    Actions out;
    state_.SendBuf = std::move(request);
    state_.ReqTag = std::move(tag);
    state_.RetryCount = 1;
    state_.ResendAllowed = true;
    silentResends_ = 0;
    linkFailureSaid_ = false;
    held_.clear();
    awaiting_ = false;  // whatever comes before this request is sent answers the one before
    // A port that is about to carry a request must not be closed under it.
    setDeadline(Deadline::StopComm, std::nullopt);
    arm(out, now, delayMs.value_or(options_.newRequestDelayMs));
    if (options_.linkCheckIntervalMs > 0 && !linkCheckOn_) {
        linkCheckOn_ = true;
        setDeadline(Deadline::LinkCheck, now + Millis(options_.linkCheckIntervalMs));
    }
    return out;
}

void ExchangeEngine::sendStep(Actions& out, Millis now)
{
    setDeadline(Deadline::Send, std::nullopt);
    if (!isSerialLink(target_)) {
        // The endpoint is opened on the station's port number before every send (the link keeps
        // a binding it already has).
        phase_ = ExchangePhase::Opening;
        out.push_back(act::OpenLink{target_});
        return;
    }
    if (serialOpen_ && !sameSerialPort(serialOpenedAs_, target_)) {
        // Another group of the sweep sits on another port or line speed.
        serialOpen_ = false;
        out.push_back(act::CloseSerial{});
    }
    if (serialOpen_) {
        afterOpen(out, now, false);
    } else if (options_.serialReopenWaitMs > 0) {
        phase_ = ExchangePhase::Preparing;
        step_ = Step::BeforeOpen;
        setDeadline(Deadline::LinkStep, now + Millis(options_.serialReopenWaitMs));
    } else {
        phase_ = ExchangePhase::Opening;
        out.push_back(act::OpenLink{target_});
    }
}

Actions ExchangeEngine::linkOpened(Millis now)
{
    Actions out;
    if (phase_ != ExchangePhase::Opening) return out;
    if (isSerialLink(target_)) {
        serialOpen_ = true;
        serialOpenedAs_ = target_;
    }
    afterOpen(out, now, true);
    return out;
}

void ExchangeEngine::afterOpen(Actions& out, Millis now, bool justOpened)
{
    const bool serial = isSerialLink(target_);
    int wait = serial ? options_.serialWriteWaitMs : options_.udpSendWaitMs;
    if (serial && !justOpened && options_.serialWaitOnlyAfterOpen) wait = 0;
    if (wait > 0) {
        phase_ = ExchangePhase::Preparing;
        step_ = Step::BeforeWrite;
        setDeadline(Deadline::LinkStep, now + Millis(wait));
    } else {
        transmit(out, now);
    }
}

void ExchangeEngine::transmit(Actions& out, Millis now)
{
    setDeadline(Deadline::LinkStep, std::nullopt);
    state_.Replied = false;
    sentTo_ = target_;
    sentOverSerial_ = isSerialLink(target_);
    if (!sentOverSerial_) sentTo_.PeerAddr = peerOf(target_);
    hasSent_ = true;
    awaitingBeforeSend_ = awaiting_;
    awaiting_ = true;
    phase_ = ExchangePhase::Waiting;
    out.push_back(act::Transmit{sentTo_, textToBytes(state_.SendBuf), state_.SendBuf});
    // What came in during the waits is handled now, as if it had queued behind the send.
    std::vector<Held> held;
    held.swap(held_);
    for (const Held& h : held)
        if (requestPending()) reply(out, now, h.serial, h.bytes);
}

std::string ExchangeEngine::peerOf(const LinkTarget& t) const
{
    if (!t.PeerAddr.empty()) return t.PeerAddr;
    if (auto quad = dottedQuad(t.TS_Addr)) return *quad;
    return resolver_ ? resolver_(t.TS_Addr) : std::string();
}

Actions ExchangeEngine::linkFailed(Millis now)
{
    (void)now;
    Actions out;
    if (!requestPending()) return out;
    const bool serial = isSerialLink(target_);
    if (serial && serialOpen_) {
        // A port that cannot be written (an adapter pulled out) is opened afresh next time.
        serialOpen_ = false;
        out.push_back(act::CloseSerial{});
    }
    // Nothing is retried at once: the request counts as sent into silence, so the link check
    // resends it once and then gives up, as for a station that does not answer. An answer to
    // the previous request must not count for this one.
    if (phase_ == ExchangePhase::Waiting) awaiting_ = awaitingBeforeSend_;  // that send never went out
    setDeadline(Deadline::LinkStep, std::nullopt);
    phase_ = ExchangePhase::Waiting;
    state_.Replied = false;
    held_.clear();
    if (!linkFailureSaid_) out.push_back(act::ShowMessage{serial ? options_.serialLinkError : options_.udpLinkError});
    linkFailureSaid_ = true;
    return out;
}

Actions ExchangeEngine::serialLost(Millis now)
{
    if (!serialOpen_) return {};
    serialOpen_ = false;  // already closed by the link: no CloseSerial
    return linkFailed(now);
}

Actions ExchangeEngine::datagram(Millis now, std::string_view peerAddr, int peerPort, ByteView bytes)
{
    Actions out;
    if (!hasSent_ || sentOverSerial_) return out;
    // Compared as addresses: "127.0.30.01" in the file answers from 127.0.30.1.
    if (sentTo_.PeerAddr.empty() || dottedQuad(peerAddr).value_or("") != sentTo_.PeerAddr || peerPort != sentTo_.Port)
        return out;
    reply(out, now, false, bytes);
    return out;
}

Actions ExchangeEngine::serialReply(Millis now, ByteView bytes)
{
    Actions out;
    const bool sending = phase_ == ExchangePhase::Opening || phase_ == ExchangePhase::Preparing;
    const bool serialNow = sending ? isSerialLink(target_) : hasSent_ && sentOverSerial_;
    if (!serialNow) return out;
    reply(out, now, true, bytes);
    return out;
}

void ExchangeEngine::reply(Actions& out, Millis now, bool serial, ByteView bytes)
{
    if (!requestPending() || !awaiting_) {
        drop(out, bytes);
        return;
    }
    if (phase_ == ExchangePhase::Opening || phase_ == ExchangePhase::Preparing) {
        // A late answer to an earlier send of this same request still answers it, but on the
        // serial line what came before the write is discarded, as the link discards its input.
        if (serial)
            drop(out, bytes);
        else if (held_.size() < kMaxHeld)
            held_.push_back(Held{serial, Bytes(bytes.begin(), bytes.end())});
        return;
    }
    state_.Replied = true;
    state_.LinkTicks = 0;
    out.push_back(act::ReplyArrived{});
    ByteView frame = bytes;
    bool good = checked(out, bytes, serial);
    if (!good && serial) {
        if (auto span = embeddedReply(out, bytes)) {
            frame = bytes.subspan(span->offset, span->length);
            good = true;
        }
    }
    if (good) {
        setDeadline(Deadline::Send, std::nullopt);
        phase_ = ExchangePhase::Idle;
        awaiting_ = false;
        out.push_back(act::GoodReply{state_.ReqTag, Bytes(frame.begin(), frame.end())});
    } else {
        retry(out, now);
    }
}

// The hex texts only when someone reads them: this runs on every reply.
void ExchangeEngine::drop(Actions& out, ByteView bytes) const
{
    if (commLogEnabled()) out.push_back(act::CommLog{droppedLogText(bytes)});
}

bool ExchangeEngine::checked(Actions& out, ByteView reply, bool serial) const
{
    if (options_.logReplies && commLogEnabled()) out.push_back(act::CommLog{revDataLogText(reply)});
    return options_.check(reply, state_.SendBuf, serial, target_.EquiType);
}

std::optional<FrameSpan> ExchangeEngine::embeddedReply(Actions& out, ByteView chunk) const
{
    // The serial line has no framing but silence: noise before a reply, or a late second reply
    // glued to this one, arrives in the same chunk as the reply itself.
    for (const FrameSpan& span : plainReplySpans(chunk, state_.SendBuf)) {
        if (!checked(out, chunk.subspan(span.offset, span.length), true)) continue;
        if (!commLogEnabled()) return span;
        if (span.offset > 0) out.push_back(act::CommLog{skippedLogText(chunk.first(span.offset))});
        if (span.offset + span.length < chunk.size())
            out.push_back(act::CommLog{skippedLogText(chunk.subspan(span.offset + span.length))});
        return span;
    }
    return std::nullopt;
}

void ExchangeEngine::retry(Actions& out, Millis now)
{
    if (state_.RetryCount >= options_.maxAttempts) {
        stopRequest();
        phase_ = ExchangePhase::Failed;
        out.push_back(act::Failed{state_.ReqTag});
        out.push_back(act::ShowMessage{options_.retryFailure});
        return;
    }
    state_.RetryCount += 1;
    state_.ResendAllowed = true;
    silentResends_ = 0;
    arm(out, now, options_.retryDelayFor(sentOverSerial_));
    out.push_back(act::Retrying{state_.RetryCount});
}

void ExchangeEngine::linkTick(Actions& out, Millis now)
{
    if (state_.Replied)
        state_.LinkTicks = 0;
    else if (phase_ != ExchangePhase::Armed)  // a request still waiting for its send is met by no silence
        state_.LinkTicks += 1;
    if (options_.reportLinkTicks) out.push_back(act::LinkTick{state_.Replied, state_.LinkTicks});
    if (state_.LinkTicks < options_.silenceTicks) return;
    state_.LinkTicks = 0;
    if (!requestPending()) return;
    if (state_.ResendAllowed) {
        silentResends_ += 1;
        state_.ResendAllowed = silentResends_ < options_.silentResends;
        arm(out, now, options_.resendDelayMs);
        out.push_back(act::Resending{silentResends_});
        return;
    }
    stopRequest();
    phase_ = ExchangePhase::GaveUp;
    out.push_back(act::GaveUp{state_.ReqTag});
    if (options_.timeout && !linkFailureSaid_) out.push_back(act::ShowMessage{*options_.timeout});
}

void ExchangeEngine::stopRequest()
{
    setDeadline(Deadline::Send, std::nullopt);
    setDeadline(Deadline::LinkStep, std::nullopt);
    held_.clear();
    awaiting_ = false;
    if (!options_.linkCheckAfterEnd) stopLinkCheck();
}

void ExchangeEngine::stopLinkCheck()
{
    linkCheckOn_ = false;
    setDeadline(Deadline::LinkCheck, std::nullopt);
}

Actions ExchangeEngine::timeout(Millis now)
{
    Actions out;
    // Each handler may set new deadlines, some due at once (a zero delay); a generous bound keeps
    // a faulty adapter from spinning here.
    for (int guard = 0; guard < 64; ++guard) {
        int due = -1;
        for (int k = 0; k < kDeadlineKinds; ++k)
            if (deadlines_[k] && *deadlines_[k] <= now && (due < 0 || *deadlines_[k] < *deadlines_[due])) due = k;
        if (due < 0) break;
        const Millis at = *deadlines_[due];
        switch (static_cast<Deadline>(due)) {
        case Deadline::Send:
            sendStep(out, now);
            break;
        case Deadline::LinkStep:
            setDeadline(Deadline::LinkStep, std::nullopt);
            if (step_ == Step::BeforeOpen) {
                phase_ = ExchangePhase::Opening;
                out.push_back(act::OpenLink{target_});
            } else {
                transmit(out, now);
            }
            break;
        case Deadline::LinkCheck: {
            Millis next = at + Millis(options_.linkCheckIntervalMs);
            if (next <= now) next = now + Millis(options_.linkCheckIntervalMs);
            setDeadline(Deadline::LinkCheck, next);
            linkTick(out, now);
            break;
        }
        case Deadline::StopComm:
            setDeadline(Deadline::StopComm, std::nullopt);
            serialOpen_ = false;
            out.push_back(act::CloseSerial{});
            break;
        }
        // An OpenLink waits for its answer before anything else of this send can happen.
        if (phase_ == ExchangePhase::Opening) break;
    }
    return out;
}

Actions ExchangeEngine::end(Millis now, bool stopComm)
{
    Actions out;
    stopRequest();
    phase_ = ExchangePhase::Ended;
    if (stopComm && options_.stopCommDelayMs > 0 && serialOpen_)
        setDeadline(Deadline::StopComm, now + Millis(options_.stopCommDelayMs));
    return out;
}

Actions ExchangeEngine::close(Millis now)
{
    (void)now;
    Actions out;
    deadlines_ = {};
    linkCheckOn_ = false;
    held_.clear();
    serialOpen_ = false;
    hasSent_ = false;
    awaiting_ = false;
    phase_ = ExchangePhase::Idle;
    out.push_back(act::CloseLink{});
    return out;
}

std::optional<Millis> ExchangeEngine::nextDeadline() const
{
    std::optional<Millis> best;
    for (const auto& d : deadlines_)
        if (d && (!best || *d < *best)) best = d;
    return best;
}

}  // namespace bm
