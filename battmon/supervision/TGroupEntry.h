#pragma once
// One monitored battery group of the supervision sweep.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/Records.h"

namespace bm {

using TAlarmBits = std::array<bool, 16>;

struct TGroupEntry {
    TBatGroupRecord Rec;           // the group record as stored, with its station copy
    std::uint16_t AlarmWord = 0;   // last alarm state word read; 0 = no alarm
    std::string CollectTime;       // last collect time read, "yy-mm-dd hh:nn:ss"
    bool Linked = false;           // answered in the sweep
    // Its link was kept for a device window when its turn came: it shows what it showed before,
    // and counts neither as answered nor as failed.
    bool Paused = false;
    TAlarmBits LastBits{};         // last known state of each alarm bit
};

// The last bits of every group.
using TBatStateArr = std::vector<TAlarmBits>;

// The entry list after a reload of the group file. A group keeps its alarm word, collect time,
// link flag and last bits when a group with the same station and group number was there before;
// a group new to the file starts with 0, empty, false and all bits false; groups gone from the
// file are dropped. (Matching by position would hand one group's alarm state to another as
// soon as a group is inserted or removed in front of it, and its alarm texts with it.) A file
// that holds one pair several times keeps one state per copy, the copies matched in file order.
std::vector<TGroupEntry> reloadEntries(std::vector<TGroupEntry> previous, std::vector<TBatGroupRecord> records);

// One changed alarm bit and its text (一号站-1#电池组 单体电压 告警).
struct AlarmChange {
    int bit = 0;
    bool raised = false;
    std::string text;
};

// The changes for a new alarm word: one per changed bit that produces a text, in bit order;
// LastBits follows the word for those bits only.
std::vector<AlarmChange> alarmChanges(TGroupEntry& entry, std::uint16_t newWord);
// Their texts only.
std::vector<std::string> alarmTransitions(TGroupEntry& entry, std::uint16_t newWord);

}  // namespace bm
