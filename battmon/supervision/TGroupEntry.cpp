/*
 * Carries the sweep's per-group state across a reload of the group records and turns alarm words
 * into change lists. Both rest on LastBits: a reload moves it along with its group, so an alarm
 * already reported is not reported again.
 */
#include "supervision/TGroupEntry.h"

#include <deque>
#include <map>
#include <utility>

#include "protocol/AlarmKinds.h"
#include "protocol/Frames.h"

namespace bm {

std::vector<TGroupEntry> reloadEntries(std::vector<TGroupEntry> previous, std::vector<TBatGroupRecord> records)
{
    // The copies of one (station, group) pair, in file order; the n-th copy of the new file
    // takes over the n-th copy of the old one.
    std::map<std::pair<std::int32_t, std::int32_t>, std::deque<TGroupEntry*>> byId;
    // The pointers refer into previous, which must not grow or shrink until the loop below ends.
    for (auto& e : previous) byId[{e.Rec.TS_ID, e.Rec.BatGroupID}].push_back(&e);
    std::vector<TGroupEntry> out;
    out.reserve(records.size());
    for (auto& rec : records) {
        TGroupEntry e;
        auto it = byId.find({rec.TS_ID, rec.BatGroupID});
        if (it != byId.end() && !it->second.empty()) {
            e = std::move(*it->second.front());
            it->second.pop_front();
        }
        // Must follow the move above, which also brings the old record; the new one replaces it.
        e.Rec = std::move(rec);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<AlarmChange> alarmChanges(TGroupEntry& entry, std::uint16_t newWord)
{
    std::vector<AlarmChange> changes;
    for (int i = 0; i < 16; ++i) {
        if (!bitProducesText(i)) continue;
        const bool n = TestBit(newWord, i);
        if (n == entry.LastBits[static_cast<std::size_t>(i)]) continue;
        // Stored at once, so a second call with the same word returns nothing.
        entry.LastBits[static_cast<std::size_t>(i)] = n;
        changes.push_back({i, n, alarmText(entry.Rec.TS_Name, entry.Rec.BatGroupName, i, n)});
    }
    return changes;
}

std::vector<std::string> alarmTransitions(TGroupEntry& entry, std::uint16_t newWord)
{
    std::vector<std::string> texts;
    // This updates LastBits too, so call either this or alarmChanges for a word, not both.
    for (auto& c : alarmChanges(entry, newWord)) texts.push_back(std::move(c.text));
    return texts;
}

}  // namespace bm
