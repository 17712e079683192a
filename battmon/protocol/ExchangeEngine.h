#pragma once
// The request/reply conversation of one window with a control unit, without any I/O: it is fed
// events and the time, and answers with actions and its next deadline. One request is
// outstanding at a time; a bad reply is retried up to the attempt limit, silence gets its
// resends, then the conversation gives up. An adapter (ExchangeDriver) owns the link and timers.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/ExchangeOptions.h"
#include "protocol/Frames.h"
#include "protocol/LinkTarget.h"

namespace bm {

using Millis = std::chrono::milliseconds;  // time since an arbitrary, fixed origin

// Actions, in the order the adapter must carry them out.
namespace act {
struct ArmSend { int delayMs; };                 // the send timer was armed (informational)
struct OpenLink { LinkTarget target; };          // UDP: bind the endpoint to target.Port; serial: open
                                                 // TS_Addr at BPS. Answer with linkOpened / linkFailed.
struct Transmit { LinkTarget target; Bytes bytes; std::string request; };  // answer failure with linkFailed
struct CloseSerial {};                           // close the serial port (tmrStopComm)
struct CloseLink {};                             // close the serial port and deactivate the endpoint
struct ReplyArrived {};                          // an accepted reply, good or bad (the progress steps)
struct GoodReply { std::string tag; Bytes reply; };  // handle it: start the next request or end
struct Retrying { int attempt; };                // bad reply, the same request armed again
struct Resending { int resend; };                // silence, the same request armed again
struct Failed { std::string tag; };              // attempts exhausted; the conversation stopped
struct GaveUp { std::string tag; };              // silence after the last resend
struct ShowMessage { Notice notice; };
struct LinkTick { bool replied; int ticks; };    // only with ExchangeOptions::reportLinkTicks
struct CommLog { std::string text; };            // a comm-log line; only while that log is on
}  // namespace act

using Action = std::variant<act::ArmSend, act::OpenLink, act::Transmit, act::CloseSerial, act::CloseLink,
                            act::ReplyArrived, act::GoodReply, act::Retrying, act::Resending, act::Failed,
                            act::GaveUp, act::ShowMessage, act::LinkTick, act::CommLog>;
using Actions = std::vector<Action>;

// One line per action ("Transmit 1203...", "Message 提示|读取7次失败!"), for tests and traces.
std::string describe(const Action& a);

// The conversation state every window keeps.
struct ExchangeState {
    std::string SendBuf;         // pending request text, CRC included
    std::string ReqTag;          // routes the good reply
    std::int32_t RetryCount = 0; // attempts of the pending request on bad replies
    bool Replied = false;        // a reply arrived since the last send
    bool ResendAllowed = false;  // a resend after silence is still allowed
    std::int32_t LinkTicks = 0;  // link-check ticks without a reply
};

enum class ExchangePhase {
    Idle,       // nothing pending (never started, or a good reply awaiting the owner's decision)
    Armed,      // send timer running
    Opening,    // OpenLink issued, waiting for its result
    Preparing,  // a wait before opening or writing
    Waiting,    // sent (or stalled after a link error), waiting for a reply
    Failed,
    GaveUp,
    Ended,
};

enum class Deadline { Send, LinkStep, LinkCheck, StopComm };
inline constexpr int kDeadlineKinds = 4;

class ExchangeEngine {
public:
    explicit ExchangeEngine(ExchangeOptions options, LinkTarget target = {});

    // The link settings used from the next send on (the sweep changes them per group).
    void setTarget(const LinkTarget& target) { target_ = target; }
    // Where a host name in TS_Addr is asked: the link's cache of resolved names. Without one
    // only addresses are reachable.
    using Resolver = std::function<std::string(const std::string& tsAddr)>;
    void setResolver(Resolver r) { resolver_ = std::move(r); }
    const LinkTarget& target() const { return target_; }
    // Where the last send went (PeerAddr resolved): the only sender whose datagrams are taken.
    const LinkTarget& sentTo() const { return sentTo_; }
    const ExchangeOptions& options() const { return options_; }

    // Start a request: armed with the new-request delay unless delayMs says otherwise. Starts
    // the link check if it is not running.
    Actions start(Millis now, std::string request, std::string tag, std::optional<int> delayMs = {});
    // Handle every deadline that is due at `now`.
    Actions timeout(Millis now);
    // Results of OpenLink / Transmit.
    Actions linkOpened(Millis now);
    Actions linkFailed(Millis now);
    // The link closed a serial port that failed by itself: a pending request counts as a link
    // failure, and the next send opens the port afresh.
    Actions serialLost(Millis now);
    // A datagram with its sender; taken only from the address and port of the last send.
    Actions datagram(Millis now, std::string_view peerAddr, int peerPort, ByteView bytes);
    // One whole serial reply, as the link's SerialReplyFramer ends it.
    Actions serialReply(Millis now, ByteView bytes);
    // The conversation is over; with stopComm the serial port closes after stopCommDelayMs.
    Actions end(Millis now, bool stopComm = true);
    // The window closes: everything stops and the link is closed.
    Actions close(Millis now);
    // Stop the silence watch (the sweep after its last group).
    void stopLinkCheck();

    std::optional<Millis> nextDeadline() const;
    std::optional<Millis> deadline(Deadline kind) const { return deadlines_[static_cast<int>(kind)]; }

    const ExchangeState& state() const { return state_; }
    ExchangePhase phase() const { return phase_; }
    bool requestPending() const;
    bool serialOpen() const { return serialOpen_; }

private:
    enum class Step { BeforeOpen, BeforeWrite };
    struct Held { bool serial; Bytes bytes; };

    void arm(Actions& out, Millis now, int delayMs);
    void setDeadline(Deadline k, std::optional<Millis> t) { deadlines_[static_cast<int>(k)] = t; }
    void sendStep(Actions& out, Millis now);
    void afterOpen(Actions& out, Millis now, bool justOpened);
    void transmit(Actions& out, Millis now);
    void reply(Actions& out, Millis now, bool serial, ByteView bytes);
    void drop(Actions& out, ByteView bytes) const;
    bool checked(Actions& out, ByteView reply, bool serial) const;
    std::optional<FrameSpan> embeddedReply(Actions& out, ByteView chunk) const;
    void retry(Actions& out, Millis now);
    void linkTick(Actions& out, Millis now);
    void stopRequest();

    ExchangeOptions options_;
    LinkTarget target_;
    std::string peerOf(const LinkTarget& t) const;

    Resolver resolver_;
    LinkTarget sentTo_;           // the reply filter: where the last send went (PeerAddr resolved)
    bool sentOverSerial_ = false;
    bool hasSent_ = false;
    // The request is on the wire and not yet answered. A reply outside that (a duplicate of an
    // accepted one, a late one between requests) answers nothing: plain frames carry no register
    // address, so the next request's check could not tell it from its own answer.
    bool awaiting_ = false;
    bool awaitingBeforeSend_ = false;  // what a send that failed leaves
    ExchangeState state_;
    ExchangePhase phase_ = ExchangePhase::Idle;
    Step step_ = Step::BeforeOpen;
    int silentResends_ = 0;
    // The request's link could not be used and a box said so: one box per request is enough, so
    // its resend failing the same way, and its giving up, say nothing more.
    bool linkFailureSaid_ = false;
    bool serialOpen_ = false;
    LinkTarget serialOpenedAs_;   // the port name and speed the open serial port was opened with
    bool linkCheckOn_ = false;
    std::array<std::optional<Millis>, kDeadlineKinds> deadlines_{};
    std::vector<Held> held_;      // replies that came while a send step was under way
};

}  // namespace bm
