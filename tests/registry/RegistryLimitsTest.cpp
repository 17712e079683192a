// Values the registry refuses because a request or a login cannot use them, and the one cut
// form of names.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "platform/Gbk.h"
#include "registry/Conversions.h"
#include "registry/GroupPicker.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "registry/UserStore.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::readFileBytes;

namespace {

// SetUp opens the station, group and title files. The user file is separate, so tests that add
// users call openUserFile themselves.
class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override { store.openEditorFiles(); }

    // Joins three data files into one snapshot, so a refused operation that changed any of them is
    // noticed.
    std::string allData() const
    {
        return readFileBytes(root / "Data/TSFileData.dat") + readFileBytes(root / "Data/BatteryGroupFileData.dat") +
               readFileBytes(root / "Data/UserFileData.dat");
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    RecordStore store;
    UserStore users;
};

// Both COM and IP are filled, so the serial flag alone decides which link is used. Unit and port
// stay text because the store does the parsing.
StationInput Station(const std::string& id, const std::string& name, bool serial, const std::string& unit,
                     const std::string& port)
{
    StationInput in;
    in.TS_ID = id;
    in.TS_Name = name;
    in.serial = serial;
    in.COM = "COM3";
    in.BPS = "9600";
    in.IP = "127.0.0.2";
    in.Port = port;
    in.CTRLM_Addr = unit;
    in.EquiType = 0;
    return in;
}

// Brand, model and remarks are left unset, and AddGroup still accepts the group: demanding filled
// fields is the job of checkGroupComplete, not of the store.
GroupInput Group(const std::string& id)
{
    GroupInput in;
    in.TS_ID = "1";
    in.TS_Name = "甲";
    in.BatGroupID = id;
    in.BatGroupName = "G";
    in.BatCount = "24";
    in.BatCap = "300";
    return in;
}

struct StationValueCase {
    const char* label;
    bool serial;
    std::string unit, port;
    const char* refusal;  // nullptr: accepted
};
void PrintTo(const StationValueCase& c, std::ostream* os) { *os << c.label; }

class StationValues : public LimitsTest, public ::testing::WithParamInterface<StationValueCase> {};

// The same values go through adding a new station and modifying an existing one, so both paths
// must apply the same limits. A refusal therefore shows the message twice and leaves the files as
// they were after station 1.
TEST_P(StationValues, AddAndModifyRefuseWhatARequestCannotCarry)
{
    const auto& c = GetParam();
    ASSERT_EQ(store.AddStation(Station("1", "甲", true, "1", "4002")), OpResult::Done);
    const std::string before = allData();

    const OpResult added = store.AddStation(Station("2", "乙", c.serial, c.unit, c.port));
    const OpResult modified = store.ModifyStation(Station("1", "甲", c.serial, c.unit, c.port));
    if (c.refusal) {
        EXPECT_EQ(added, OpResult::Refused);
        EXPECT_EQ(modified, OpResult::Refused);
        EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{c.refusal, c.refusal}));
        for (const auto& box : dialogs.shown) {
            EXPECT_EQ(box.caption, "提示");
            EXPECT_EQ(box.icon, DlgIcon::Information);
        }
        EXPECT_EQ(allData(), before);
    } else {
        EXPECT_EQ(added, OpResult::Done);
        EXPECT_EQ(modified, OpResult::Done);
        EXPECT_TRUE(dialogs.shown.empty()) << ::testing::PrintToString(dialogs.texts());
        EXPECT_EQ(store.ListStations().size(), 2u);
    }
}

// Units run from 0 to 15, and ports of a network station from 1 to 65535; the cases sit on both
// sides of each limit. Out-of-range values are well-formed integers, so they are refused with an
// information box instead of failing with a parse error. With unit 16 and port 0 both wrong, the
// unit is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationValues,
    ::testing::Values(StationValueCase{"Unit0", true, "0", "4002", nullptr},
                      StationValueCase{"Unit15", false, "15", "4002", nullptr},
                      StationValueCase{"Unit16", true, "16", "4002", kUnitAddrRange},
                      StationValueCase{"UnitNegative", false, "-1", "4002", kUnitAddrRange},
                      StationValueCase{"Port1", false, "1", "1", nullptr},
                      StationValueCase{"Port65535", false, "1", "65535", nullptr},
                      StationValueCase{"Port0", false, "1", "0", kPortRange},
                      StationValueCase{"Port65536", false, "1", "65536", kPortRange},
                      StationValueCase{"PortNegative", false, "1", "-4002", kPortRange},
                      // A serial station never uses its port: whatever its disabled box holds is kept.
                      StationValueCase{"SerialKeepsAnyPort", true, "1", "0", nullptr},
                      StationValueCase{"UnitBeforePort", false, "16", "0", kUnitAddrRange}),
    [](const auto& info) { return std::string(info.param.label); });

