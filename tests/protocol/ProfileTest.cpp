/*
 * Checks the table that gives each equipment type its register profile, and the one profile in
 * force for the whole process. Copies come from profileOf and shared pointers from profileFor,
 * neither of which changes the profile in force; ApplyProfile and putProfileInForce do change it.
 * Entries are compared through profileEntries and entryOf, so a loop covers the listed entries
 * without naming fields. Type 4 serves as the unknown type, and AlarmStateAddr tells which profile
 * is in force: 456 for type 0, 1901 for types 6 and 10.
 */
#include <gtest/gtest.h>

#include <map>

#include "protocol/uConst.h"
#include "support/RecordingDialogs.h"

using namespace bm;

namespace {

// Restores type 0 after each test, since the profile in force is process-wide.
class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        bmtest::RecordingDialogs quiet;
        ApplyProfile(0);
    }
};

// Finds the entry by its number, not by position, because the numbers have gaps: 68 entries, yet
// numbers run up to 88. A missing number fails the test explicitly, since the returned 0 could
// match an expected 0.
std::int32_t Entry(TRegProfile p, int number)
{
    for (const auto& e : profileEntries())
        if (e.number == number) return entryOf(p, e);
    ADD_FAILURE() << "no entry " << number;
    return 0;
}

}  // namespace

// Spot values from every column, taken from the register map of each equipment type.
TEST_F(ProfileTest, TypesHoldTheirRegisterMaps)
{
    struct Spot {
        int type, entry;
        std::int32_t value;
    };
    const Spot spots[] = {
        {0, 0, 200},     {1, 0, 24},      {2, 0, 48},      {3, 0, 300},     {5, 0, 48},    {6, 0, 300},
        {10, 0, 300},    {6, 1, 1901},    {10, 1, 1901},   {10, 2, 0},      {6, 2, 1933},  {3, 6, 64383},
        {3, 7, 64683},   {10, 4, 1516},   {10, 5, 300},    {10, 10, 16},    {10, 14, 1948}, {6, 18, 1924},
        {10, 22, 303},   {10, 23, 3},     {0, 27, 600},    {10, 27, 3072},  {1, 30, 31},   {6, 34, 12997},
        {10, 38, 14044}, {2, 46, 2133},   {5, 46, 6373},   {6, 47, 1},      {5, 50, 120},  {2, 50, 40},
        {10, 51, 62531}, {6, 56, 62400},  {10, 61, 63220}, {0, 67, 60800},  {0, 69, 60813}, {6, 73, 16},
        {2, 74, -1},     {5, 77, -1},     {2, 80, 0},      {10, 77, 17730}, {6, 82, 64545}, {10, 86, 0},
        {6, 88, 19},
    };
    for (const auto& s : spots) {
        auto p = profileOf(s.type);
        // Stops the test before the dereference below, as profileOf yields nothing for an unknown
        // type.
        ASSERT_TRUE(p) << s.type;
        EXPECT_EQ(Entry(*p, s.entry), s.value) << "type " << s.type << " entry " << s.entry;
    }
}

TEST_F(ProfileTest, EveryNamedEntryIsFilledForEveryType)
{
    EXPECT_EQ(profileEntries().size(), 68u);
    for (int type : kEquipmentTypes) {
        auto p = profileOf(type);
        ASSERT_TRUE(p);
        // Log heads are filled for every log the type has.
        EXPECT_GT(p->VolLog.RecLen, 0);
        EXPECT_GT(p->AlarmLog.Capacity, 0);
        // The last-slot entry agrees with the ring layout.
        EXPECT_EQ(p->GroupVILastSlot, p->GroupVILog.base() + (p->GroupVILog.Capacity - 1) * p->GroupVILog.RecLen);
    }
}

TEST_F(ProfileTest, UnknownTypeShowsThePromptAndKeepsTheProfile)
{
    bmtest::RecordingDialogs rec;
    // Type 6 goes in first so that a kept profile (1901) can be told from the type 0 that other
    // tests leave behind (456).
    ASSERT_TRUE(ApplyProfile(6));
    EXPECT_FALSE(ApplyProfile(4));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].caption, "Prompt");
    EXPECT_EQ(rec.shown[0].text, "Equipment type is unknown,EquiType=4");
    EXPECT_EQ(rec.shown[0].buttons, DlgButtons::Ok);
    EXPECT_EQ(profile().AlarmStateAddr, 1901);
}

