#include "desk/DeskStates.h"

#include <algorithm>

namespace bm {

namespace {

bool SameState(const DeskGroupState& a, const DeskGroupState& b)
{
    return a.linked == b.linked && a.alarmWord == b.alarmWord && a.collectTime == b.collectTime;
}

bool SamePublished(const std::optional<PublishedState>& a, const std::optional<PublishedState>& b)
{
    if (!a || !b) return !a && !b;
    return a->linked == b->linked && a->alarmWord == b->alarmWord && a->collectTime == b->collectTime;
}

// Up to ten names, then how many more.
std::string NameList(const std::vector<std::string>& names)
{
    constexpr std::size_t kShown = 10;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
    return out;
}

}  // namespace

bool DeskStates::Deserted(int tsId) const
{
    bool named = false;
    for (const auto& [id, p] : pollers_) {
        if (!p.covers(tsId)) continue;
        if (p.online) return false;
        named = true;
    }
    return named;
}

std::string GridCollectTime(const std::string& published)
{
    // yyyy-MM-dd hh:mm:ss: the grid keeps the century out, as the sweep writes it.
    const bool full = published.size() == 19 && published[4] == '-' && published[7] == '-' && published[10] == ' ' &&
                      std::all_of(published.begin(), published.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
    return full ? published.substr(2) : published;
}

std::string DeskStates::NameOf(const DeskGroupState& s)
{
    const std::string ids = std::to_string(s.tsId) + "/" + std::to_string(s.groupId);
    if (s.station.empty() && s.group.empty()) return ids;
    return s.station + "-" + s.group + " (" + ids + ")";
}

void DeskStates::noteLost(const Held& h) { wentStale_.push_back(NameOf(h.state)); }
void DeskStates::noteBack(const Held& h) { cameBack_.push_back(NameOf(h.state)); }

bool DeskStates::Take(DeskGroupState s, Millis now)
{
    const Key key{s.tsId, s.groupId};
    auto it = groups_.find(key);
    // A retained copy of what we hold (a new subscription after the broker came back) is no
    // news of the group: its age is unknown, so it keeps no stale state alive.
    if (it != groups_.end() && s.retained && SameState(it->second.state, s)) return false;
    const auto before = Lookup(s.tsId, s.groupId, now);
    const bool wasLost = it != groups_.end() && !current(it->second);
    Held h;
    // The broker's retained copy from a poller that has gone, or a late message of one.
    h.orphaned = Deserted(s.tsId);
    h.state = std::move(s);
    h.receivedAt = now;
    if (wasLost && current(h)) noteBack(h);
    if (h.orphaned && (it == groups_.end() || !it->second.orphaned)) cameDeserted_.push_back(NameOf(h.state));
    groups_[key] = std::move(h);
    return !SamePublished(before, Lookup(key.first, key.second, now));
}

bool DeskStates::PollerStatus(const std::string& poller, bool online, const std::string& stations)
{
    Poller next;
    next.online = online;
    std::string problem;
    if (stations.find_first_not_of(" \t") == std::string::npos)
        next.all = true;
    else if (!(next.stations = StationList::Parse(stations, problem)))
        pollerNotes_.push_back("Desk: poller " + poller + " names stations \"" + stations + "\" (" + problem +
                               "): its liveness is not applied to any");
    auto p = pollers_.find(poller);
    const bool wasOnline = p != pollers_.end() && p->second.online;
    pollers_[poller] = std::move(next);
    if (online) {
        if (!wasOnline) pollerNotes_.push_back("Desk: poller " + poller + " online");
        return false;
    }
    int lost = 0;
    for (auto& [key, h] : groups_) {
        if (h.orphaned || !Deserted(key.first)) continue;
        if (!h.stale) ++lost;
        h.orphaned = true;
    }
    // A status of a poller gone long ago (the broker keeps it) is no news unless it takes groups.
    if (wasOnline || lost > 0)
        pollerNotes_.push_back("Desk: poller " + poller + " offline: " + std::to_string(lost) +
                               " groups shown as not linked until they are published again");
    return lost > 0;
}

std::optional<PublishedState> DeskStates::Lookup(int tsId, int groupId, Millis now) const
{
    auto it = groups_.find({tsId, groupId});
    if (it == groups_.end()) return std::nullopt;
    const Held& h = it->second;
    if (!current(h) || now - h.receivedAt >= staleAfter_) return std::nullopt;
    return PublishedState{h.state.linked, h.state.alarmWord, GridCollectTime(h.state.collectTime)};
}

bool DeskStates::Expire(Millis now)
{
    bool any = false;
    for (auto& [key, h] : groups_) {
        if (!current(h) || now - h.receivedAt < staleAfter_) continue;
        h.stale = true;
        noteLost(h);
        any = true;
    }
    return any;
}

std::optional<Millis> DeskStates::nextDeadline() const
{
    std::optional<Millis> next;
    for (const auto& [key, h] : groups_) {
        if (!current(h)) continue;
        const Millis at = h.receivedAt + staleAfter_;
        if (!next || at < *next) next = at;
    }
    return next;
}

std::vector<std::string> DeskStates::TakeNotes()
{
    std::vector<std::string> out = std::move(pollerNotes_);
    pollerNotes_.clear();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(staleAfter_).count();
    if (!wentStale_.empty())
        out.push_back("Desk: no state within " + std::to_string(seconds) + " s from " +
                      std::to_string(wentStale_.size()) + " groups, shown as not linked: " + NameList(wentStale_));
    if (!cameDeserted_.empty())
        out.push_back("Desk: states from pollers that are offline, shown as not linked, from " +
                      std::to_string(cameDeserted_.size()) + " groups: " + NameList(cameDeserted_));
    if (!cameBack_.empty())
        out.push_back("Desk: states again from " + std::to_string(cameBack_.size()) + " groups: " + NameList(cameBack_));
    wentStale_.clear();
    cameBack_.clear();
    cameDeserted_.clear();
    return out;
}

}  // namespace bm
