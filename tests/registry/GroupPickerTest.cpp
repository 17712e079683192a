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

struct HistoryCase {
    const char* label;
    int type, temps, tiebars;
    std::vector<HistoryButton> enabled;
};
void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.label; }

const std::vector<HistoryButton> kSeven{btnSingleVolHis, btnSingleRstHis,    btnGroupVolCurrentHis, btnCapRecord,
                                        btnMonthReport,  btnEventOrderRecord, btnAlarmRecord};

std::vector<HistoryButton> Plus(std::vector<HistoryButton> v, std::initializer_list<HistoryButton> more)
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
    HistoryButtonStates expected{};
    for (auto b : c.enabled) expected[b] = true;
    EXPECT_EQ(HistoryButtonsFor(g), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryButtons,
    ::testing::Values(HistoryCase{"Type3_OnlyEventsAndAlarms", 3, 24, 5, {btnEventOrderRecord, btnAlarmRecord}},
                      HistoryCase{"Type2_NoTieBarsEvenWithPoints", 2, 0, 5, kSeven},
                      HistoryCase{"Type5_NoTieBars", 5, 1, 5, Plus(kSeven, {btnSingleTmprHis})},
                      HistoryCase{"Type0_NoTieBarPoints", 0, 0, 0, kSeven},
                      HistoryCase{"Type0_AllNine", 0, 24, 23, Plus(kSeven, {btnSingleTmprHis, btnIntercellHis})},
                      HistoryCase{"Type10_TieBars", 10, 0, 3, Plus(kSeven, {btnIntercellHis})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GroupPicker, LabelAndTestButtons)
{
    TBatGroupRecord g;
    g.TS_Name = "一号站";
    g.BatGroupName = "1#电池组";
    EXPECT_EQ(HistoryLabel(g), "-一号站 1#电池组");
    TUserRecord op, admin;
    admin.UserType = 1;
    EXPECT_FALSE(TestButtonsFor(op).btnRstMonitor);
    EXPECT_FALSE(TestButtonsFor(op).btnCapMonitor);
    EXPECT_TRUE(TestButtonsFor(admin).btnRstMonitor);
    EXPECT_TRUE(TestButtonsFor(admin).btnCapMonitor);
}

TEST(GroupPicker, MakeGroupCurrent_CopiesTheRecordAndAppliesItsProfile)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    const fx::Station s{4, fx::kYiHaoZhanGbk, "127.0.0.2", 4002, 19200, 2, 6};
    const fx::Group g{3, fx::kDianChiZuGbk, 24, 0, 24, 0, 300, "b", "m", 41208, "r"};
    bmtest::WriteFileBytes(root / "Data/BatteryGroupFileData.dat", fx::GroupBytes(s, g));
    ApplyProfile(0);
    const RecordStore store;
    ASSERT_TRUE(MakeGroupCurrent(store, 4, 3));
    EXPECT_EQ(CurTSID, 4);
    EXPECT_EQ(CurGroupID, 3);
    EXPECT_EQ(CurGroup.TS_Addr, "127.0.0.2");
    EXPECT_EQ(CurGroup.BatGroupName, "1#电池组");
    EXPECT_EQ(Profile().AlarmStateAddr, ProfileOf(6)->AlarmStateAddr);
    EXPECT_EQ(Profile().MaxCells, ProfileOf(6)->MaxCells);
    // No such group: the numbers are taken, the group stays.
    EXPECT_FALSE(MakeGroupCurrent(store, 4, 9));
    EXPECT_EQ(CurGroupID, 9);
    EXPECT_EQ(CurGroup.BatGroupID, 3);
    ApplyProfile(0);
}
