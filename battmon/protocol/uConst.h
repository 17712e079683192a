#pragma once
// Register profiles: where each equipment type keeps the blocks the windows read, the registers
// the tests write and the descriptors of its ring logs; and the traits of each type, one row each.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ExchangeOptions.h"

namespace bm {

// One ring log in the control unit's register memory.
struct TLogArea {
    std::int32_t HeadAddr = 0;
    std::int32_t HeaderLen = 0;
    std::int32_t RecLen = 0;
    std::int32_t Capacity = 0;
    std::int32_t base() const { return HeadAddr + 2; }  // first slot, right behind the two-word head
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
    std::int32_t RstTimeAddr = 0;  // types with a resistance time only; others leave it as it was
    std::int32_t RstTimeLen = 0;   // the same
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
bool isKnownEquipmentType(int type);

// How a type lays out its group block (the group row of the real-time view).
struct GroupBlockLayout {
    std::size_t words;             // registers read, the group state word last
    std::size_t columns;           // columns of the group row, word c - 1 under column c
    std::size_t lastSignedWord;    // words 1 .. lastSignedWord are sign and magnitude
    std::size_t floatCurrentWord;  // the float-charge current
    std::size_t ambientWord;       // the first of the two ambient temperatures
    int firstCellNumberColumn;     // the three cell-number columns start here
    std::uint16_t hiddenColumns;   // bit c: column c is hidden
    // The 17-word block: the current's complement after the current, the remaining capacity and
    // time on load after the deviations; its titles, printed rows and sheet columns are its own.
    bool extended;
};

// The event and alarm text tables a type's records are shown with (records/EventAlarmTexts.h).
enum class RecordTextFamily { Q7N, Q7N48B, Q7N380 };

// Points of the temperature and tie-bar lists a type without wide points has room for.
inline constexpr std::int32_t kNarrowPointCount = 110;

// What sets an equipment type apart besides its registers: one row per type.
struct EquipmentTraits {
    int type;
    const char* name;                 // as the real-time view and battctl show it; "" for no type
    const char* stationDialogName;    // as the station dialog's type box lists it
    bool inGroupDialog;               // the group dialog's type box lists it (under `name`)
    bool measurementLogs;             // false: the unit keeps only event and alarm records
    bool tieBars;                     // tie-bar points are read and shown
    bool capColumnWise;               // the capacity log keeps its samples one block per quantity
    bool plainReadOverUdp;            // reads over UDP in plain frames (else extended)
    bool plainWriteOverUdp;           // writes likewise
    RecordTextFamily recordTexts;
    bool widePoints;                  // real time: temperature and tie-bar points past kNarrowPointCount
    bool wideHistoryPoints;           // the same for the temperature and tie-bar histories
    bool resistanceTime;              // the resistance collect time in registers of its own (entries 22, 23)
    bool pointStateWords;             // one state word per cell instead of the state bitmaps
    const GroupBlockLayout* groupBlock;
};

// The row of a type; an unknown type has the traits of type 0 and no name.
const EquipmentTraits& traitsOf(int equipmentType);
// Every row, in the order of kEquipmentTypes.
const std::array<EquipmentTraits, kEquipmentTypes.size()>& equipmentTraitRows();

// One numbered entry of the profile table, for code that walks every entry (tests, battsim).
struct ProfileEntry {
    int number;
    const char* name;
    std::int32_t TRegProfile::*field;  // set for top-level entries
    TLogArea TRegProfile::*area;       // set for log-area entries, with areaField
    std::int32_t TLogArea::*areaField;
    std::int32_t TCapLogArea::*capField;  // set for the capacity log's sample entries
};
const std::vector<ProfileEntry>& profileEntries();
std::int32_t& entryOf(TRegProfile& p, const ProfileEntry& e);

// A type's values without touching the profile in force; nullopt for an unknown type.
// `previous` supplies the entries the type leaves as they were (22 and 23 for a type without a
// resistance time of its own).
std::optional<TRegProfile> profileOf(int equipmentType, const TRegProfile& previous = {});

// A type's profile as the table gives it, made once; null for an unknown type. For code that
// asks several types in turn (the sweep) and must leave the profile in force alone. Entries 22
// and 23 are 0 for a type without a resistance time of its own.
const TRegProfile* profileFor(int equipmentType);

// The one profile in force in this process.
const TRegProfile& profile();

// Selects a type's profile. An unknown type leaves the profile as it was and hands back the box
// "Equipment type is unknown,EquiType=<code>" (caption "Prompt"); nothing when it is in force.
std::optional<Notice> putProfileInForce(std::uint8_t equipmentType);
// The same, the box shown.
bool ApplyProfile(std::uint8_t equipmentType);

// The two state-bit tables: per quantity, the bit or bits of a state word that belong to it.
const std::vector<std::vector<int>>& stateBitsFirst();   // 11 entries
const std::vector<std::vector<int>>& stateBitsSecond();  // 13 entries

}  // namespace bm