TEST_F(ProfileTest, PutInForce_HandsTheUnknownTypesBoxBackAndShowsNothing)
{
    bmtest::RecordingDialogs rec;
    EXPECT_FALSE(putProfileInForce(6).has_value());
    const auto n = putProfileInForce(4);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, (Notice{"Prompt", "Equipment type is unknown,EquiType=4", DlgIcon::None}));
    EXPECT_TRUE(rec.shown.empty());
    EXPECT_EQ(profile().AlarmStateAddr, 1901);
}

TEST_F(ProfileTest, ResistanceTimeEntriesAreLeftAsTheyWereOutsideType10)
{
    // Needs a process in which type 10 has not been applied yet: going back to type 0 does not
    // clear this entry, as the lines below show.
    EXPECT_EQ(profile().RstTimeAddr, 0);
    ASSERT_TRUE(ApplyProfile(10));
    ASSERT_TRUE(ApplyProfile(0));
    EXPECT_EQ(profile().RstTimeAddr, 303);
    EXPECT_EQ(profile().RstTimeLen, 3);
    // The switch back to type 0 did happen; only the resistance time entries kept type 10's
    // values.
    EXPECT_EQ(profile().AlarmStateAddr, 456);
}

TEST_F(ProfileTest, ProfileOfDoesNotTouchTheProfileInForce)
{
    auto p10 = profileOf(10);
    ASSERT_TRUE(p10);
    EXPECT_EQ(p10->AlarmStateAddr, 1901);
    EXPECT_EQ(profile().AlarmStateAddr, 456);
    EXPECT_FALSE(profileOf(4));
}

TEST_F(ProfileTest, ProfileFor_IsEachTypesTableProfile_NullForUnknown_AndLeavesTheProfileInForce)
{
    ASSERT_TRUE(ApplyProfile(6));
    for (int type : kEquipmentTypes) {
        const TRegProfile* p = profileFor(type);
        ASSERT_NE(p, nullptr) << type;
        EXPECT_EQ(p, profileFor(type)) << "made once";
        TRegProfile mine = *p;
        TRegProfile of = *profileOf(type);
        for (const auto& e : profileEntries())
            EXPECT_EQ(entryOf(mine, e), entryOf(of, e)) << "type " << type << " " << e.name;
    }
    // 4 and 7 fall in gaps between known types, the others lie below and above the range.
    for (int unknown : {4, -1, 7, 11, 255}) EXPECT_EQ(profileFor(unknown), nullptr) << unknown;
    EXPECT_EQ(profile().AlarmStateAddr, 1901);
    // Read from type 0's own table, so it is 0 even when the profile in force still carries 303
    // from type 10.
    EXPECT_EQ(profileFor(0)->RstTimeAddr, 0) << "no resistance time of its own";
    EXPECT_EQ(profileFor(10)->RstTimeAddr, 303);
}

TEST_F(ProfileTest, Types2And5DifferOnlyInTheCapacityLog)
{
    auto p2 = *profileOf(2);
    auto p5 = *profileOf(5);
    for (const auto& e : profileEntries()) {
        // The capacity log entries: 46 is 2133 for type 2 and 6373 for type 5, 50 is 40 and 120.
        if (e.number == 46 || e.number == 50) continue;
        EXPECT_EQ(entryOf(p2, e), entryOf(p5, e)) << e.name;
    }
}

TEST_F(ProfileTest, StateBitTables)
{
    // A state may cover two bits, which shifts those after it: index 5 starts at bit 6, and index
    // 10 holds bit 12.
    const auto& first = stateBitsFirst();
    ASSERT_EQ(first.size(), 11u);
    EXPECT_EQ(first[1], (std::vector<int>{1, 2}));
    EXPECT_EQ(first[5], (std::vector<int>{6, 7}));
    EXPECT_EQ(first[10], (std::vector<int>{12}));
    const auto& second = stateBitsSecond();
    ASSERT_EQ(second.size(), 13u);
    EXPECT_EQ(second[1], (std::vector<int>{1, 2}));
    EXPECT_EQ(second[2], (std::vector<int>{3}));
    EXPECT_EQ(second[12], (std::vector<int>{13}));
}