struct GroupIdCase {
    std::string id;
    bool accepted;
};
class GroupIds : public LimitsTest, public ::testing::WithParamInterface<GroupIdCase> {};

// The number has to fit one hexadecimal digit, 0 to 15. Station 1 is added first so that a refusal
// can come from nothing but the group number.
TEST_P(GroupIds, AddGroupTakesOnlyAHexDigit)
{
    ASSERT_EQ(store.AddStation(Station("1", "甲", true, "1", "4002")), OpResult::Done);
    const std::string before = allData();
    const OpResult r = store.AddGroup(Group(GetParam().id));
    if (GetParam().accepted) {
        EXPECT_EQ(r, OpResult::Done);
        EXPECT_TRUE(dialogs.shown.empty()) << ::testing::PrintToString(dialogs.texts());
        EXPECT_EQ(store.listAllGroups().size(), 1u);
    } else {
        EXPECT_EQ(r, OpResult::Refused);
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kGroupIdRange});
        EXPECT_EQ(allData(), before);
    }
}

// " 16 " is trimmed and parsed before the range check refuses it. 2147483647 is the largest 32-bit
// signed value, so it still parses and meets the range check, not the parse error.
INSTANTIATE_TEST_SUITE_P(Cases, GroupIds,
                         ::testing::Values(GroupIdCase{"0", true}, GroupIdCase{"15", true}, GroupIdCase{" 16 ", false},
                                           GroupIdCase{"-1", false}, GroupIdCase{"2147483647", false}));

}  // namespace

namespace {

struct UserTypeCase {
    std::int32_t type;
    bool admin;
};
class UserTypes : public ::testing::TestWithParam<UserTypeCase> {};

// Rights are given for one exact value, and any other stored number counts as an operator. The
// same rule must hold for the check itself, the shown text, both test buttons and the user list.
TEST_P(UserTypes, OnlyTheAdministratorsValueGivesItsRights)
{
    TUserRecord u;
    u.UserName = "u";
    u.UserType = GetParam().type;
    const std::string shown = GetParam().admin ? "管理员" : "操作员";
    EXPECT_EQ(isAdministrator(u), GetParam().admin);
    EXPECT_EQ(userTypeText(u.UserType), shown);
    EXPECT_EQ(testButtonsFor(u).btnRstMonitor, GetParam().admin);
    EXPECT_EQ(testButtonsFor(u).btnCapMonitor, GetParam().admin);
    // A second user who is an administrator makes the list length telling: an administrator sees
    // both rows, an operator one. The tested user comes first either way, so rows[0] is valid in
    // both cases.
    TUserRecord other;
    other.UserName = "other";
    other.UserType = kAdministrator;
    const auto rows = userRows({u, other}, u);
    // An operator sees only himself.
    ASSERT_EQ(rows.size(), GetParam().admin ? 2u : 1u);
    EXPECT_EQ(rows[0].name, "u");
    EXPECT_EQ(rows[0].type, shown);
}

// 256 + 1 has 1 in its lowest byte, so code that looked at that byte alone would grant rights
// here. 2 and -1 rule out a plain "not zero" test.
INSTANTIATE_TEST_SUITE_P(Cases, UserTypes,
                         ::testing::Values(UserTypeCase{1, true}, UserTypeCase{0, false}, UserTypeCase{2, false},
                                           UserTypeCase{-1, false}, UserTypeCase{256 + 1, false}));

struct BlankUserCase {
    const char* label;
    std::string name, password, confirmation;
    UserOpResult result;
    const char* message;
};
void PrintTo(const BlankUserCase& c, std::ostream* os) { *os << c.label; }

class BlankUsers : public LimitsTest, public ::testing::WithParamInterface<BlankUserCase> {};

// An empty field and one that becomes empty when trimmed give different results: "" is Incomplete,
// while blanks or a tab are BlankName or BlankPassword. In either case one box is shown and no
// user is stored.
TEST_P(BlankUsers, AddUserRefusesWhatIsEmptyOnceTrimmed)
{
    const auto& c = GetParam();
    users.openUserFile();
    EXPECT_EQ(users.AddUser(c.name, c.password, c.confirmation, "管理员"), c.result);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(users.ListUsers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankUsers,
    ::testing::Values(BlankUserCase{"BlankName", "   ", "pw", "pw", UserOpResult::BlankName, "用户名不能为空。"},
                      BlankUserCase{"TabName", "\t", "pw", "pw", UserOpResult::BlankName, "用户名不能为空。"},
                      BlankUserCase{"BlankPassword", "a", "  ", "  ", UserOpResult::BlankPassword, "密码不能为空。"},
                      BlankUserCase{"EmptyStillIncomplete", "", "pw", "pw", UserOpResult::Incomplete,
                                    "请把用户的添加信息填写完整。"}),
    [](const auto& info) { return std::string(info.param.label); });

// The old password is given correctly, so the refusal is due to the new one. New password and
// confirmation are equal too, which rules out a mismatch.
TEST_F(LimitsTest, ChangePasswordRefusesABlankNewPasswordAndKeepsTheOld)
{
    users.openUserFile();
    ASSERT_EQ(users.AddUser("a", "old", "old", "操作员"), UserOpResult::Done);
    const std::string before = allData();
    EXPECT_EQ(users.ChangePassword("a", "old", "   ", "   "), UserOpResult::BlankPassword);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"密码不能为空。"});
    EXPECT_EQ(allData(), before);
}

}  // namespace

