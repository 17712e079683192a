#pragma once
// The desk's picture of what the pollers publish, without any I/O: the last state of every
// group with when it came and from which poller, and each poller's liveness. It answers what a
// sweep takes for a group now and says when states go stale, for the log.
//
// A state is current while nothing says otherwise: it stops being current when no state of the
// group came for `staleAfter` (a poller that hangs, or one that died without its last will
// reaching us), or when its poller is marked offline. A state carries no poller: a poller's
// status names the stations it sweeps, and a station is deserted while some poller names it and
// none of those is online. Only a state that comes while its station is not deserted makes the
// group current again. A group never published has no state at all.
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

#include "supervision/AlarmSweep.h"
#include "supervision/StationList.h"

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
    bool retained = false;     // delivered from the broker's store at subscription, age unknown
};

class DeskStates {
public:
    explicit DeskStates(Millis staleAfter) : staleAfter_(staleAfter) {}
    Millis staleAfter() const { return staleAfter_; }

    // A state arrived; true when what a sweep takes for the group changed.
    bool Take(DeskGroupState s, Millis now);
    // The broker deleted the group's state (an empty retained message): as if never published.
    bool Forget(int tsId, int groupId) { return groups_.erase({tsId, groupId}) > 0; }
    // A poller's liveness and the stations it sweeps (its --stations list: ids and ranges such
    // as "1-50,77"; empty for all); true when groups stopped being current.
    bool PollerStatus(const std::string& poller, bool online, const std::string& stations);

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
    struct Poller {
        bool online = false;
        bool all = false;                  // an empty list: every station
        std::optional<StationList> stations;  // none: a list that was no list names no station
        bool covers(int tsId) const { return all || (stations && stations->contains(tsId)); }
    };
    bool current(const Held& h) const { return !h.stale && !h.orphaned; }
    bool Deserted(int tsId) const;
    void noteLost(const Held& h);
    void noteBack(const Held& h);
    static std::string NameOf(const DeskGroupState& s);

    Millis staleAfter_;
    std::map<Key, Held> groups_;
    std::map<std::string, Poller> pollers_;
    // Pending notes.
    std::vector<std::string> wentStale_;
    std::vector<std::string> cameBack_;
    std::vector<std::string> cameDeserted_;
    std::vector<std::string> pollerNotes_;
};

// "24-12-15 10:45:07" from "2024-12-15 10:45:07", as the grid shows a collect time; any other
// text as it is.
std::string GridCollectTime(const std::string& published);

}  // namespace bm
