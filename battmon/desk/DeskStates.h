#pragma once
// The desk's picture of what the pollers publish, without any I/O: the last state of every
// group with when it came and from which poller, and each poller's liveness. It answers what a
// sweep takes for a group now and says when states go stale, for the log.
//
// A state is current while nothing says otherwise: it stops being current when no state of the
// group came for `staleAfter` (a poller that hangs, or one that died without its last will
// reaching us), or when its poller is taken as offline. A poller's status names the stations it
// sweeps, and a station is deserted while some poller names it and none of those is online.
//
// An "offline" of a poller this desk saw online (its last will, also the one a broker sends for
// every poller when it is restarted) is held for `staleAfter`: a state or an "online" of that
// poller within that time means it only lost the broker for a while, which is no link failure.
// Once the time passed in silence, its deserted stations go off the line. A poller never seen
// online whose status says offline (the broker keeps the status of pollers long gone) takes its
// stations off the line at once.
//
// A state delivered live is news whatever a status said before it: it makes its group current,
// and its poller online again. A retained state (from the broker's store at a subscription, of
// unknown age) does neither for a deserted station.
// A group never published has no state at all. Neither is taken as "no alarm": the sweep lists
// such a group as not linked and keeps what it last knew of its alarms.
//
// What a publisher can make it keep is bounded: states only of the groups the registry names
// (any, up to a bound, until the registry is known), names cut, a bounded number of pollers, and
// notes that name ten and count the rest.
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
    std::string poller;        // the poller that says it published this; empty when it does not say
    bool linked = false;
    std::uint16_t alarmWord = 0;
    std::string collectTime;   // "yyyy-MM-dd hh:mm:ss", or empty when the group never answered
    bool retained = false;     // delivered from the broker's store at subscription, age unknown
};

class DeskStates {
public:
    using Key = std::pair<int, int>;  // TS_ID, BatGroupID

    // Groups kept while the registry is not known; pollers followed at most.
    static constexpr std::size_t kMaxGroupsUnnamed = 20000;
    static constexpr std::size_t kMaxPollers = 256;
    // Bytes kept of a name, a collect time and a station list.
    static constexpr std::size_t kNameBytes = 64;
    static constexpr std::size_t kTimeBytes = 32;
    static constexpr std::size_t kMaxListBytes = 1024;

    explicit DeskStates(Millis staleAfter) : staleAfter_(staleAfter) {}
    Millis staleAfter() const { return staleAfter_; }

    // The groups the desk's registry names: states of other groups are dropped, now and when
    // they come (counted in one note).
    void setRegistry(std::set<Key> groups);

    // A state arrived; true when what a sweep takes for the group changed.
    bool take(DeskGroupState s, Millis now);
    // The broker deleted the group's state (an empty retained message): as if never published.
    bool forget(int tsId, int groupId) { return groups_.erase({tsId, groupId}) > 0; }
    // A poller's liveness and the stations it sweeps (its --stations list: ids and ranges such
    // as "1-50,77"; empty for all); true when groups stopped being current.
    bool PollerStatus(const std::string& poller, bool online, const std::string& stations, Millis now);

    std::optional<PublishedState> lookup(int tsId, int groupId, Millis now) const;

    // Marks the states older than the bound and gives the verdict on pollers silent since their
    // "offline"; true when any group stopped being current.
    bool expire(Millis now);
    // When the next current state goes stale or the next held "offline" takes effect, if any.
    std::optional<Millis> nextDeadline() const;

    // What changed since the last call, as global-log lines: groups gone stale or back, pollers
    // gone offline or online, states not kept. Batched, so that a poller of a thousand groups
    // costs a line, not a thousand.
    std::vector<std::string> takeNotes();
    bool hasNotes() const;

    int knownCount() const { return static_cast<int>(groups_.size()); }
    int pollerCount() const { return static_cast<int>(pollers_.size()); }

    // Names in a note: ten, then how many more.
    struct Names {
        std::vector<std::string> shown;
        std::size_t count = 0;
        void add(std::string name);
        bool empty() const { return count == 0; }
        std::string list() const;
    };

private:
    struct Held {
        DeskGroupState state;
        Millis receivedAt{0};
        bool stale = false;     // nothing came within the bound
        bool orphaned = false;  // its poller is, or went, offline since it came
    };
    enum class Liveness { Online, Leaving, Offline };  // Leaving: said offline, within the bound
    struct Poller {
        Liveness live = Liveness::Offline;
        Millis since{0};                      // Leaving: when it said so
        Millis heard{0};                      // its last status
        bool all = false;                     // an empty list: every station
        std::optional<StationList> stations;  // none: a list that was no list names no station
        std::string listText;                 // the list as last given
        bool listSeen = false;
        bool covers(int tsId) const { return all || (stations && stations->contains(tsId)); }
    };
    bool current(const Held& h) const { return !h.stale && !h.orphaned; }
    bool deserted(int tsId) const;
    bool keeps(const Key& key) const;
    Poller* follow(const std::string& poller, Millis now);
    void takeList(const std::string& poller, Poller& p, const std::string& stations);
    // A live state is its poller's sign of life.
    void Heard(const DeskGroupState& s);
    // Takes the groups of the stations `went` names that are now deserted off the line; how
    // many were current.
    int orphanDeserted(const Poller& went);
    static std::string nameOf(const DeskGroupState& s);

    Millis staleAfter_;
    std::map<Key, Held> groups_;
    std::map<std::string, Poller> pollers_;
    std::optional<std::set<Key>> registry_;
    // Pending notes.
    Names wentStale_, cameBack_, cameDeserted_, notKept_;
    Names online_, leaving_, returned_, revived_, gone_, badLists_, notFollowed_;
    int goneGroups_ = 0;
};

// "24-12-15 10:45:07" from "2024-12-15 10:45:07", as the grid shows a collect time; any other
// text as it is.
std::string gridCollectTime(const std::string& published);

}  // namespace bm