namespace {

struct CutCase {
    const char* label;
    std::string typed;
    std::size_t capacity;
    std::string stored;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

// Capacities are counted in bytes of code page 936, where a Han character takes two and an ASCII
// character one.
class FieldCuts : public ::testing::TestWithParam<CutCase> {};

// The text is trimmed, cut to the capacity and trimmed again, because the cut itself can expose a
// blank at the end. gbkLength measures the result in the bytes it will occupy in the file.
TEST_P(FieldCuts, NeverEndInABlank)
{
    const std::string stored = fieldText(GetParam().typed, GetParam().capacity);
    EXPECT_EQ(stored, GetParam().stored);
    EXPECT_LE(gbkLength(stored), GetParam().capacity);
}

const std::string k14Han = "一二三四五六七八九十甲乙丙丁";  // 28 bytes in code page 936

// 29 letters and " b" make 31 bytes; the cut at 30 leaves a final blank, and trimming gives 29.
// The fourteen Han characters with " 戊" also make 31: byte 30 would be half of 戊, so that
// character is dropped whole and the blank before it goes too, leaving 28. With "戊己" there are 32
// bytes, and the cut falls between the two characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldCuts,
    ::testing::Values(CutCase{"BlankAtTheCut", std::string(29, 'a') + " b", 30, std::string(29, 'a')},
                      CutCase{"BlanksBeforeTheCut", std::string(27, 'a') + "   bc", 30, std::string(27, 'a')},
                      CutCase{"HanThenBlankThenHan", k14Han + " 戊", 30, k14Han},
                      CutCase{"CutInsideAHan", k14Han + "戊己", 30, k14Han + "戊"},
                      CutCase{"ShortNameOnlyTrimmed", "  一号站 ", 30, "一号站"},
                      CutCase{"UserName", "abcdefghi jk", 10, "abcdefghi"}),
    [](const auto& info) { return std::string(info.param.label); });

// The typed name, the stored name and the name searched for must all pass through the same cut. If
// one of them did not, a station could be saved under a name that no lookup finds.
TEST_F(LimitsTest, ACutStationNameIsOneTextForFileTreeAndUniqueness)
{
    const std::string longName = std::string(29, 'a') + " b";
    ASSERT_EQ(store.AddStation(Station("1", longName, true, "1", "4002")), OpResult::Done);
    EXPECT_EQ(store.ListStations().at(0).TS_Name, std::string(29, 'a'));
    // Another name with the same first 30 bytes is the same station name.
    EXPECT_EQ(store.AddStation(Station("2", std::string(29, 'a') + " c", true, "1", "4002")), OpResult::Refused);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"站点名称已存在，请重新输入站点名称!"});
    // The lookup cuts its argument as well, so the full typed name and the 29 stored letters both
    // lead to station 1.
    EXPECT_EQ(store.FindStationId(longName), 1);
    EXPECT_EQ(store.FindStationId(std::string(29, 'a')), 1);
}

