// The picker's rules: history buttons, test buttons, the label, and making a group current.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "protocol/uConst.h"
#include "registry/GroupPicker.h"
#include "registry/RunState.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Checks which history and test buttons a group and a user get, how the history label is put
// together, and what changes when a group is made current. The button rules are tested as a table:
// a case gives a type and two point counts, and the parameterised test turns its list of buttons
// into a full set of states to compare. Making a group current writes program-wide variables and
// the active profile, so that test sets the profile before and after itself.
struct HistoryCase {
    const char* label;
    int type, temps, tiebars;
    std::vector<HistoryButton> enabled;
};
// GoogleTest finds this by name lookup and prints the label in place of the struct's raw bytes.
void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.label; }

// What the table's cases other than type 3 have in common; temperature and intercell history come
// on top of these.
const std::vector<HistoryButton> kSeven{btnSingleVolHis, btnSingleRstHis,    btnGroupVolCurrentHis, btnCapRecord,
                                        btnMonthReport,  btnEventOrderRecord, btnAlarmRecord};

// Takes the list by value, so extending it leaves kSeven as it is for the next case.
std::vector<HistoryButton> plus(std::vector<HistoryButton> v, std::initializer_list<HistoryButton> more)
{
    v.insert(v.end(), more);
    return v;
}

}  // namespace

class HistoryButtons : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryButtons, FollowTypeAndPointCounts)
{
    const auto& c = GetParam();
    TBatGroupRecord g;
    g.EquiType = static_cast<std::uint8_t>(c.type);
    g.BatTemperatureCount = c.temps;
    g.TieBarRSTCount = c.tiebars;
    // Starts with every button off. Comparing whole sets means a button wrongly enabled fails just
    // like one wrongly disabled.
    HistoryButtonStates expected{};
    for (auto b : c.enabled) expected[b] = true;
    EXPECT_EQ(historyButtonsFor(g), expected);
}

// Type 3 gets two buttons even with 24 temperature and 5 tie-bar points. For the others,
// temperature history needs a count above zero, and 1 is enough. Intercell history needs tie-bar
// points and a fitting type: types 2 and 5 go without it at 5 points, type 10 has it at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryButtons,
    ::testing::Values(HistoryCase{"Type3_OnlyEventsAndAlarms", 3, 24, 5, {btnEventOrderRecord, btnAlarmRecord}},
                      HistoryCase{"Type2_NoTieBarsEvenWithPoints", 2, 0, 5, kSeven},
                      HistoryCase{"Type5_NoTieBars", 5, 1, 5, plus(kSeven, {btnSingleTmprHis})},
                      HistoryCase{"Type0_NoTieBarPoints", 0, 0, 0, kSeven},
                      HistoryCase{"Type0_AllNine", 0, 24, 23, plus(kSeven, {btnSingleTmprHis, btnIntercellHis})},
                      HistoryCase{"Type10_TieBars", 10, 0, 3, plus(kSeven, {btnIntercellHis})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GroupPicker, LabelAndTestButtons)
{
    TBatGroupRecord g;
    g.TS_Name = "一号站";
    g.BatGroupName = "1#电池组";
    EXPECT_EQ(historyLabel(g), "-一号站 1#电池组");
    // op keeps the record's default user type, which gets neither test button; type 1 gets both.
    TUserRecord op, admin;
    admin.UserType = 1;
    EXPECT_FALSE(testButtonsFor(op).btnRstMonitor);
    EXPECT_FALSE(testButtonsFor(op).btnCapMonitor);
    EXPECT_TRUE(testButtonsFor(admin).btnRstMonitor);
    EXPECT_TRUE(testButtonsFor(admin).btnCapMonitor);
}

TEST(GroupPicker, MakeGroupCurrent_CopiesTheRecordAndAppliesItsProfile)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    const fx::Station s{4, fx::kYiHaoZhanGbk, "127.0.0.2", 4002, 19200, 2, 6};
    const fx::Group g{3, fx::kDianChiZuGbk, 24, 0, 24, 0, 300, "b", "m", 41208, "r"};
    bmtest::writeFileBytes(root / "Data/BatteryGroupFileData.dat", fx::groupBytes(s, g));
    // Starts from another profile than the group's type 6, so that the comparison below shows a
    // change made by the call.
    ApplyProfile(0);
    const RecordStore store;
    ASSERT_TRUE(makeGroupCurrent(store, 4, 3));
    EXPECT_EQ(CurTSID, 4);
    EXPECT_EQ(CurGroupID, 3);
    EXPECT_EQ(CurGroup.TS_Addr, "127.0.0.2");
    EXPECT_EQ(CurGroup.BatGroupName, "1#电池组");
    EXPECT_EQ(profile().AlarmStateAddr, profileOf(6)->AlarmStateAddr);
    EXPECT_EQ(profile().MaxCells, profileOf(6)->MaxCells);
    // No such group: the numbers are taken, the group stays.
    EXPECT_FALSE(makeGroupCurrent(store, 4, 9));
    EXPECT_EQ(CurGroupID, 9);
    EXPECT_EQ(CurGroup.BatGroupID, 3);
    // The profile is shared by the whole process; later tests should not inherit type 6.
    ApplyProfile(0);
}
