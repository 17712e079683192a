#pragma once
// The supervision sweep without any I/O: every group asked with its own type's register profile
// (the profile in force stays as it is), the alarm word ("AlarmState"), then the collect time
// ("CollectTime"), through the main window's exchange cycle, one lane per link target or one lane
// for all. A silent group gets one resend and is then given up; its lane goes on with the next.
// Changed alarm bits become alarm texts. Fed events and time like the exchange engine; answers
// with the changes for the journal and the queues, the link actions for the lanes' adapters and
// the sweep's own events for the window, and queues, journals or shows nothing itself.
// Nothing stops a sweep but its end: a link that cannot be opened counts as silence and a
// request that fails 7 times gives its group up; neither shows a box, both are logged.
#include <functional>
#include <memory>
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

// A link action of one lane: the lane's own link carries it out.
struct LaneAction {
    int lane = 0;
    Action action;
};

struct SweepOutput {
    // For the journal and the queues, in order; routed before the rest, as they happened
    // before anything was done about the link.
    std::vector<SweepChange> changes;
    std::vector<LaneAction> link;     // for the lanes' link adapters, in order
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

// A sweep asks its groups through lanes, one conversation each with its own exchange engine and
// link. Sequential: one lane asks every group in file order, changing target from group to group.
// Parallel: one lane per link target (linkKeyOf: a UDP station's address and port, a serial port),
// each asking its groups in file order with the pacing, retries and give-up of the sequential
// sweep; the lanes do not wait for each other. Whatever a group's turn hands out for the journal,
// the queues and the window is released in file order (a group's output waits for the groups
// before it), so the texts, the journal and the lists are those of the sequential sweep; only
// the link status texts pass at once. The sweep ends when every lane has ended.
class AlarmSweep {
public:
    explicit AlarmSweep(ExchangeOptions options = ExchangeOptionsFor(ExchangeWindow::MainForm));
    ~AlarmSweep();

    // From the next load on (default: sequential).
    void setParallel(bool on) { parallel_ = on; }
    bool parallel() const { return parallel_; }

    // The load: the group file's records in file order (their per-group state survives); a group
    // new to the list takes its raised bits from `lastRaised` when that knows them. Deals the
    // entries to their lanes.
    void load(std::vector<TBatGroupRecord> records, const RaisedLookup& lastRaised = {});
    const std::vector<TGroupEntry>& entries() const { return entries_; }

    // Lanes so far; a lane's index stays its own for the sweep's life (a lane left without
    // groups is closed at the next start and kept, idle).
    int laneCount() const { return static_cast<int>(lanes_.size()); }
    const std::string& laneKey(int lane) const;
    // The entries of a lane, in file order.
    const std::vector<int>& laneEntries(int lane) const;

    // Starts a sweep over the loaded entries; there must be at least one.
    SweepOutput start(Millis now);
    // Every lane whose deadline is due; or only this lane's.
    SweepOutput timeout(Millis now);
    SweepOutput timeout(int lane, Millis now);
    SweepOutput linkOpened(int lane, Millis now);
    // `reason` is the link's own account (the device name and the system's error), for the log.
    SweepOutput linkFailed(int lane, Millis now, const std::string& reason = {});
    // The serial port failed by itself and the lane's link closed it (see DeviceLink::LossHandler).
    SweepOutput serialLost(int lane, Millis now, const std::string& reason);
    SweepOutput datagram(int lane, Millis now, std::string_view peerAddr, int peerPort, ByteView bytes);
    SweepOutput serialReply(int lane, Millis now, ByteView bytes);
    // Navigation away: every conversation stops, the serial ports and the endpoints close.
    SweepOutput release(Millis now);

