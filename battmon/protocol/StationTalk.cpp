#include "protocol/StationTalk.h"

#include <utility>
#include <vector>

namespace bm {

namespace {

struct Talks {
    std::vector<std::pair<std::uint64_t, std::string>> held;  // oldest first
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

void StationTalk::hold(const std::string& why)
{
    auto& t = talks();
    if (id_ != 0) {
        for (auto& [id, text] : t.held)
            if (id == id_ && text != why) {
                text = why;
                tell();
            }
        return;
    }
    id_ = t.next++;
    t.held.emplace_back(id_, why);
    tell();
}

void StationTalk::release()
{
    if (id_ == 0) return;
    auto& held = talks().held;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->first == id_) {
            held.erase(it);
            break;
        }
    id_ = 0;
    tell();
}

int StationTalk::count() { return static_cast<int>(talks().held.size()); }

std::string StationTalk::why() { return talks().held.empty() ? std::string() : talks().held.back().second; }

void StationTalk::setListener(std::function<void()> listener) { talks().listener = std::move(listener); }

}  // namespace bm
