/*
 * Holds the last state of each group and the liveness of each poller, and from both decides
 * whether a group has a state worth showing. take files a state and PollerStatus a status; lookup
 * answers for one group; expire applies the passing of time, and nextDeadline says when it is next
 * needed. A poller seen online that says offline is first Leaving and turns Offline after
 * staleAfter_, which spares its groups during a short restart. What happens is collected in lists
 * of names until takeNotes turns them into log lines. Callers pass the time, which must come from
 * one clock that does not run backwards.
 */
#include "desk/DeskStates.h"

#include <algorithm>

#include "desk/BrokerLog.h"

namespace bm {

namespace {

// Station, group and poller names are left out: a retained copy that differs in those alone still
// counts as the copy already held.
bool sameState(const DeskGroupState& a, const DeskGroupState& b)
{
    return a.linked == b.linked && a.alarmWord == b.alarmWord && a.collectTime == b.collectTime;
}

bool samePublished(const std::optional<PublishedState>& a, const std::optional<PublishedState>& b)
{
    // Reached with at least one side empty, so the two are the same just when both are: a group
    // going from no state to a state is a change.
    if (!a || !b) return !a && !b;
    return a->linked == b->linked && a->alarmWord == b->alarmWord && a->collectTime == b->collectTime;
}

std::string idsText(int tsId, int groupId) { return std::to_string(tsId) + "/" + std::to_string(groupId); }

}  // namespace

// Keeps the first ten names but counts on, so a flood of events costs neither memory nor a long
// line. A name added twice counts twice.
void DeskStates::Names::add(std::string name)
{
    constexpr std::size_t kShown = 10;
    if (shown.size() < kShown) shown.push_back(std::move(name));
    ++count;
}

std::string DeskStates::Names::list() const
{
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) out += (i ? ", " : "") + shown[i];
    // Twelve names added give the first ten and then " and 2 more".
    if (count > shown.size()) out += " and " + std::to_string(count - shown.size()) + " more";
    return out;
}

