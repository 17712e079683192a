#pragma once
// Register profiles: where each equipment type keeps the blocks the windows read, the registers
// the tests write and the descriptors of its ring logs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm {

// One ring log in the control unit's register memory.
struct TLogArea {
    std::int32_t HeadAddr = 0;
    std::int32_t HeaderLen = 0;
    std::int32_t RecLen = 0;
    std::int32_t Capacity = 0;
    std::int32_t Base() const { return HeadAddr + 2; }  // first slot, right behind the two-word head
};

// The capacity-discharge log: a record is a head and up to SampleCapacity samples.
struct TCapLogArea : TLogArea {
    std::int32_t SampleHeadLen = 0;
    std::int32_t SampleLen = 0;
    std::int32_t SampleCapacity = 0;
};

struct TRegProfile {
    std::int32_t MaxCells = 0;
    std::int32_t AlarmStateAddr = 0;
    std::int32_t PollTimeAddr = 0;
    std::int32_t CellVolAddr = 0;
    std::int32_t CellVolStateAddr = 0;
    std::int32_t CellVolStateLen = 0;
    std::int32_t CellRstAddr = 0;
    std::int32_t CellRstStateAddr = 0;
    std::int32_t CellRstStateLen = 0;
    std::int32_t GroupBlockAddr = 0;
    std::int32_t GroupBlockLast = 0;
    std::int32_t TestCmdReg = 0;
    std::int32_t TestCancelReg = 0;
    std::int32_t CapStateAddr = 0;
    std::int32_t CapCmdReg = 0;
    std::int32_t CapCancelReg = 0;
    std::int32_t CollectTimeAddr = 0;
    std::int32_t CollectTimeLen = 0;
    std::int32_t RstTimeAddr = 0;  // type 10 only; other types leave it as it was
    std::int32_t RstTimeLen = 0;   // type 10 only
    TLogArea VolLog;
    TLogArea GroupVILog;
    std::int32_t GroupVILastSlot = 0;
    TLogArea RstLog;
    TCapLogArea CapLog;
    TLogArea MonthLog;
    TLogArea EventLog;
    TLogArea AlarmLog;
    std::int32_t TmprAddr = 0;
    std::int32_t TmprStateAddr = 0;
    std::int32_t TmprStateLen = 0;
    TLogArea TmprLog;
    std::int32_t InterAddr = 0;  // -1: the type has no tie-bar points
    std::int32_t InterStateAddr = 0;
    std::int32_t InterStateLen = 0;
    TLogArea InterLog;
    std::int32_t VolLimitsAddr = 0;
    std::int32_t VolLimitsLen = 0;
    std::int32_t RCapAddr = 0;
    std::int32_t RCapLead = 0;
    std::int32_t RCapStateAddr = 0;
    std::int32_t RCapStateLen = 0;
};

// The seven equipment type codes, in table order.
inline constexpr std::array<int, 7> kEquipmentTypes{0, 1, 2, 3, 5, 6, 10};
bool IsKnownEquipmentType(int type);

// One numbered entry of the profile table, for code that walks every entry (tests, battsim).
struct ProfileEntry {
    int number;
    const char* name;
    std::int32_t TRegProfile::*field;  // set for top-level entries
    TLogArea TRegProfile::*area;       // set for log-area entries, with areaField
    std::int32_t TLogArea::*areaField;
    std::int32_t TCapLogArea::*capField;  // set for the capacity log's sample entries
};
const std::vector<ProfileEntry>& ProfileEntries();
std::int32_t& EntryOf(TRegProfile& p, const ProfileEntry& e);

// A type's values without touching the profile in force; nullopt for an unknown type.
// `previous` supplies the entries the type leaves as they were (22 and 23 outside type 10).
std::optional<TRegProfile> ProfileOf(int equipmentType, const TRegProfile& previous = {});

// The one profile in force in this process.
const TRegProfile& Profile();

// Selects a type's profile. An unknown type shows "Equipment type is unknown,EquiType=<code>"
// (caption "Prompt") and leaves the profile as it was.
bool ApplyProfile(std::uint8_t equipmentType);

// The two state-bit tables: per quantity, the bit or bits of a state word that belong to it.
const std::vector<std::vector<int>>& StateBitsFirst();   // 11 entries
const std::vector<std::vector<int>>& StateBitsSecond();  // 13 entries

}  // namespace bm
