#pragma once
// Which raised alarms wait for a user to acknowledge them, as the main window knows it: read
// from the journal at start, then kept up to date with the rows the sweep journals and the
// acknowledgements made. The alarm tone follows it: one tone per group that has a raised alarm,
// still raised, that nobody acknowledged.
#include <cstdint>
#include <map>
#include <vector>

#include "journal/AlarmJournal.h"

namespace bm::journal {

class AlarmAcks {
public:
    // The journal's waiting rows, the bits raised now, the collection alarms and the health
    // alarms raised now.
    void Reset(const std::vector<JournalRow>& waiting, const RaisedBits& raised,
               const RaisedCollections& collections = {}, const RaisedHealth& health = {});
    // Rows just journaled. True when one of them raised an alarm: the tone comes back then,
    // even after it was switched off.
    bool journaled(const std::vector<JournalRow>& rows);
    void acknowledged(const std::vector<std::int64_t>& ids);

    // Raised rows nobody acknowledged (also those whose alarm has cleared since).
    int waitingCount() const { return static_cast<int>(waiting_.size()); }
    bool waiting(std::int64_t id) const { return waiting_.count(id) > 0; }
    // Groups with a raised, still raised, unacknowledged alarm: the tones of one tick.
    int tonesPerTick(bool soundOn) const;

private:
    struct Waiting {
        int tsId;
        int groupId;
        int bit;
        bool stillRaised;
    };
    std::map<std::int64_t, Waiting> waiting_;
};

}  // namespace bm::journal
