#pragma once
// The desk's picture of what the pollers publish, without any I/O: the last state of every
// group with when it came and from which poller, and each poller's liveness. It answers what a
// sweep takes for a group now and says when states go stale, for the log.
//
// A state is current while nothing says otherwise: it stops being current when no state of the
// group came for `staleAfter` (a poller that hangs, or one that died without its last will
// reaching us), or when its poller is marked offline; only a state that comes while its poller
// is not offline makes the group current again. A group never published has no state at all.
// Neither is taken as "no alarm": the sweep lists such a group as not linked and keeps what it
// last knew of its alarms.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlarmSweep.h"

namespace bm {

// One state message as decoded.
struct DeskGroupState {
    int tsId = 0;
    int groupId = 0;
    std::string station;       // the names as the poller has them (log lines only)
    std::string group;
    bool linked = false;
    std::uint16_t alarmWord = 0;
    std::string collectTime;   // "yyyy-MM-dd hh:mm:ss", or empty when the group never answered
    std::string poller;        // the poller that published it, when the message says so
    bool retained = false;     // delivered from the broker's store at subscription, age unknown
};

class DeskStates {
public:
    explicit DeskStates(Millis staleAfter) : staleAfter_(staleAfter) {}
    Millis staleAfter() const { return staleAfter_; }

    // A state arrived; true when what a sweep takes for the group changed.
    bool Take(DeskGroupState s, Millis now);
    // A poller's liveness; true when groups stopped being current.
    bool PollerStatus(const std::string& poller, bool online);

    std::optional<PublishedState> Lookup(int tsId, int groupId, Millis now) const;

    // Marks the states older than the bound; true when any just went stale.
    bool Expire(Millis now);
    // When the next current state goes stale, if any does.
    std::optional<Millis> nextDeadline() const;

    // What changed since the last call, as global-log lines: groups gone stale or back, pollers
    // gone offline or online. Batched, so that a poller of a thousand groups costs a line, not
    // a thousand.
    std::vector<std::string> TakeNotes();

    int knownCount() const { return static_cast<int>(groups_.size()); }

private:
    using Key = std::pair<int, int>;
    struct Held {
        DeskGroupState state;
        Millis receivedAt{0};
        bool stale = false;     // nothing came within the bound
        bool orphaned = false;  // its poller is, or went, offline since it came
    };
    bool current(const Held& h) const { return !h.stale && !h.orphaned; }
    void noteLost(const Held& h);
    void noteBack(const Held& h);
    static std::string NameOf(const DeskGroupState& s);

    Millis staleAfter_;
    std::map<Key, Held> groups_;
    std::map<std::string, bool> pollers_;  // id -> online
    // Pending notes.
    std::vector<std::string> wentStale_;
    std::vector<std::string> cameBack_;
    std::vector<std::string> pollerNotes_;
};

// "24-12-15 10:45:07" from "2024-12-15 10:45:07", as the grid shows a collect time; any other
// text as it is.
std::string GridCollectTime(const std::string& published);

}  // namespace bm
