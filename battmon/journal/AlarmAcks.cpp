/*
 * Keeps the unacknowledged raised rows by journal id, each with a flag that tells whether its
 * alarm still stands. Reset fills the map, journaled updates it from new rows, acknowledged takes
 * rows out, and tonesPerTick counts what is left.
 */
#include "journal/AlarmAcks.h"

#include <set>

#include "protocol/Frames.h"

namespace bm::journal {

void AlarmAcks::Reset(const std::vector<JournalRow>& waiting, const RaisedBits& raised,
                      const RaisedCollections& collections, const RaisedHealth& health)
{
    waiting_.clear();
    for (const auto& r : waiting) {
        if (!r.needsAck()) continue;
        const AlarmKey key{r.group.tsId, r.group.groupId, r.bit};
        auto it = raised.find({r.group.tsId, r.group.groupId});
        bool still = false;
        // Collection and health alarms are looked up by key in their own sets; other bits are
        // tested in the group's word, and a group without one counts as cleared.
        if (collectKindOfBit(r.bit))
            still = collections.count(key) > 0;
        else if (healthCellOfBit(r.bit))
            still = health.count(key) > 0;
        else
            still = it != raised.end() && TestBit(it->second, r.bit);
        waiting_[r.id] = {r.group.tsId, r.group.groupId, r.bit, still};
    }
}

bool AlarmAcks::journaled(const std::vector<JournalRow>& rows)
{
    bool raisedOne = false;
    for (const auto& r : rows) {
        if (r.state == JournalState::Raised) {
            waiting_[r.id] = {r.group.tsId, r.group.groupId, r.bit, true};
            raisedOne = true;
        } else if (r.state == JournalState::Cleared) {
            // Clearing silences the alarm's rows but keeps them waiting.
            for (auto& [id, w] : waiting_)
                if (w.tsId == r.group.tsId && w.groupId == r.group.groupId && w.bit == r.bit) w.stillRaised = false;
        }
    }
    return raisedOne;
}

void AlarmAcks::acknowledged(const std::vector<std::int64_t>& ids)
{
    for (auto id : ids) waiting_.erase(id);
}

int AlarmAcks::tonesPerTick(bool soundOn) const
{
    if (!soundOn) return 0;
    // Three alarms in one group and one in another give 2.
    std::set<std::pair<int, int>> groups;
    for (const auto& [id, w] : waiting_)
        if (w.stillRaised) groups.insert({w.tsId, w.groupId});
    return static_cast<int>(groups.size());
}

}  // namespace bm::journal
