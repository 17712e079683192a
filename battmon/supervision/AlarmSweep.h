#pragma once
// The supervision sweep without any I/O: every group in file order, asked with its own type's
// register profile (the profile in force stays as it is), the alarm word ("AlarmState"), then
// the collect time ("CollectTime"), through the main window's exchange cycle. A silent group gets
// one resend and is then given up; the sweep goes on with the next. Changed alarm bits become
// alarm texts. Fed events and time like the exchange engine; answers with the changes for the
// journal and the queues, the link actions for its adapter and the sweep's own events for the
// window, and queues, journals or shows nothing itself.
// Nothing stops a sweep but its end: a link that cannot be opened counts as silence and a
// request that fails 7 times gives its group up; neither shows a box, both are logged.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/ExchangeEngine.h"
#include "protocol/uConst.h"
#include "supervision/TGroupEntry.h"

namespace bm {

namespace sweep {
struct Status { std::string text; };           // status panel 3
struct AlarmQueued {                            // an alarm text (queued by the runner, through the journal)
    std::string text;
    int index = -1;       // the entry
    int bit = -1;         // the alarm bit that changed
    bool raised = false;
};
struct Collected { int index; };               // an entry's collect time arrived
struct Ended { bool success; int unlinkedCount; };  // present the sweep
struct Logged { std::string text; };           // a line for the global log: why a group was given up
}  // namespace sweep

using SweepEvent = std::variant<sweep::Status, sweep::AlarmQueued, sweep::Collected, sweep::Ended, sweep::Logged>;

namespace sweep {
struct AlarmWordRead {        // every alarm word taken, with the texts of its changed bits
    int index = -1;
    std::uint16_t word = 0;
    std::vector<std::string> texts;
};
struct LinkChecked {          // an entry's turn ended: it answered, or it was given up
    int index = -1;
    bool linked = false;
};
}  // namespace sweep

// What the journal keeps, or, without one, where the texts leave for the queues.
using SweepChange = std::variant<sweep::AlarmWordRead, sweep::LinkChecked>;

struct SweepOutput {
    // For the journal and the queues, in order; routed before the rest, as they happened
    // before anything was done about the link.
    std::vector<SweepChange> changes;
    Actions link;                     // for the link adapter, in order
    std::vector<SweepEvent> events;   // for the window, in order
};

// The alarm bits last raised for a group new to the list (the journal's), so a restart does not
// raise again what was raised before it (and an alarm that cleared meanwhile is told as cleared).
using RaisedLookup = std::function<std::optional<std::uint16_t>(int tsId, int groupId)>;

// A group's state as a poller's sweep left it, for a desk that takes the states a broker holds
// instead of asking the stations.
struct PublishedState {
    bool linked = false;          // the poller's last sweep reached the group
    std::uint16_t alarmWord = 0;
    std::string collectTime;      // "yy-mm-dd hh:nn:ss", as the grid shows it
};
// The state to take for an entry now; none when the group was never published or its state is
// no longer current (its poller went offline or fell silent): the entry then counts as not linked.
using PublishedLookup = std::function<std::optional<PublishedState>(const TGroupEntry& entry)>;

class AlarmSweep {
public:
    explicit AlarmSweep(ExchangeOptions options = ExchangeOptionsFor(ExchangeWindow::MainForm));

    // The load: the group file's records in file order (their per-group state survives); a group
    // new to the list takes its raised bits from `lastRaised` when that knows them.
    void load(std::vector<TBatGroupRecord> records, const RaisedLookup& lastRaised = {});
    const std::vector<TGroupEntry>& entries() const { return entries_; }

    // Starts a sweep over the loaded entries; there must be at least one.
    SweepOutput start(Millis now);
    SweepOutput timeout(Millis now);
    SweepOutput linkOpened(Millis now);
    // `reason` is the link's own account (the device name and the system's error), for the log.
    SweepOutput linkFailed(Millis now, const std::string& reason = {});
    // The serial port failed by itself and the link closed it (see DeviceLink::LossHandler).
    SweepOutput serialLost(Millis now, const std::string& reason);
    SweepOutput datagram(Millis now, std::string_view peerAddr, int peerPort, ByteView bytes);
    SweepOutput serialReply(Millis now, ByteView bytes);
    // Navigation away: the conversation stops, the serial port and the endpoint close.
    SweepOutput release(Millis now);

    // A whole sweep at once over published states, with no link: every entry in file order, a
    // linked state taken as an answer (its alarm word with the transitions and texts, then its
    // collect time), any other as a group given up; it ends as a sweep ends, with a failure when
    // the last entry is not linked. No status texts: the link it would describe is not ours.
    SweepOutput takePublished(const PublishedLookup& stateOf);

    // Where host names in TS_Addr are asked (the link's cache).
    void setResolver(ExchangeEngine::Resolver r) { exchange_.setResolver(std::move(r)); }

    std::optional<Millis> nextDeadline() const { return exchange_.nextDeadline(); }
    const ExchangeEngine& exchange() const { return exchange_; }
    bool running() const { return running_; }
    int PollIndex() const { return pollIndex_; }
    int PollCount() const { return pollCount_; }
    int UnlinkedCount() const { return unlinkedCount_; }

private:
    void absorb(Actions in, SweepOutput& out, Millis now);
    void onGoodReply(const act::GoodReply& r, SweepOutput& out, Millis now);
    void onGaveUp(SweepOutput& out, Millis now);
    // Why a group was silent, for its log line: where it was asked, or where its answers came from.
    std::string silenceText() const;
    // Takes the profile of the entry's type (the one in force stays as it is) and starts its
    // "AlarmState" read; an entry of an unknown type, or one no request can be built for (unit
    // or group number outside the frame), is given up.
    void beginEntry(int index, SweepOutput& out, Millis now);
    void beginOne(int index, SweepOutput& out, Millis now);
    void startRead(const char* tag, int addr, int count, SweepOutput& out, Millis now);
    void giveUpEntry(SweepOutput& out, Millis now);
    // What an answer or a give-up does to an entry, shared by the sweep and the published states.
    void takeAlarmWord(int index, std::uint16_t word, SweepOutput& out);
    void takeCollected(int index, std::string collectTime, SweepOutput& out);
    void markUnlinked(int index, SweepOutput& out);
    void logEntry(const std::string& why, SweepOutput& out) const;
    void endSweep(bool success, SweepOutput& out, Millis now);

    ExchangeEngine exchange_;
    const TRegProfile* profile_ = nullptr;  // of the entry being polled
    std::vector<TGroupEntry> entries_;
    int pollIndex_ = 0;
    int pollCount_ = 0;
    int unlinkedCount_ = 0;
    bool running_ = false;
    bool beginning_ = false;   // BeginEntry's loop is running
    bool beginAgain_ = false;  // an entry was given up inside it: begin the next
    // Why the entry being polled could not be reached, when its link failed; logged if it is
    // given up. A link failure arrives while linkFailure_ holds the link's own account.
    std::string entryProblem_;
    std::optional<std::string> linkFailure_;
    // The sender ("address:port") of a datagram from the polled station's address but another
    // port, which is no answer: a unit configured to reply from the wrong port looks silent.
    std::string strayFrom_;
};

// One line per event ("Status 连接成功", "Alarm 一号站-1#电池组 组压 告警"), for tests and traces.
std::string describe(const SweepEvent& e);
// The same for a change ("Word 0 0x0011: <text> <text>", "Link 1 unlinked").
std::string describe(const SweepChange& c);

}  // namespace bm
