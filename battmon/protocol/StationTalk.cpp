/*
 * Keeps one process-wide list of the conversations in progress, each entry tied to its StationTalk
 * by an id. hold() adds or updates an entry and release() removes it; a change is made in the list
 * first and then told to the listener, which can read the new state through the static queries.
 */
#include "protocol/StationTalk.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace bm {

namespace {

struct Held {
    std::uint64_t id;
    std::string why;
    std::string link;
};

struct Talks {
    std::vector<Held> held;  // oldest first
    std::uint64_t next = 1;
    std::function<void()> listener;
};

Talks& talks()
{
    static Talks t;
    return t;
}

void tell()
{
    // A copy: the listener may replace itself.
    if (auto l = talks().listener) l();
}

}  // namespace

void StationTalk::hold(const std::string& why, const std::string& link)
{
    auto& t = talks();
    // A repeated hold keeps the entry's place in the list, so why() still gives the reason of the
    // talk begun last; an unchanged one tells nobody.
    if (id_ != 0) {
        for (auto& h : t.held)
            if (h.id == id_ && (h.why != why || h.link != link)) {
                h.why = why;
                h.link = link;
                tell();
            }
        return;
    }
    id_ = t.next++;
    t.held.push_back({id_, why, link});
    tell();
}

void StationTalk::release()
{
    if (id_ == 0) return;
    auto& held = talks().held;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->id == id_) {
            held.erase(it);
            break;
        }
    // Cleared before the listener runs, so held() is already false there and another release()
    // does nothing.
    id_ = 0;
    tell();
}

int StationTalk::count() { return static_cast<int>(talks().held.size()); }

std::string StationTalk::why() { return talks().held.empty() ? std::string() : talks().held.back().why; }

std::vector<std::string> StationTalk::links()
{
    std::vector<std::string> out;
    for (const auto& h : talks().held)
        if (!h.link.empty() && std::find(out.begin(), out.end(), h.link) == out.end()) out.push_back(h.link);
    return out;
}

bool StationTalk::anyWithoutLink()
{
    for (const auto& h : talks().held)
        if (h.link.empty()) return true;
    return false;
}

void StationTalk::setListener(std::function<void()> listener) { talks().listener = std::move(listener); }

}  // namespace bm
