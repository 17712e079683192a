/*
 * Pins the table of equipment traits to rules and values written out by hand. The lookup is run
 * over codes with a row and codes without one, and its flags, names and group block layouts are
 * compared with those literals. A further test checks the identity of what the lookup returns: a
 * known code must yield the table's own row, and code 4, which has none, a fallback marked with
 * type -1.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "protocol/uConst.h"

using namespace bm;

namespace {

// One trait and the rule each type code followed before the rows existed, when every place
// tested the codes itself. Codes outside the table behaved like type 0.
struct RuleCase {
    const char* trait;
    std::function<bool(const EquipmentTraits&)> now;
    std::function<bool(int)> before;
};

class TraitRows : public ::testing::TestWithParam<RuleCase> {};

const EquipmentTraits& Row(int type) { return traitsOf(type); }

}  // namespace

TEST_P(TraitRows, EveryCodeKeepsTheRuleItFollowedBefore)
{
    const RuleCase& c = GetParam();
    // The range takes in gaps such as 4, so the fallback is held to the rules too: for type 4 the
    // rule t != 3 is true, and measurementLogs must therefore be true although 4 has no row.
    for (int type = -1; type <= 12; ++type) EXPECT_EQ(c.now(Row(type)), c.before(type)) << c.trait << ", type " << type;
    EXPECT_EQ(c.now(Row(255)), c.before(255)) << c.trait;
}

INSTANTIATE_TEST_SUITE_P(
    table, TraitRows,
    ::testing::Values(
        RuleCase{"measurement logs", [](auto& r) { return r.measurementLogs; }, [](int t) { return t != 3; }},
        RuleCase{"tie-bars", [](auto& r) { return r.tieBars; }, [](int t) { return t != 2 && t != 5; }},
        RuleCase{"capacity column-wise", [](auto& r) { return r.capColumnWise; },
                 [](int t) { return t == 5 || t == 6 || t == 10; }},
        RuleCase{"plain reads over UDP", [](auto& r) { return r.plainReadOverUdp; }, [](int t) { return t == 1 || t == 10; }},
        RuleCase{"plain writes over UDP", [](auto& r) { return r.plainWriteOverUdp; }, [](int t) { return t == 1; }},
        RuleCase{"48B record texts", [](auto& r) { return r.recordTexts == RecordTextFamily::Q7N48B; },
                 [](int t) { return t == 1; }},
        RuleCase{"380 record texts", [](auto& r) { return r.recordTexts == RecordTextFamily::Q7N380; },
                 [](int t) { return t == 2; }},
        RuleCase{"wide real-time points", [](auto& r) { return r.widePoints; }, [](int t) { return t == 6 || t == 10; }},
        RuleCase{"wide history points", [](auto& r) { return r.wideHistoryPoints; }, [](int t) { return t == 6; }},
        RuleCase{"resistance time", [](auto& r) { return r.resistanceTime; }, [](int t) { return t == 10; }},
        RuleCase{"point state words", [](auto& r) { return r.pointStateWords; }, [](int t) { return t == 10; }},
        RuleCase{"17-word group block", [](auto& r) { return r.groupBlock->extended; }, [](int t) { return t == 10; }}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so other characters
        // become underscores: "17-word group block" gives 17_word_group_block. The names must also
        // differ within the suite, so two traits may not reduce to the same one. The cast keeps
        // negative char values away from isalnum, for which they are undefined.
        std::string name;
        for (const char* p = info.param.trait; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The names the real-time view, battctl and the two registry dialogs listed.
TEST(TraitRows, NamesOfTheTypes)
{
    struct Case {
        int type;
        const char* name;
        const char* stationDialog;
        bool inGroupDialog;
    };
    // The two names differ for type 5 alone, and 10 is the one named type left out of the group
    // dialog. Codes without a row give empty strings, not null; EXPECT_STREQ tells the two apart.
    const Case cases[] = {{0, "Q7N", "Q7N", true},
                          {1, "Q7N_48B", "Q7N_48B", true},
                          {2, "Q7N_380", "Q7N_380", true},
                          {3, "Q7N300节", "Q7N300节", true},
                          {5, "Q7N_380_New", "Q7N_380新", true},
                          {6, "Q7N_110", "Q7N_110", true},
                          {10, "Q7N_TA新", "Q7N_TA新", false},
                          {4, "", "", false},
                          {-1, "", "", false},
                          {11, "", "", false}};
    for (const Case& c : cases) {
        EXPECT_STREQ(Row(c.type).name, c.name) << c.type;
        EXPECT_STREQ(Row(c.type).stationDialogName, c.stationDialog) << c.type;
        EXPECT_EQ(Row(c.type).inGroupDialog, c.inGroupDialog) << c.type;
    }
}

TEST(TraitRows, OneRowPerTypeInTableOrder)
{
    // The loop indexes both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(equipmentTraitRows().size(), kEquipmentTypes.size());
    for (std::size_t i = 0; i < kEquipmentTypes.size(); ++i) {
        EXPECT_EQ(equipmentTraitRows()[i].type, kEquipmentTypes[i]);
        // Comparing addresses shows that the lookup returns the table's row itself and not an
        // equal copy.
        EXPECT_EQ(&Row(kEquipmentTypes[i]), &equipmentTraitRows()[i]);
        EXPECT_TRUE(isKnownEquipmentType(kEquipmentTypes[i]));
    }
    EXPECT_EQ(Row(4).type, -1);
}

// The two group blocks, word by word as the real-time view decoded them before.
TEST(TraitRows, GroupBlockLayouts)
{
    struct Case {
        int type;
        std::size_t words, columns, lastSigned, floatCurrent, ambient;
        int firstCellNumberColumn;
        // A bit mask: 1u << 3 is 8, and with 1u << 4 added type 10 expects 24.
        std::uint16_t hidden;
    };
    const Case cases[] = {{0, 11, 10, 4, 2, 3, 6, 1u << 3}, {10, 17, 15, 5, 3, 4, 7, 1u << 3 | 1u << 4}};
    for (const Case& c : cases) {
        const GroupBlockLayout& b = *Row(c.type).groupBlock;
        EXPECT_EQ(b.words, c.words) << c.type;
        EXPECT_EQ(b.columns, c.columns) << c.type;
        EXPECT_EQ(b.lastSignedWord, c.lastSigned) << c.type;
        EXPECT_EQ(b.floatCurrentWord, c.floatCurrent) << c.type;
        EXPECT_EQ(b.ambientWord, c.ambient) << c.type;
        EXPECT_EQ(b.firstCellNumberColumn, c.firstCellNumberColumn) << c.type;
        EXPECT_EQ(b.hiddenColumns, c.hidden) << c.type;
    }
    for (int type : kEquipmentTypes) {
        if (type != 10) {
            // Compares pointers, not contents: the types other than 10 have to share one layout
            // object.
            EXPECT_EQ(Row(type).groupBlock, Row(0).groupBlock) << type;
        }
    }
}