// "2024-05-06 07:08:09" becomes "24-05-06 07:08:09". Text of another shape is returned unchanged.
// The length is tested first, which makes the fixed positions valid to read.
std::string gridCollectTime(const std::string& published)
{
    // yyyy-MM-dd hh:mm:ss: the grid keeps the century out, as the sweep writes it.
    const bool full = published.size() == 19 && published[4] == '-' && published[7] == '-' && published[10] == ' ' &&
                      std::all_of(published.begin(), published.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
    return full ? published.substr(2) : published;
}

// Station "A" and group "B" with ids 3 and 7 give "A-B (3/7)"; with both names empty it is "3/7".
std::string DeskStates::nameOf(const DeskGroupState& s)
{
    const std::string ids = idsText(s.tsId, s.groupId);
    if (s.station.empty() && s.group.empty()) return ids;
    return s.station + "-" + s.group + " (" + ids + ")";
}

// True when at least one poller covers the station and those that do are all Offline. A Leaving
// poller still counts as there, and a station no poller covers is not deserted, since nothing is
// known of its poller.
bool DeskStates::deserted(int tsId) const
{
    bool named = false;
    for (const auto& [id, p] : pollers_) {
        if (!p.covers(tsId)) continue;
        if (p.live != Liveness::Offline) return false;
        named = true;
    }
    return named;
}

bool DeskStates::keeps(const Key& key) const
{
    if (registry_) return registry_->count(key) > 0;
    // Until a registry is set, the cap stops new groups but not updates: at the cap, a group
    // already held is still renewed.
    return groups_.size() < kMaxGroupsUnnamed || groups_.count(key) > 0;
}

void DeskStates::setRegistry(std::set<Key> groups)
{
    // Assigned before the erase, which reads it. An empty set is still a registry and drops every
    // group, unlike having none.
    registry_ = std::move(groups);
    std::erase_if(groups_, [this](const auto& g) { return registry_->count(g.first) == 0; });
}

bool DeskStates::take(DeskGroupState s, Millis now)
{
    const Key key{s.tsId, s.groupId};
    // Comes before anything else, so a state that is not kept does not count as a sign of life
    // from its poller either.
    if (!keeps(key)) {
        notKept_.add(idsText(s.tsId, s.groupId));
        return false;
    }
    // The names serve log lines only, the time the grid: neither needs more.
    s.station = logSafe(s.station, kNameBytes);
    s.group = logSafe(s.group, kNameBytes);
    s.poller = logSafe(s.poller, kNameBytes);
    s.collectTime = logSafe(s.collectTime, kTimeBytes);
    auto it = groups_.find(key);
    // A retained copy of what we hold (a new subscription after the broker came back) is no
    // news of the group: its age is unknown, so it keeps no stale state alive.
    if (it != groups_.end() && s.retained && sameState(it->second.state, s)) return false;
    // A retained message may be old and proves nothing about its poller now; a live one does.
    if (!s.retained) Heard(s);
    // The answer before and after is compared, so the result tells whether the desk shows
    // something different. A live state with the same values renews receivedAt and still returns
    // false.
    const auto before = lookup(key.first, key.second, now);
    // Read here because the held record is overwritten at the end.
    const bool wasLost = it != groups_.end() && !current(it->second);
    Held h;
    // The broker's retained copy from a poller that has gone.
    h.orphaned = s.retained && deserted(s.tsId);
    h.state = std::move(s);
    h.receivedAt = now;
    if (wasLost && current(h)) cameBack_.add(nameOf(h.state));
    // Noted on the change to orphaned, not for each further retained state of a group already
    // marked.
    if (h.orphaned && (it == groups_.end() || !it->second.orphaned)) cameDeserted_.add(nameOf(h.state));
    groups_[key] = std::move(h);
    return !samePublished(before, lookup(key.first, key.second, now));
}

// Lets a live state correct what the status said. A poller that was Leaving is noted as returned,
// one that was Offline as publishing despite its status.
void DeskStates::Heard(const DeskGroupState& s)
{
    auto revive = [this](const std::string& id, Poller& p) {
        if (p.live == Liveness::Leaving)
            returned_.add(id);
        else if (p.live == Liveness::Offline)
            revived_.add(id);
        p.live = Liveness::Online;
    };
    if (!s.poller.empty()) {
        auto it = pollers_.find(s.poller);
        // A poller with no entry is not added here; entries are made from statuses, in follow.
        if (it != pollers_.end() && it->second.live != Liveness::Online) revive(it->first, it->second);
        return;
    }
    // A state that does not say its poller is taken as a sign of those that name its station.
    for (auto& [id, p] : pollers_)
        if (p.live == Liveness::Leaving && p.covers(s.tsId)) revive(id, p);
}

// Finds or makes the entry for a poller. The result is null when kMaxPollers are held and none of
// them is Offline, so the caller must check it.
DeskStates::Poller* DeskStates::follow(const std::string& poller, Millis now)
{
    if (auto it = pollers_.find(poller); it != pollers_.end()) return &it->second;
    if (pollers_.size() >= kMaxPollers) {
        // Room is made by the poller offline the longest; while every one is live, none.
        auto oldest = pollers_.end();
        // Leaving pollers are passed over as well as Online ones. Of two Offline pollers last
        // heard at 100 s and 250 s, the first makes room.
        for (auto it = pollers_.begin(); it != pollers_.end(); ++it)
            if (it->second.live == Liveness::Offline && (oldest == pollers_.end() || it->second.heard < oldest->second.heard))
                oldest = it;
        if (oldest == pollers_.end()) return nullptr;
        pollers_.erase(oldest);
    }
    Poller& p = pollers_[poller];
    p.heard = now;
    return &p;
}

// Replaces what the poller covers. A new list that cannot be read clears the old one rather than
// leaving it in force.
void DeskStates::takeList(const std::string& poller, Poller& p, const std::string& stations)
{
    // A poller says its list with every status: a list that is no list is told once.
    std::string seen = stations.substr(0, kMaxListBytes + 1);
    // The remembered text runs one byte past the limit, so a list that is too long cannot compare
    // equal to a valid one of exactly kMaxListBytes.
    if (p.listSeen && seen == p.listText) return;
    p.listSeen = true;
    p.listText = std::move(seen);
    p.all = false;
    p.stations.reset();
    std::string problem;
    if (stations.find_first_not_of(" \t") == std::string::npos)
        p.all = true;
    else if (stations.size() > kMaxListBytes)
        problem = "longer than " + std::to_string(kMaxListBytes) + " bytes";
    else
        p.stations = StationList::parse(stations, problem);
    if (!p.all && !p.stations)
        badLists_.add(poller + " \"" + logSafe(stations, kNameBytes) + "\" (" + logSafe(problem, kNameBytes) + ")");
}

// Marks the groups that lost their last poller and counts those not already stale, which were
// shown as not linked before. `went` must already be Offline, or deserted() is false for its
// stations. If A and B cover station 3 and B is still Online, A going Offline marks nothing there.
int DeskStates::orphanDeserted(const Poller& went)
{
    int lost = 0;
    for (auto& [key, h] : groups_) {
        if (h.orphaned || !went.covers(key.first) || !deserted(key.first)) continue;
        if (!h.stale) ++lost;
        h.orphaned = true;
    }
    return lost;
}

bool DeskStates::PollerStatus(const std::string& poller, bool online, const std::string& stations, Millis now)
{
    // Must be read before follow, which makes the entry.
    const bool known = pollers_.count(poller) > 0;
    Poller* p = follow(poller, now);
    if (!p) {
        notFollowed_.add(poller);
        return false;
    }
    p->heard = now;
    // The new list is taken before the liveness is judged, since orphanDeserted goes by what the
    // poller covers now.
    takeList(poller, *p, stations);
    const Liveness was = p->live;
    if (online) {
        p->live = Liveness::Online;
        if (was == Liveness::Leaving)
            returned_.add(poller);
        else if (was == Liveness::Offline)
            online_.add(poller);
        // Coming online changes nothing shown: a group marked orphaned stays so until a state for
        // it is taken.
        return false;
    }
    if (was == Liveness::Leaving) return false;  // its first "offline" started the time
    if (known && was == Liveness::Online) {
        // The groups stay shown for now. With 300 s, a poller leaving at 1000 s is turned Offline
        // by expire from 1300 s on, unless it is heard before.
        p->live = Liveness::Leaving;
        p->since = now;
        leaving_.add(poller);
        return false;
    }
    // Gone before this desk saw it online: what the broker keeps of it is old.
    p->live = Liveness::Offline;
    // A repeated offline status comes here too; groups already marked are skipped, so it counts
    // just what is newly lost.
    const int lost = orphanDeserted(*p);
    if (lost > 0) {
        gone_.add(poller);
        goneGroups_ += lost;
    }
    return lost > 0;
}

std::optional<PublishedState> DeskStates::lookup(int tsId, int groupId, Millis now) const
{
    auto it = groups_.find({tsId, groupId});
    if (it == groups_.end()) return std::nullopt;
    const Held& h = it->second;
    // The bound itself is too old: with 300 s, an age of 299,999 ms is answered and 300,000 is
    // not. expire uses the same limit.
    if (!current(h) || now - h.receivedAt >= staleAfter_) return std::nullopt;
    return PublishedState{h.state.linked, h.state.alarmWord, gridCollectTime(h.state.collectTime)};
}

bool DeskStates::expire(Millis now)
{
    bool any = false;
    for (auto& [id, p] : pollers_) {
        if (p.live != Liveness::Leaving || now - p.since < staleAfter_) continue;
        p.live = Liveness::Offline;
        // Its groups that went stale meanwhile were told so.
        if (const int lost = orphanDeserted(p); lost > 0) {
            gone_.add(id);
            goneGroups_ += lost;
            any = true;
        }
    }
    for (auto& [key, h] : groups_) {
        if (!current(h) || now - h.receivedAt < staleAfter_) continue;
        h.stale = true;
        wentStale_.add(nameOf(h.state));
        any = true;
    }
    return any;
}

// Uses the same sums that expire tests. With 300 s, a group received at 100 s and a poller leaving
// since 40 s give 340 s; with nothing waiting there is no deadline.
std::optional<Millis> DeskStates::nextDeadline() const
{
    std::optional<Millis> next;
    auto consider = [&next](Millis at) {
        if (!next || at < *next) next = at;
    };
    for (const auto& [key, h] : groups_)
        if (current(h)) consider(h.receivedAt + staleAfter_);
    for (const auto& [id, p] : pollers_)
        if (p.live == Liveness::Leaving) consider(p.since + staleAfter_);
    return next;
}

bool DeskStates::hasNotes() const
{
    // Names the same lists as the reset in takeNotes. A new list missing here would not get its
    // line scheduled by itself; missing there, it would be told again each time.
    for (const Names* n : {&wentStale_, &cameBack_, &cameDeserted_, &notKept_, &online_, &leaving_, &returned_,
                           &revived_, &gone_, &badLists_, &notFollowed_})
        if (!n->empty()) return true;
    return false;
}

std::vector<std::string> DeskStates::takeNotes()
{
    std::vector<std::string> out;
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(staleAfter_).count()) + " s";
    auto who = [](const Names& n) { return std::string(n.count == 1 ? "poller " : "pollers ") + n.list(); };
    if (!badLists_.empty())
        out.push_back("Desk: station lists that are no list, so a poller's liveness is applied to no station: " +
                      badLists_.list());
    if (!notFollowed_.empty())
        out.push_back("Desk: statuses of " + std::to_string(notFollowed_.count) + " pollers not followed (at most " +
                      std::to_string(kMaxPollers) + " are, room made only by pollers offline): " + notFollowed_.list());
    if (!online_.empty()) out.push_back("Desk: " + who(online_) + " online");
    if (!leaving_.empty())
        out.push_back("Desk: " + who(leaving_) + " said offline (a last will, or the end of its run): " +
                      "its groups stay as published for up to " + seconds +
                      " and are shown as not linked then, unless it publishes again");
    if (!returned_.empty())
        out.push_back("Desk: " + who(returned_) + " back within " + seconds +
                      " of saying offline: not taken as a link failure");
    if (!revived_.empty()) out.push_back("Desk: " + who(revived_) + " publishing while its status says offline: taken as online");
    if (!gone_.empty())
        out.push_back("Desk: " + who(gone_) + " offline: " + std::to_string(goneGroups_) +
                      " groups shown as not linked until they are published again");
    if (!wentStale_.empty())
        out.push_back("Desk: no state within " + seconds + " from " + std::to_string(wentStale_.count) +
                      " groups, shown as not linked: " + wentStale_.list());
    if (!cameDeserted_.empty())
        out.push_back("Desk: states from pollers that are offline, shown as not linked, from " +
                      std::to_string(cameDeserted_.count) + " groups: " + cameDeserted_.list());
    if (!cameBack_.empty())
        out.push_back("Desk: states again from " + std::to_string(cameBack_.count) + " groups: " + cameBack_.list());
    if (!notKept_.empty())
        out.push_back("Desk: states of " + std::to_string(notKept_.count) +
                      (registry_ ? " groups the registry does not name were not kept: "
                                 : " groups beyond the " + std::to_string(kMaxGroupsUnnamed) +
                                       " kept until the registry is known were not kept: ") +
                      notKept_.list());
    // Done once the lines are built, together with goneGroups_, so each event is told in one batch
    // and the next starts from zero.
    for (Names* n : {&wentStale_, &cameBack_, &cameDeserted_, &notKept_, &online_, &leaving_, &returned_, &revived_,
                     &gone_, &badLists_, &notFollowed_})
        *n = Names{};
    goneGroups_ = 0;
    return out;
}

}  // namespace bm