    // Keeps the lanes of these link keys off their links (a device window talks there): a lane
    // asking stops where it is and closes its link, and its groups keep what they showed, marked
    // Paused, until a sweep reaches them with the link free again. Lanes no longer named go on at
    // their next sweep. Only lanes of the parallel sweep have keys.
    SweepOutput pauseLinks(const std::vector<std::string>& keys, Millis now);
    // Between sweeps: closes the serial ports the idle lanes keep open, so someone else may talk
    // over them (the log collection); the next sweep opens them again.
    SweepOutput closeIdleSerialPorts(Millis now);

    // A whole sweep at once over published states, with no link: every entry in file order, a
    // linked state taken as an answer (its alarm word with the transitions and texts, then its
    // collect time), any other as a group given up; it ends as a sweep ends, with a failure when
    // the last entry is not linked. No status texts: the link it would describe is not ours.
    SweepOutput takePublished(const PublishedLookup& stateOf);

    // Where host names in TS_Addr are asked (the lane's link's cache).
    using LaneResolver = std::function<std::string(int lane, const std::string& tsAddr)>;
    void setResolver(LaneResolver r);

    std::optional<Millis> nextDeadline() const;
    const ExchangeEngine& exchange(int lane = 0) const;
    bool running() const { return running_; }
    // The groups not linked at the end of a failed sweep (0 after a successful one).
    int UnlinkedCount() const { return unlinkedCount_; }

private:
    struct Lane;
    struct Held;

    Lane& laneFor(const std::string& key);
    void absorb(Lane& lane, Actions in, SweepOutput& out, Millis now);
    void onGoodReply(Lane& lane, const act::GoodReply& r, SweepOutput& out, Millis now);
    void onGaveUp(Lane& lane, SweepOutput& out, Millis now);
    // Why a group was silent, for its log line: where it was asked, or where its answers came from.
    std::string silenceText(const Lane& lane) const;
    // Takes the profile of the entry's type (the one in force stays as it is) and starts its
    // "AlarmState" read; an entry of an unknown type, or one no request can be built for (unit
    // or group number outside the frame), is given up.
    void beginEntry(Lane& lane, SweepOutput& out, Millis now);
    void beginOne(Lane& lane, SweepOutput& out, Millis now);
    void startRead(Lane& lane, const char* tag, int addr, int count, SweepOutput& out, Millis now);
    void giveUpEntry(Lane& lane, SweepOutput& out, Millis now);
    // The entry's turn is over: the lane goes on with its next entry or ends.
    void nextEntry(Lane& lane, bool answered, SweepOutput& out, Millis now);
    // A paused lane: it stops asking, closes its link, and its groups not asked yet are Paused.
    void stopLane(Lane& lane, SweepOutput& out, Millis now);
    // What an answer or a give-up does to an entry, shared by the sweep and the published states.
    void takeAlarmWord(int index, std::uint16_t word, SweepOutput& out);
    void takeCollected(int index, std::string collectTime, SweepOutput& out);
    void markUnlinked(int index, SweepOutput& out);
    void logEntry(int index, const std::string& why, SweepOutput& out);
    // File order: an entry's output passes at once while every entry before it is done, else it
    // waits in its slot until they are.
    template <class E, class... A>
    void emitFor(int index, SweepOutput& out, A&&... args);
    template <class C, class... A>
    void changeFor(int index, SweepOutput& out, A&&... args);
    void entryDone(int index, SweepOutput& out);
    void endSweepIfDone(SweepOutput& out, Millis now);

    ExchangeOptions options_;
    bool parallel_ = false;
    std::vector<std::unique_ptr<Lane>> lanes_;
    LaneResolver resolver_;
    std::vector<TGroupEntry> entries_;
    std::vector<Held> held_;   // per entry, while it waits for the entries before it
    int released_ = 0;         // entries before this one have handed everything out
    int unlinkedCount_ = 0;
    bool running_ = false;
};

// One line per event ("Status 连接成功", "Alarm 一号站-1#电池组 组压 告警"), for tests and traces.
std::string describe(const SweepEvent& e);
// The same for a change ("Word 0 0x0011: <text> <text>", "Link 1 unlinked").
std::string describe(const SweepChange& c);

}  // namespace bm
