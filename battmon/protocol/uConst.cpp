/*
 * Turns an equipment type code into the register layout and traits the program works with. The
 * code is first mapped to a column, and that column indexes both the trait rows and every row of
 * the numeric profile table. Profiles are assembled by matching table rows with a list of numbered
 * member pointers, so the numbers and the struct fields meet only through the entry number. One
 * profile is shared by the whole process: it starts as type 0 and changes when another type is put
 * in force. Profiles can also be built or fetched without touching that shared one.
 */
#include "protocol/uConst.h"

#include <exception>


namespace bm {
namespace {

// Column order: types 0, 1, 2, 3, 5, 6, 10.
using Row = std::array<std::int32_t, 7>;

// One entry of the profile table across all types. The number is the key that ties it to a
// ProfileEntry; the gaps in the numbering are harmless because nothing indexes by it.
struct TableRow {
    int number;
    Row values;
};

// The profile table, entry by entry. Entries 22 and 23 hold values only for the types with a
// resistance time of its own.
const std::vector<TableRow>& profileRows()
{
    // Several entries depend on each other and must change together. Entry 34 is the last slot of
    // the log in 32, 36 and 37: for type 0, 5598 + 2 + 719 * 5 = 9195. Entry 46 is entry 45 plus
    // entry 50 times entry 49: type 5 gives 13 + 120 * 53 = 6373. Entry 10 is one less than the
    // words of the type's group block, 10 for 11 words and 16 for 17. The -1 values in 74, 75 and
    // 77 belong to types 2 and 5, whose trait rows have no tie-bars.
    static const std::vector<TableRow> rows = {
        {0, {200, 24, 48, 300, 48, 300, 300}},
        {1, {456, 456, 456, 456, 456, 1901, 1901}},
        {2, {488, 488, 488, 488, 488, 1933, 0}},
        {3, {0, 0, 0, 0, 0, 0, 3}},
        {4, {200, 200, 200, 300, 200, 300, 1516}},
        {5, {13, 13, 13, 19, 13, 19, 300}},
        {6, {213, 213, 213, 64383, 213, 319, 306}},
        {7, {413, 413, 413, 64683, 413, 619, 1516}},
        {8, {13, 13, 13, 19, 13, 19, 300}},
        {9, {444, 444, 444, 444, 444, 1300, 1816}},
        {10, {10, 10, 10, 10, 10, 10, 16}},
        {14, {476, 476, 476, 476, 476, 1921, 1948}},
        {15, {477, 477, 477, 477, 477, 1922, 1949}},
        {16, {462, 462, 462, 462, 462, 1907, 1920}},
        {17, {478, 478, 478, 478, 478, 1923, 1951}},
        {18, {479, 479, 479, 479, 479, 1924, 1952}},
        {20, {488, 488, 488, 488, 488, 1933, 0}},
        {21, {6, 6, 6, 6, 6, 6, 6}},
        {22, {0, 0, 0, 0, 0, 0, 303}},
        {23, {0, 0, 0, 0, 0, 0, 3}},
        {27, {600, 600, 600, 600, 600, 2000, 3072}},
        {29, {7, 7, 7, 7, 7, 7, 7}},
        {30, {207, 31, 55, 207, 55, 307, 307}},
        {31, {24, 24, 24, 24, 24, 24, 24}},
        {32, {5598, 5598, 5598, 5598, 5598, 9400, 10442}},
        {34, {9195, 9195, 9195, 9195, 9195, 12997, 14039}},
        {36, {5, 5, 5, 5, 5, 5, 5}},
        {37, {720, 720, 720, 720, 720, 720, 720}},
        {38, {9200, 9200, 9200, 9200, 9200, 13002, 14044}},
        {40, {7, 7, 7, 7, 7, 7, 7}},
        {41, {207, 31, 55, 207, 55, 307, 307}},
        {42, {12, 12, 12, 12, 12, 12, 12}},
        {43, {11695, 11695, 11695, 11695, 11695, 25239, 25916}},
        {45, {13, 13, 13, 13, 13, 13, 13}},
        {46, {8213, 1173, 2133, 8213, 6373, 36613, 36613}},
        {47, {2, 2, 2, 2, 2, 1, 1}},
        {48, {5, 5, 5, 5, 5, 5, 5}},
        {49, {205, 29, 53, 205, 53, 305, 305}},
        {50, {40, 40, 40, 40, 120, 120, 120}},
        {51, {28130, 28130, 28130, 28130, 28130, 61854, 62531}},
        {54, {38, 38, 38, 38, 38, 38, 38}},
        {55, {12, 12, 12, 12, 12, 12, 12}},
        {56, {28600, 28600, 28600, 28600, 28600, 62400, 63000}},
        {59, {4, 4, 4, 4, 4, 4, 4}},
        {60, {50, 50, 50, 50, 50, 50, 50}},
        {61, {28804, 28804, 28804, 28804, 28804, 62602, 63220}},
        {64, {7, 7, 7, 7, 7, 7, 7}},
        {65, {100, 100, 100, 100, 100, 100, 100}},
        {66, {60600, 60600, 60600, 60600, 60600, 957, 909}},
        {67, {60800, 60710, 60648, 60710, 60648, 1257, 1516}},
        {68, {13, 7, 3, 7, 3, 19, 300}},
        {69, {60813, 60717, 60717, 60717, 60717, 16700, 21368}},
        {71, {3, 3, 3, 3, 3, 3, 3}},
        {72, {203, 113, 51, 113, 51, 303, 303}},
        {73, {7, 15, 15, 15, 15, 16, 15}},
        {74, {62420, 62420, -1, 62420, -1, 638, 606}},
        {75, {62530, 62530, -1, 62530, -1, 938, 1516}},
        {76, {7, 7, 0, 7, 0, 25, 300}},
        {77, {62537, 62537, -1, 62537, -1, 21600, 17730}},
        {79, {3, 3, 0, 3, 0, 3, 3}},
        {80, {113, 113, 0, 113, 0, 303, 303}},
        {81, {12, 12, 0, 12, 0, 12, 12}},
        {82, {60045, 60045, 60045, 60045, 60045, 64545, 64020}},
        {83, {2, 2, 2, 2, 2, 2, 2}},
        {85, {64110, 64110, 64110, 64110, 64110, 63800, 1212}},
        {86, {6, 6, 6, 6, 6, 6, 0}},
        {87, {64216, 64216, 64216, 64216, 64216, 63956, 1516}},
        {88, {13, 13, 13, 13, 13, 19, 300}},
    };
    return rows;
}

// Position of a type code in kEquipmentTypes, which is also its column in the profile rows and its
// row in kTraits. The codes have gaps, so a code must not be used as an index itself: type 5 is
// column 4, type 10 is column 6, and 4 has none.
int columnOf(int type)
{
    for (std::size_t i = 0; i < kEquipmentTypes.size(); ++i)
        if (kEquipmentTypes[i] == type) return static_cast<int>(i);
    // Callers must test for this before casting to std::size_t, where -1 would become a huge
    // index.
    return -1;
}

// The shared profile. Its members have constant initial values, so it holds zeros until
// initialProfile at the end fills it, and putProfileInForce replaces it later.
TRegProfile inForce;

// Most types: voltage, current, float-charge current, two ambient temperatures, three cell
// numbers, mean and range deviation, state. The float-charge current's column is hidden.
constexpr GroupBlockLayout kStandardBlock{11, 10, 4, 2, 3, 6, 1u << 3, false};
// The current's complement follows the current (hidden too), and the remaining capacity and time
// on load follow the deviations.
constexpr GroupBlockLayout kExtendedBlock{17, 15, 5, 3, 4, 7, 1u << 3 | 1u << 4, true};

using F = RecordTextFamily;
// The fields are positional and many neighbours are bools, so a value put in the wrong place still
// compiles. The order of the rows is checked below; the order within a row is not.
constexpr std::array<EquipmentTraits, kEquipmentTypes.size()> kTraits{{
    // type, name, station dialog's name, in the group dialog, measurement logs, tie-bars, capacity
    // column-wise, plain read, plain write over UDP, record texts, wide points, wide history points,
    // resistance time, point state words, group block
    {0, "Q7N", "Q7N", true, true, true, false, false, false, F::Q7N, false, false, false, false, &kStandardBlock},
    {1, "Q7N_48B", "Q7N_48B", true, true, true, false, true, true, F::Q7N48B, false, false, false, false, &kStandardBlock},
    {2, "Q7N_380", "Q7N_380", true, true, false, false, false, false, F::Q7N380, false, false, false, false, &kStandardBlock},
    {3, "Q7N300节", "Q7N300节", true, false, true, false, false, false, F::Q7N, false, false, false, false, &kStandardBlock},
    {5, "Q7N_380_New", "Q7N_380新", true, true, false, true, false, false, F::Q7N, false, false, false, false, &kStandardBlock},
    {6, "Q7N_110", "Q7N_110", true, true, true, true, false, false, F::Q7N, true, true, false, false, &kStandardBlock},
    {10, "Q7N_TA新", "Q7N_TA新", false, true, true, true, true, false, F::Q7N, true, false, true, true, &kExtendedBlock},
}};

constexpr EquipmentTraits kUnknownType = [] {
    EquipmentTraits t = kTraits[0];
    t.type = -1;
    t.name = t.stationDialogName = "";
    t.inGroupDialog = false;
    return t;
}();

// Compares the codes row by row at compile time, since traitsOf picks a row by the column found in
// kEquipmentTypes.
constexpr bool rowsFollowTheTypes()
{
    for (std::size_t i = 0; i < kTraits.size(); ++i)
        if (kTraits[i].type != kEquipmentTypes[i]) return false;
    return true;
}
// This covers the trait rows only. The columns of profileRows carry no type code, so their order
// has to be kept in step by hand.
static_assert(rowsFollowTheTypes(), "one trait row per equipment type, in table order");

}  // namespace

bool isKnownEquipmentType(int type) { return columnOf(type) >= 0; }

const EquipmentTraits& traitsOf(int equipmentType)
{
    const int col = columnOf(equipmentType);
    return col < 0 ? kUnknownType : kTraits[static_cast<std::size_t>(col)];
}

const std::array<EquipmentTraits, kEquipmentTypes.size()>& equipmentTraitRows() { return kTraits; }

// Links each table number to the field it fills. A table row whose number is not listed here would
// be skipped silently by profileOf, so a new row needs an entry here too.
const std::vector<ProfileEntry>& profileEntries()
{
    using P = TRegProfile;
    using A = TLogArea;
    // The three helpers each fill one way of reaching a field and leave the other pointers null,
    // which is what entryOf relies on to choose.
    auto top = [](int n, const char* name, std::int32_t P::*f) { return ProfileEntry{n, name, f, nullptr, nullptr, nullptr}; };
    auto log = [](int n, const char* name, TLogArea P::*a, std::int32_t A::*f) { return ProfileEntry{n, name, nullptr, a, f, nullptr}; };
    // A pointer to a TLogArea member converts to a pointer to a TCapLogArea member, so one pointer
    // type serves both the common and the sample fields. The log helper could not take CapLog,
    // because a pointer to a TCapLogArea member of the profile does not convert to a pointer to a
    // TLogArea member.
    auto cap = [](int n, const char* name, std::int32_t TCapLogArea::*f) { return ProfileEntry{n, name, nullptr, nullptr, nullptr, f}; };
    // The capacity log's common fields go through its TLogArea base.
    static const std::vector<ProfileEntry> entries = {
        top(0, "MaxCells", &P::MaxCells),
        top(1, "AlarmStateAddr", &P::AlarmStateAddr),
        top(2, "PollTimeAddr", &P::PollTimeAddr),
        top(3, "CellVolAddr", &P::CellVolAddr),
        top(4, "CellVolStateAddr", &P::CellVolStateAddr),
        top(5, "CellVolStateLen", &P::CellVolStateLen),
        top(6, "CellRstAddr", &P::CellRstAddr),
        top(7, "CellRstStateAddr", &P::CellRstStateAddr),
        top(8, "CellRstStateLen", &P::CellRstStateLen),
        top(9, "GroupBlockAddr", &P::GroupBlockAddr),
        top(10, "GroupBlockLast", &P::GroupBlockLast),
        top(14, "TestCmdReg", &P::TestCmdReg),
        top(15, "TestCancelReg", &P::TestCancelReg),
        top(16, "CapStateAddr", &P::CapStateAddr),
        top(17, "CapCmdReg", &P::CapCmdReg),
        top(18, "CapCancelReg", &P::CapCancelReg),
        top(20, "CollectTimeAddr", &P::CollectTimeAddr),
        top(21, "CollectTimeLen", &P::CollectTimeLen),
        top(22, "RstTimeAddr", &P::RstTimeAddr),
        top(23, "RstTimeLen", &P::RstTimeLen),
        log(27, "VolLog.HeadAddr", &P::VolLog, &A::HeadAddr),
        log(29, "VolLog.HeaderLen", &P::VolLog, &A::HeaderLen),
        log(30, "VolLog.RecLen", &P::VolLog, &A::RecLen),
        log(31, "VolLog.Capacity", &P::VolLog, &A::Capacity),
        log(32, "GroupVILog.HeadAddr", &P::GroupVILog, &A::HeadAddr),
        top(34, "GroupVILastSlot", &P::GroupVILastSlot),
        log(36, "GroupVILog.RecLen", &P::GroupVILog, &A::RecLen),
        log(37, "GroupVILog.Capacity", &P::GroupVILog, &A::Capacity),
        log(38, "RstLog.HeadAddr", &P::RstLog, &A::HeadAddr),
        log(40, "RstLog.HeaderLen", &P::RstLog, &A::HeaderLen),
        log(41, "RstLog.RecLen", &P::RstLog, &A::RecLen),
        log(42, "RstLog.Capacity", &P::RstLog, &A::Capacity),
        cap(43, "CapLog.HeadAddr", &TCapLogArea::HeadAddr),
        cap(45, "CapLog.HeaderLen", &TCapLogArea::HeaderLen),
        cap(46, "CapLog.RecLen", &TCapLogArea::RecLen),
        cap(47, "CapLog.Capacity", &TCapLogArea::Capacity),
        cap(48, "CapLog.SampleHeadLen", &TCapLogArea::SampleHeadLen),
        cap(49, "CapLog.SampleLen", &TCapLogArea::SampleLen),
        cap(50, "CapLog.SampleCapacity", &TCapLogArea::SampleCapacity),
        log(51, "MonthLog.HeadAddr", &P::MonthLog, &A::HeadAddr),
        log(54, "MonthLog.RecLen", &P::MonthLog, &A::RecLen),
        log(55, "MonthLog.Capacity", &P::MonthLog, &A::Capacity),
        log(56, "EventLog.HeadAddr", &P::EventLog, &A::HeadAddr),
        log(59, "EventLog.RecLen", &P::EventLog, &A::RecLen),
        log(60, "EventLog.Capacity", &P::EventLog, &A::Capacity),
        log(61, "AlarmLog.HeadAddr", &P::AlarmLog, &A::HeadAddr),
        log(64, "AlarmLog.RecLen", &P::AlarmLog, &A::RecLen),
        log(65, "AlarmLog.Capacity", &P::AlarmLog, &A::Capacity),
        top(66, "TmprAddr", &P::TmprAddr),
        top(67, "TmprStateAddr", &P::TmprStateAddr),
        top(68, "TmprStateLen", &P::TmprStateLen),
        log(69, "TmprLog.HeadAddr", &P::TmprLog, &A::HeadAddr),
        log(71, "TmprLog.HeaderLen", &P::TmprLog, &A::HeaderLen),
        log(72, "TmprLog.RecLen", &P::TmprLog, &A::RecLen),
        log(73, "TmprLog.Capacity", &P::TmprLog, &A::Capacity),
        top(74, "InterAddr", &P::InterAddr),
        top(75, "InterStateAddr", &P::InterStateAddr),
        top(76, "InterStateLen", &P::InterStateLen),
        log(77, "InterLog.HeadAddr", &P::InterLog, &A::HeadAddr),
        log(79, "InterLog.HeaderLen", &P::InterLog, &A::HeaderLen),
        log(80, "InterLog.RecLen", &P::InterLog, &A::RecLen),
        log(81, "InterLog.Capacity", &P::InterLog, &A::Capacity),
        top(82, "VolLimitsAddr", &P::VolLimitsAddr),
        top(83, "VolLimitsLen", &P::VolLimitsLen),
        top(85, "RCapAddr", &P::RCapAddr),
        top(86, "RCapLead", &P::RCapLead),
        top(87, "RCapStateAddr", &P::RCapStateAddr),
        top(88, "RCapStateLen", &P::RCapStateLen),
    };
    return entries;
}

// Returns a reference into p, so the same call reads or writes the field; it is valid only as long
// as p lives.
std::int32_t& entryOf(TRegProfile& p, const ProfileEntry& e)
{
    // A member pointer to the first field, MaxCells, still tests true: only a null member pointer
    // is false, whatever the field's offset.
    if (e.field) return p.*(e.field);
    if (e.area) return (p.*(e.area)).*(e.areaField);
    // Reached when neither field nor area is set, so capField must be set in such an entry.
    return p.CapLog.*(e.capField);
}

// Starts from a copy of previous and overwrites it entry by entry, so whatever is skipped keeps
// its earlier value. Neither previous nor the profile in force is changed.
std::optional<TRegProfile> profileOf(int equipmentType, const TRegProfile& previous)
{
    const int col = columnOf(equipmentType);
    if (col < 0) return std::nullopt;
    TRegProfile p = previous;
    const auto& table = profileRows();
    const auto& entries = profileEntries();
    for (const auto& row : table) {
        // The table has 0 in these rows for types without the trait; skipping them keeps that 0
        // from replacing the previous value. After type 10, a switch to type 0 therefore still has
        // 303 and 3 here.
        if ((row.number == 22 || row.number == 23) && !traitsOf(equipmentType).resistanceTime) continue;
        for (const auto& e : entries)
            if (e.number == row.number) entryOf(p, e) = row.values[static_cast<std::size_t>(col)];
    }
    // Header lengths of the whole-record logs, which their readers never use.
    p.GroupVILog.HeaderLen = 3;
    // These four header lengths have no numbered entry, so code that walks profileEntries does not
    // see them.
    p.MonthLog.HeaderLen = 0;
    p.EventLog.HeaderLen = 3;
    p.AlarmLog.HeaderLen = 3;
    return p;
}

// The pointer refers to a static array, so it stays valid and callers do not own it.
const TRegProfile* profileFor(int equipmentType)
{
    static const auto profiles = [] {
        std::array<TRegProfile, kEquipmentTypes.size()> p{};
        // Dereferencing is fine here because each code comes from kEquipmentTypes, for which
        // profileOf returns a value. The default previous is all zeros.
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = *profileOf(kEquipmentTypes[i]);
        return p;
    }();
    const int col = columnOf(equipmentType);
    return col < 0 ? nullptr : &profiles[static_cast<std::size_t>(col)];
}

// The reference stays the same across a switch while the values behind it change, so copy the
// profile if a piece of work needs one consistent set.
const TRegProfile& profile() { return inForce; }

std::optional<Notice> putProfileInForce(std::uint8_t equipmentType)
{
    try {
        // The profile in force is the starting point, which is how entries 22 and 23 carry over
        // from the type before.
        auto p = profileOf(equipmentType, inForce);
        if (!p) return Notice{"Prompt", "Equipment type is unknown,EquiType=" + std::to_string(equipmentType), DlgIcon::None};
        // Assigned only once the new profile is complete, so an unknown type or an exception while
        // building it leaves the old one whole.
        inForce = *p;
        return std::nullopt;
    } catch (const std::exception& e) {
        return Notice{"Prompt", std::string("Initialize public constant exception:") + e.what(), DlgIcon::None};
    }
}

// The outer index is the quantity, the inner list its bits. Bits 0 to 12 each appear once; entry 1
// has bits 1 and 2, entry 5 has bits 6 and 7.
const std::vector<std::vector<int>>& stateBitsFirst()
{
    static const std::vector<std::vector<int>> t = {{0}, {1, 2}, {3}, {4}, {5}, {6, 7}, {8}, {9}, {10}, {11}, {12}};
    return t;
}

const std::vector<std::vector<int>>& stateBitsSecond()
{
    static const std::vector<std::vector<int>> t = [] {
        std::vector<std::vector<int>> v = {{0}, {1, 2}};
        // Entry 1 takes two bits, so from entry 2 on the bit is one ahead of the index: entry 2 is
        // bit 3, entry 12 is bit 13.
        for (int i = 2; i <= 12; ++i) v.push_back({i + 1});
        return v;
    }();
    return t;
}

namespace {
// In force from the start of the program, before any window.
const bool initialProfile = [] {
    // Runs during static initialization, after inForce in this same source file. The tables it
    // needs are function-local statics, built on first call, so they are ready here. Initializers
    // in other source files have no fixed order against this one and may still find zeros in
    // profile().
    inForce = *profileOf(0);
    return true;
}();
}  // namespace

}  // namespace bm
