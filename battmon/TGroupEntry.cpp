/*
 * Carries per-group state across a reload of the group records and turns a new alarm word into
 * messages for the bits that changed. The remembered bits live in the entry, so a group that
 * survives a reload does not announce its standing alarms again.
 */
#include "TGroupEntry.h"

#include <map>
#include <utility>

#include "AlarmKinds.h"
#include "protocol/Frames.h"

namespace bm {

std::vector<TGroupEntry> ReloadEntries(std::vector<TGroupEntry> previous, std::vector<TBatGroupRecord> records)
{
    std::map<std::pair<std::int32_t, std::int32_t>, TGroupEntry*> byId;
    // emplace keeps the first entry when a pair occurs twice. The pointers stay valid because
    // previous is not resized.
    for (auto& e : previous) byId.emplace(std::make_pair(e.Rec.TS_ID, e.Rec.BatGroupID), &e);
    std::vector<TGroupEntry> out;
    out.reserve(records.size());
    for (auto& rec : records) {
        TGroupEntry e;
        auto it = byId.find({rec.TS_ID, rec.BatGroupID});
        if (it != byId.end() && it->second) {
            e = std::move(*it->second);
            it->second = nullptr;  // a duplicate pair in a damaged file starts afresh
        }
        // Must follow the move above, which would otherwise bring the old record back.
        e.Rec = std::move(rec);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> AlarmTransitions(TGroupEntry& entry, std::uint16_t newWord)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 16; ++i) {
        if (!BitProducesText(i)) continue;
        const bool n = TestBit(newWord, i);
        if (n == entry.LastBits[static_cast<std::size_t>(i)]) continue;
        entry.LastBits[static_cast<std::size_t>(i)] = n;
        texts.push_back(AlarmText(entry.Rec.TS_Name, entry.Rec.BatGroupName, i, n));
    }
    return texts;
}

}  // namespace bm