// Here the stored side carries the blank, so trimming the input alone is not enough: "West " from
// the file has to equal "West" in the uniqueness check, the lookup and the deletion.
TEST_F(LimitsTest, AStoredNameEndingInABlankIsFoundByItsTrimmedText)
{
    // Files written elsewhere may hold a name with a blank at its end.
    bmtest::writeFileBytes(root / "Data/TSFileData.dat", fx::stationBytes({7, "West ", "COM2", 4002, 9600, 1, 0}));
    bmtest::writeFileBytes(root / "Data/BatteryGroupFileData.dat",
                           fx::groupBytes({7, "West ", "COM2", 4002, 9600, 1, 0}, fx::Group{}));
    EXPECT_EQ(stationNameText(store.ListStations().at(0).TS_Name), "West");
    EXPECT_EQ(store.FindStationId("West"), 7);
    // Number 8 is free, so the refusal comes from the name.
    EXPECT_EQ(store.AddStation(Station("8", "West", true, "1", "4002")), OpResult::Refused);
    EXPECT_EQ(store.DeleteStation("West"), OpResult::Done);
    EXPECT_TRUE(store.ListStations().empty());
    EXPECT_TRUE(store.listAllGroups().empty());
}

// The user name field holds 10 bytes. "abcdefghi jk" is cut to "abcdefghi " and trimmed to nine
// letters; "abcdefghi xy" ends up the same and is therefore taken. Login works with the stored
// form.
TEST_F(LimitsTest, ACutUserNameLogsInAsStored)
{
    users.openUserFile();
    ASSERT_EQ(users.AddUser("abcdefghi jk", "pw", "pw", "操作员"), UserOpResult::Done);
    EXPECT_EQ(users.ListUsers().at(0).UserName, "abcdefghi");
    EXPECT_EQ(users.AddUser("abcdefghi xy", "pw", "pw", "操作员"), UserOpResult::NameTaken);
    dialogs.shown.clear();
    EXPECT_EQ(users.Login("abcdefghi", "pw"), LoginResult::LoggedIn);
}

}  // namespace

namespace {

struct FloatTextCase {
    double value;
    const char* text;
};
class FloatTexts : public ::testing::TestWithParam<FloatTextCase> {};

// The comparison runs in both directions, and parsing must return exactly the same double, not one
// close to it. Otherwise opening and saving a group unchanged could alter its capacity.
TEST_P(FloatTexts, AsTheCapacityFieldShowsThem)
{
    EXPECT_EQ(floatToText(GetParam().value), GetParam().text);
    EXPECT_EQ(textToFloat(GetParam().text), GetParam().value);
}

// The cases mark where the notation changes: 0.0001 is written out and 1e-5 becomes "1E-5";
// 123456789012345 with its 15 digits is written out and 1e15, which would need 16, becomes "1E15".
// Exponents carry no plus sign and no leading zeros.
INSTANTIATE_TEST_SUITE_P(Cases, FloatTexts,
                         ::testing::Values(FloatTextCase{300, "300"}, FloatTextCase{0, "0"}, FloatTextCase{2.5, "2.5"},
                                           FloatTextCase{0.0001, "0.0001"}, FloatTextCase{1e-5, "1E-5"},
                                           FloatTextCase{1.5e-7, "1.5E-7"}, FloatTextCase{1e20, "1E20"},
                                           FloatTextCase{-2.5e100, "-2.5E100"}, FloatTextCase{1e-300, "1E-300"},
                                           FloatTextCase{123456789012345, "123456789012345"},
                                           FloatTextCase{1e15, "1E15"}));

}  // namespace
