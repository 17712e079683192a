// Station, group and title operations against real files in a temporary program root.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "platform/Gbk.h"
#include "registry/Conversions.h"
#include "registry/RecordStore.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// RecordStore is built without a path, so it finds its files through the temporary program root
// that TempRoot sets up. Members are built in declaration order and destroyed in reverse, so root
// and dialogs are there before the store and outlive it. Tests that start from planted files call
// writeFileBytes on the paths below; the others call openEditorFiles first to get empty files.
class RecordStoreTest : public ::testing::Test {
protected:
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    RecordStore store;

    std::filesystem::path stationPath() const { return root / "Data/TSFileData.dat"; }
    std::filesystem::path groupPath() const { return root / "Data/BatteryGroupFileData.dat"; }
    std::filesystem::path titlePath() const { return root / "Data/TotalInfoFileData.dat"; }

    // Checks a single recorded box and then clears the recorder, so a later check in the same test
    // counts new boxes alone. The size check is an ASSERT because the lines after it index
    // shown[0]; when it fails it leaves this helper, not the calling test, and the clearing is
    // skipped.
    void expectOneBox(const std::string& caption, const std::string& text, DlgIcon icon)
    {
        ASSERT_EQ(dialogs.shown.size(), 1u) << ::testing::PrintToString(dialogs.texts());
        EXPECT_EQ(dialogs.shown[0].caption, caption);
        EXPECT_EQ(dialogs.shown[0].text, text);
        EXPECT_EQ(dialogs.shown[0].icon, icon);
        dialogs.shown.clear();
    }
    void expectNoBox() { EXPECT_TRUE(dialogs.shown.empty()) << ::testing::PrintToString(dialogs.texts()); }
};

// The address and port of a network link are filled in here too, as the dialog may hold them. A
// serial station stores its COM name in the address slot, yet the port text is still parsed and
// stored, which is why expected records show 4002.
StationInput Serial(const std::string& id, const std::string& name, const std::string& com = "COM3")
{
    StationInput in;
    in.TS_ID = id;
    in.TS_Name = name;
    in.serial = true;
    in.COM = com;
    in.BPS = "9600";
    in.IP = "192.168.1.100";
    in.Port = "4002";
    in.CTRLM_Addr = "1";
    in.EquiType = 0;
    return in;
}

// Keeps the baud rate 9600 from Serial. The store writes it for a network station as well, so the
// expected bytes contain it next to the IP address.
StationInput Udp(const std::string& id, const std::string& name, const std::string& ip = "127.0.0.2")
{
    StationInput in = Serial(id, name);
    in.serial = false;
    in.IP = ip;
    in.Port = "4001";
    in.EquiType = 10;
    return in;
}

// The tie bar, temperature and RCapCount inputs stay at their defaults, which the store writes as
// 0; ModifyGroup_KeepsJunkBytesOfTheRecord relies on that. GoUseDate is a whole day number, so
// nothing is cut from it.
GroupInput Group(const std::string& tsId, const std::string& tsName, const std::string& id)
{
    GroupInput in;
    in.TS_ID = tsId;
    in.TS_Name = tsName;
    in.BatGroupID = id;
    in.BatGroupName = "G" + id;
    in.Brand = "Maker";
    in.Model = "M1";
    in.BatCount = "24";
    in.BatCap = "300";
    in.GoUseDate = 41208;
    in.RemarkLines = {"无"};
    return in;
}

// Reduces groups to (station number, group number), the pair that identifies and orders them, so
// one comparison checks both content and order.
std::vector<std::pair<int, int>> keys(const std::vector<TBatGroupRecord>& groups)
{
    std::vector<std::pair<int, int>> k;
    for (const auto& g : groups) k.emplace_back(g.TS_ID, g.BatGroupID);
    return k;
}

}  // namespace

// The blanks around the number and the name must be gone from the file. The false passed to
// stationBytes goes with records the store wrote itself; records planted by a test use the
// default, so that leftover bytes can be followed through a rewrite.
TEST_F(RecordStoreTest, AddStation_AppendsTheRecordByteForByte)
{
    store.openEditorFiles();
    EXPECT_EQ(store.AddStation(Serial(" 1 ", "  一号站 ")), OpResult::Done);
    EXPECT_EQ(store.AddStation(Udp("2", "UDP站")), OpResult::Done);
    expectNoBox();
    const auto expected = fx::stationBytes({1, fx::kYiHaoZhanGbk, "COM3", 4002, 9600, 1, 0}, false) +
                          fx::stationBytes({2, "UDP" + toGbk("站"), "127.0.0.2", 4001, 9600, 1, 10}, false);
    EXPECT_EQ(readFileBytes(stationPath()), expected);
}

struct ClashCase {
    const char* label;
    std::string id, name;
    const char* message;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.label; }

class StationClash : public RecordStoreTest, public ::testing::WithParamInterface<ClashCase> {};

// Stations 1 and 2 are in place before the clashing one is tried. The byte comparison with the
// earlier snapshot would also catch a record that was appended and then reported as refused.
TEST_P(StationClash, AddStation_RefusesAndWritesNothing)
{
    store.openEditorFiles();
    ASSERT_EQ(store.AddStation(Serial("1", "甲站")), OpResult::Done);
    ASSERT_EQ(store.AddStation(Serial("2", "乙站")), OpResult::Done);
    const auto before = readFileBytes(stationPath());
    EXPECT_EQ(store.AddStation(Serial(GetParam().id, GetParam().name)), OpResult::Refused);
    expectOneBox("提示", GetParam().message, DlgIcon::Information);
    EXPECT_EQ(readFileBytes(stationPath()), before);
}

// The scan goes record by record and compares the number before the name within a record. Input
// 2/甲站 meets record 1 first: 2 is not 1, but the names match, so the name message wins although
// record 2 has the same number. " 乙站 " clashes because names are compared trimmed. The lambda
// turns labels into test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationClash,
    ::testing::Values(ClashCase{"SameNumber", "1", "新站", "站点编号已存在，请重新输入站点编号!"},
                      ClashCase{"SameName", "3", " 乙站 ", "站点名称已存在，请重新输入站点名称!"},
                      // record 1 clashes by name before record 2 clashes by number
                      ClashCase{"FirstRecordDecides", "2", "甲站", "站点名称已存在，请重新输入站点名称!"},
                      ClashCase{"NumberBeforeNameInOneRecord", "1", "甲站", "站点编号已存在，请重新输入站点编号!"}),
    [](const auto& info) { return std::string(info.param.label); });

// Fifteen Han characters at two bytes each fill the 30-byte field. The sixteenth makes 32 bytes
// and is cut away before the comparison, so both inputs end up as the same text. Comparing the
// typed text instead would let two stations with equal stored names into the file.
TEST_F(RecordStoreTest, AddStation_NameLongerThanTheFieldClashesWithItsStoredForm)
{
    store.openEditorFiles();
    const std::string longName = "一二三四五六七八九十一二三四五";  // exactly 30 bytes
    ASSERT_EQ(store.AddStation(Serial("1", longName)), OpResult::Done);
    EXPECT_EQ(store.AddStation(Serial("2", longName + "六")), OpResult::Refused);
    expectOneBox("提示", "站点名称已存在，请重新输入站点名称!", DlgIcon::Information);
}

// The number is trimmed before it is parsed, hence the empty quotes in the message. Parsing comes
// before writing, so the file created by openEditorFiles still has no bytes.
TEST_F(RecordStoreTest, AddStation_BlankNumberFailsWithItsPrefix)
{
    store.openEditorFiles();
    EXPECT_EQ(store.AddStation(Serial(" ", "甲站")), OpResult::Failed);
    expectOneBox("错误提示", "添加站点信息异常。异常信息：'' is not a valid integer value", DlgIcon::Error);
    EXPECT_EQ(readFileBytes(stationPath()), "");
}

// The port is parsed whatever the link kind, because it is stored for serial stations too. The
// range check is a different matter: a serial station may hold port 0, as the StationValues cases
// show.
TEST_F(RecordStoreTest, AddStation_BadPortFailsEvenOnASerialLink)
{
    store.openEditorFiles();
    StationInput in = Serial("1", "甲站");
    in.Port = "40x2";
    EXPECT_EQ(store.AddStation(in), OpResult::Failed);
    expectOneBox("错误提示", "添加站点信息异常。异常信息：'40x2' is not a valid integer value", DlgIcon::Error);
}

TEST_F(RecordStoreTest, AddStation_UnreadableFileFailsWithItsPrefix)
{
    // Opening a directory as a file fails, which gives a real I/O error without touching
    // permissions.
    std::filesystem::create_directories(stationPath());  // a folder where the file should be
    EXPECT_EQ(store.AddStation(Serial("1", "甲站")), OpResult::Failed);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // rfind with position 0 can match nowhere but at the start, so this is a "starts with" test.
    // The cause that follows is checked just for the file name, since its wording may come from
    // the system.
    EXPECT_EQ(dialogs.shown[0].text.rfind("添加站点信息异常。异常信息：", 0), 0u) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("TSFileData.dat"), std::string::npos);
}

// A group record begins with a copy of its station's fields, so changing a station means rewriting
// the station file and the matching copies in the group file. Station 1 has two groups with a
// group of station 2 between them, which shows that the rewrite goes on past the first match and
// leaves foreign records alone.
TEST_F(RecordStoreTest, ModifyStation_RewritesStationAndEveryGroupCopyKeepingOtherBytes)
{
    const fx::Station one{1, fx::kYiHaoZhanGbk, "COM5", 4002, 19200, 1, 0};
    const fx::Station two{2, "two", "10.0.0.2", 4002, 19200, 2, 0};
    const fx::Group g1{1, fx::kDianChiZuGbk, 24, 0, 0, 0, 100, "b", "m", 41208, "r"};
    const fx::Group g2{2, "g2", 12, 0, 0, 0, 50, "b", "m", 41208, "r"};
    writeFileBytes(stationPath(), fx::stationBytes(one) + fx::stationBytes(two));
    writeFileBytes(groupPath(), fx::groupBytes(one, g1) + fx::groupBytes(two, g1) + fx::groupBytes(one, g2));

    StationInput in = Udp("1", "一号站");  // its own name is accepted
    in.IP = "127.0.0.9";
    in.Port = "4001";
    in.BPS = "4800";
    in.CTRLM_Addr = "3";
    in.EquiType = 5;
    EXPECT_EQ(store.ModifyStation(in), OpResult::Done);
    expectNoBox();

    const fx::Station changed{1, fx::kYiHaoZhanGbk, "127.0.0.9", 4001, 4800, 3, 5};
    auto expectedStations = fx::stationBytes(one);
    // Laying the new fields over the old bytes, instead of building a fresh record, keeps the
    // bytes no field uses. The store has to do the same for the comparison to hold.
    fx::putStation(expectedStations, changed);
    EXPECT_EQ(readFileBytes(stationPath()), expectedStations + fx::stationBytes(two));
    auto a = fx::groupBytes(one, g1), c = fx::groupBytes(one, g2);
    fx::putStation(a, changed);
    fx::putStation(c, changed);
    // The order stays (1,1), (2,1), (1,2): changing a station does not sort the group file.
    EXPECT_EQ(readFileBytes(groupPath()), a + fx::groupBytes(two, g1) + c);
}

// A station may keep its own name, as the previous test shows, but not take another's. COM9
// differs from the stored COM3, so even a write of the link alone would show up in the byte
// comparison.
TEST_F(RecordStoreTest, ModifyStation_NameOfAnotherStationIsRefused)
{
    store.openEditorFiles();
    ASSERT_EQ(store.AddStation(Serial("1", "甲站")), OpResult::Done);
    ASSERT_EQ(store.AddStation(Serial("2", "乙站")), OpResult::Done);
    const auto before = readFileBytes(stationPath());
    EXPECT_EQ(store.ModifyStation(Serial("1", "乙站", "COM9")), OpResult::Refused);
    expectOneBox("提示", "站点名称已存在，请重新输入站点名称!", DlgIcon::Information);
    EXPECT_EQ(readFileBytes(stationPath()), before);
}

// Stations are deleted by name, and their groups go with them by station. Removing the last record
// leaves an empty file, not a missing one.
TEST_F(RecordStoreTest, DeleteStation_RemovesItAndItsGroupsKeepingOthersByteForByte)
{
    const fx::Station one{1, "one", "COM1", 4002, 19200, 1, 0}, two{2, "two", "COM2", 4002, 19200, 1, 0};
    const fx::Group g{1, "g", 24, 0, 0, 0, 100, "b", "m", 41208, "r"};
    writeFileBytes(stationPath(), fx::stationBytes(one) + fx::stationBytes(two));
    writeFileBytes(groupPath(), fx::groupBytes(one, g) + fx::groupBytes(two, g));
    EXPECT_EQ(store.DeleteStation("one"), OpResult::Done);
    EXPECT_EQ(readFileBytes(stationPath()), fx::stationBytes(two));
    EXPECT_EQ(readFileBytes(groupPath()), fx::groupBytes(two, g));
    EXPECT_EQ(store.DeleteStation("two"), OpResult::Done);
    EXPECT_EQ(readFileBytes(stationPath()), "");
    EXPECT_EQ(readFileBytes(groupPath()), "");
    expectNoBox();
    // The rewrite went through a temporary file renamed over the old one: nothing is left beside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "Data"), {}), 2);
}

// The two identical groups of station 2 must both survive: a deletion neither merges duplicates
// nor drops records of other stations.
TEST_F(RecordStoreTest, DeleteStation_WithoutGroupsKeepsTheGroupFile)
{
    const fx::Station one{1, "one", "COM1", 4002, 19200, 1, 0}, two{2, "two", "COM2", 4002, 19200, 1, 0};
    const fx::Group g{1, "g", 24, 0, 0, 0, 100, "b", "m", 41208, "r"};
    writeFileBytes(stationPath(), fx::stationBytes(one) + fx::stationBytes(two));
    writeFileBytes(groupPath(), fx::groupBytes(two, g) + fx::groupBytes(two, g));
    EXPECT_EQ(store.DeleteStation("one"), OpResult::Done);
    EXPECT_EQ(readFileBytes(groupPath()), fx::groupBytes(two, g) + fx::groupBytes(two, g));
}

// The station file is readable, so the failure comes from the group file, whose path is a
// directory.
TEST_F(RecordStoreTest, DeleteStation_FailureKeepsTheOldContentAndShowsThePrefix)
{
    writeFileBytes(stationPath(), fx::stationBytes({1, "one", "COM1", 4002, 19200, 1, 0}));
    std::filesystem::create_directories(groupPath());
    EXPECT_EQ(store.DeleteStation("one"), OpResult::Failed);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The prefix ends in an ASCII colon here and in the sort message, while the add and modify
    // messages use the full-width one. The two look alike but differ in bytes, so a copied prefix
    // would not match.
    EXPECT_EQ(dialogs.shown[0].text.rfind("删除站点异常。异常信息:", 0), 0u) << dialogs.shown[0].text;
    EXPECT_EQ(dialogs.shown[0].caption, "错误提示");
}

// AddGroup needs an existing station, so one of each link kind is added first. The numbers 3 and
// 10 are chosen well for order checks: as text "10" sorts before "3", as numbers after it. A
// failed ASSERT in SetUp makes GoogleTest skip the test body.
class GroupTest : public RecordStoreTest {
protected:
    void SetUp() override
    {
        store.openEditorFiles();
        ASSERT_EQ(store.AddStation(Serial("3", "三号站", "COM3")), OpResult::Done);
        ASSERT_EQ(store.AddStation(Udp("10", "十号站")), OpResult::Done);
    }
};

// The input carries no link settings, so the address, port, baud rate, unit and type in the
// expected record can come from nowhere but the stored station 10.
TEST_F(GroupTest, AddGroup_CopiesTheStationAndWritesEveryField)
{
    GroupInput in = Group("10", "十号站", " 1 ");
    in.BatGroupName = " 1#电池组 ";
    in.BatTemperatureCount = "24";
    in.TieBarRSTCount = "23";
    in.RCapCount = "2";
    in.BatCap = "1234.5";
    // The time of day is the fraction: 14.5/24 is about 0.604. The stored date is 41208, the whole
    // day.
    in.GoUseDate = 41208 + 14.5 / 24;  // picked at 14:30
    // The lines are joined with CRLF, and the blanks at both ends and the empty last line
    // disappear, leaving "first\r\nsecond".
    in.RemarkLines = {"  first", "second  ", ""};
    EXPECT_EQ(store.AddGroup(in), OpResult::Done);
    expectNoBox();
    const fx::Station station{10, toGbk("十号站"), "127.0.0.2", 4001, 9600, 1, 10};
    const fx::Group group{1, fx::kDianChiZuGbk, 24, 23, 24, 2, 1234.5, "Maker", "M1", 41208, "first\r\nsecond"};
    EXPECT_EQ(readFileBytes(groupPath()), fx::groupBytes(station, group, false));
}

TEST_F(GroupTest, AddGroup_KeepsTheFileSortedNumerically)
{
    // The first element names std::tuple to give the list its type; the bare braces after it
    // convert to that type. The groups arrive as (10,2), (3,2), (10,1), (3,1), so neither arrival
    // order nor text order would pass.
    for (auto [ts, name, id] : {std::tuple{"10", "十号站", "2"}, {"3", "三号站", "2"}, {"10", "十号站", "1"}, {"3", "三号站", "1"}})
        ASSERT_EQ(store.AddGroup(Group(ts, name, id)), OpResult::Done);
    EXPECT_EQ(keys(store.listAllGroups()), (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {10, 1}, {10, 2}}));
    EXPECT_EQ(keys(store.ListGroups(10)), (std::vector<std::pair<int, int>>{{10, 1}, {10, 2}}));
}

// A group number must be unique within its station, not across the file: (3,1) and (10,1) may
// stand together, while a second (3,1) is refused.
TEST_F(GroupTest, AddGroup_SameNumberInOneStationIsRefusedInTwoStationsAllowed)
{
    ASSERT_EQ(store.AddGroup(Group("3", "三号站", "1")), OpResult::Done);
    EXPECT_EQ(store.AddGroup(Group("10", "十号站", "1")), OpResult::Done);
    const auto before = readFileBytes(groupPath());
    EXPECT_EQ(store.AddGroup(Group("3", "三号站", "1")), OpResult::Refused);
    expectOneBox("提示", "该站点中此编号电池组已存在，请重新输入电池组编号!", DlgIcon::Information);
    EXPECT_EQ(readFileBytes(groupPath()), before);
}

struct BadGroupCase {
    const char* label;
    // A pointer to member lets each case name the input field it spoils, so one test body serves
    // them all.
    std::string GroupInput::*field;
    std::string text;
    std::string cause;
};
void PrintTo(const BadGroupCase& c, std::ostream* os) { *os << c.label; }

class BadGroupField : public GroupTest, public ::testing::WithParamInterface<BadGroupCase> {};

// Starts from an input that would be accepted and replaces a single field, so the reported cause
// belongs to that field.
TEST_P(BadGroupField, AddGroup_FailsWithItsPrefixAndWritesNothing)
{
    GroupInput in = Group("3", "三号站", "1");
    in.*GetParam().field = GetParam().text;
    EXPECT_EQ(store.AddGroup(in), OpResult::Failed);
    expectOneBox("错误提示", "添加蓄电池组异常。异常信息：" + GetParam().cause, DlgIcon::Error);
    EXPECT_EQ(readFileBytes(groupPath()), "");
}

// "3OO" holds two letters O, not zeros. Station "4" is a valid number and passes parsing, but the
// fixture holds just 3 and 10, so it fails at the lookup instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadGroupField,
    ::testing::Values(BadGroupCase{"CellCount", &GroupInput::BatCount, "12a", "'12a' is not a valid integer value"},
                      BadGroupCase{"TieBars", &GroupInput::TieBarRSTCount, "x", "'x' is not a valid integer value"},
                      BadGroupCase{"Capacity", &GroupInput::BatCap, "3OO", "'3OO' is not a valid floating point value"},
                      BadGroupCase{"GroupNumber", &GroupInput::BatGroupID, " ", "'' is not a valid integer value"},
                      BadGroupCase{"UnknownStation", &GroupInput::TS_ID, "4", "no station numbered 4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(GroupTest, ModifyGroup_RewritesOwnFieldsKeepsStationLinkAndSorts)
{
    ASSERT_EQ(store.AddGroup(Group("3", "三号站", "1")), OpResult::Done);
    ASSERT_EQ(store.AddGroup(Group("3", "三号站", "2")), OpResult::Done);
    // The station's link changes; the group copies follow...
    ASSERT_EQ(store.ModifyStation(Udp("3", "三号站", "127.0.0.7")), OpResult::Done);
    for (const auto& g : store.ListGroups(3)) EXPECT_EQ(g.TS_Addr, "127.0.0.7");
    // ...but modifying a group never touches its copy's link settings.
    auto before = *store.GetGroup(3, 2);
    GroupInput in = Group("3", "三号站", "2");
    in.BatGroupName = "renamed";
    in.BatCount = "48";
    in.Brand = "B2";
    EXPECT_EQ(store.ModifyGroup(in), OpResult::Done);
    expectNoBox();
    const auto after = *store.GetGroup(3, 2);
    EXPECT_EQ(after.BatGroupName, "renamed");
    EXPECT_EQ(after.BatCount, 48);
    EXPECT_EQ(after.Brand, "B2");
    EXPECT_EQ(after.TS_Addr, before.TS_Addr);
    EXPECT_EQ(after.Port, before.Port);
    EXPECT_EQ(after.EquiType, before.EquiType);
    EXPECT_EQ(keys(store.listAllGroups()), (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}}));
}

// The planted record replaces whatever the file held, and its station part matches station 3 from
// SetUp. The modification must patch the record in place, since building it anew would lose the
// unused bytes.
TEST_F(GroupTest, ModifyGroup_KeepsJunkBytesOfTheRecord)
{
    const fx::Station st{3, toGbk("三号站"), "COM3", 4002, 9600, 1, 0};
    const fx::Group g{1, "old name", 24, 0, 0, 0, 300, "Maker", "M1", 41208, toGbk("无")};
    writeFileBytes(groupPath(), fx::groupBytes(st, g));
    GroupInput in = Group("3", "三号站", "1");
    in.BatGroupName = "new";
    EXPECT_EQ(store.ModifyGroup(in), OpResult::Done);
    auto expected = fx::groupBytes(st, g);
    // 76 is the start of the group name: 72 bytes of station copy, then four bytes of group
    // number.
    fx::putStr(expected, 76, "new");  // every other field was given as stored
    EXPECT_EQ(readFileBytes(groupPath()), expected);
}

// The bad field is one of several, and the others are valid. The unchanged bytes show that parsing
// finishes before anything is written.
TEST_F(GroupTest, ModifyGroup_BadCountWritesNothing)
{
    ASSERT_EQ(store.AddGroup(Group("3", "三号站", "1")), OpResult::Done);
    const auto before = readFileBytes(groupPath());
    GroupInput in = Group("3", "三号站", "1");
    in.RCapCount = "two";
    EXPECT_EQ(store.ModifyGroup(in), OpResult::Failed);
    expectOneBox("错误提示", "修改蓄电池组异常。异常信息：'two' is not a valid integer value", DlgIcon::Error);
    EXPECT_EQ(readFileBytes(groupPath()), before);
}

// The survivors each share half of the deleted key: (3,2) has its station and (10,1) its group
// number. Matching on one half would remove too much.
TEST_F(GroupTest, DeleteGroup_RemovesOnlyThatPair)
{
    for (auto [ts, name, id] : {std::tuple{"3", "三号站", "1"}, {"3", "三号站", "2"}, {"10", "十号站", "1"}})
        ASSERT_EQ(store.AddGroup(Group(ts, name, id)), OpResult::Done);
    EXPECT_EQ(store.DeleteGroup(3, 1), OpResult::Done);
    EXPECT_EQ(keys(store.listAllGroups()), (std::vector<std::pair<int, int>>{{3, 2}, {10, 1}}));
}

// The records are planted directly because AddGroup refuses a negative group number. Their keys
// are (10,1), (3,1), (3,-1), and sorting gives (3,-1), (3,1), (10,1). An unsigned comparison would
// put -1 after 1. Comparing bytes proves that each record moves with its unused bytes.
TEST_F(GroupTest, SortGroups_MovesRecordsWholeAndReportsAFailure)
{
    const fx::Station a{10, "a", "COM1", 4002, 19200, 1, 0}, b{3, "b", "COM1", 4002, 19200, 1, 0};
    const fx::Group g1{1, "g", 24, 0, 0, 0, 1, "", "", 0, ""}, g2{-1, "g", 24, 0, 0, 0, 1, "", "", 0, ""};
    const auto r1 = fx::groupBytes(a, g1), r2 = fx::groupBytes(b, g1), r3 = fx::groupBytes(b, g2);
    writeFileBytes(groupPath(), r1 + r2 + r3);
    EXPECT_TRUE(store.SortGroups());
    EXPECT_EQ(readFileBytes(groupPath()), r3 + r2 + r1);  // signed: group -1 first

    // The file has to go first, because a directory cannot be created where a regular file exists.
    std::filesystem::remove(groupPath());
    std::filesystem::create_directories(groupPath());
    EXPECT_FALSE(store.SortGroups());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.rfind("电池组文件排序异常。异常信息:", 0), 0u) << dialogs.shown[0].text;
}

// A station record takes 72 bytes, so the file starts with 76: one record and a four-byte rest.
// The new record is written at offset 72, over the rest. Appending at the physical end would give
// 148 bytes and put the record off the 72-byte grid, where later reads would misread it.
TEST_F(RecordStoreTest, PartialRecordAtTheEnd_IsNoRecord)
{
    const auto station = fx::stationBytes({1, "one", "COM1", 4002, 19200, 1, 0});
    writeFileBytes(stationPath(), station + "tail");
    EXPECT_EQ(store.ListStations().size(), 1u);
    EXPECT_EQ(store.AddStation(Serial("2", "two")), OpResult::Done);
    EXPECT_EQ(store.ListStations().size(), 2u);
    EXPECT_EQ(readFileBytes(stationPath()).size(), 144u);
}

// The name must match in full: "五号" is the beginning of "五号站" and still finds nothing. An unknown
// name or number gives an empty optional, not an error box.
TEST_F(RecordStoreTest, FindAndGet_TakeTheFirstMatch)
{
    store.openEditorFiles();
    ASSERT_EQ(store.AddStation(Udp("5", "五号站")), OpResult::Done);
    EXPECT_EQ(store.FindStationId("五号站"), 5);
    EXPECT_EQ(store.FindStationId("五号"), std::nullopt);
    ASSERT_TRUE(store.GetStation(5));
    EXPECT_EQ(store.GetStation(5)->TS_Addr, "127.0.0.2");
    EXPECT_FALSE(store.GetStation(6));
}

// An empty file is a normal state that reads as an empty title. The first write trims the text and
// creates the record.
TEST_F(RecordStoreTest, Title_EmptyFileReadsEmptyAndWriteCreatesRecordZero)
{
    store.openEditorFiles();
    EXPECT_EQ(store.ReadTitle(), "");
    EXPECT_TRUE(store.WriteTitle("  某供电局  "));
    EXPECT_EQ(readFileBytes(titlePath()), fx::titleBytes(toGbk("某供电局"), false));
    EXPECT_EQ(store.ReadTitle(), "某供电局");
}

// Reading and writing must pick the same record, otherwise a saved title would not be the one
// shown afterwards. The write replaces the last record in place: "first" stays, and the file keeps
// two records.
TEST_F(RecordStoreTest, Title_TheShownLastRecordIsTheOneWritten_OthersKeptAsTheyAre)
{
    writeFileBytes(titlePath(), fx::titleBytes("first") + fx::titleBytes("last"));
    EXPECT_EQ(store.ReadTitle(), "last");
    EXPECT_TRUE(store.WriteTitle("new"));
    EXPECT_EQ(store.ReadTitle(), "new");
    auto expected = fx::titleBytes("last");
    fx::putStr(expected, 0, "new");
    EXPECT_EQ(readFileBytes(titlePath()), fx::titleBytes("first") + expected);
}

// The user file is not among the three; UserStore has its own openUserFile for that.
TEST_F(RecordStoreTest, OpenEditorFiles_CreatesTheDataFolderAndThreeEmptyFiles)
{
    store.openEditorFiles();
    for (const auto& p : {stationPath(), groupPath(), titlePath()}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "Data/UserFileData.dat"));
}

// These checks look at whether fields are filled, not whether they are valid, and they need no
// files. The recorder is not passed to them; being alive is enough for it to catch their boxes.
TEST(CompletenessChecks, StationDialogNeedsTheFieldsOfItsLinkKind)
{
    bmtest::RecordingDialogs dialogs;
    StationInput in = Serial("1", "a");
    in.IP.clear();
    EXPECT_TRUE(checkStationComplete(in));
    in.COM.clear();
    EXPECT_FALSE(checkStationComplete(in));
    in = Udp("1", "a");
    in.COM.clear();
    in.BPS.clear();
    EXPECT_TRUE(checkStationComplete(in));
    // -1 stands for no equipment type chosen and counts as an empty field.
    in.EquiType = -1;
    EXPECT_FALSE(checkStationComplete(in));
    in = Serial(" ", "a");  // a blank counts as text here
    EXPECT_TRUE(checkStationComplete(in));
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"请把站点的添加信息填写完整。", "请把站点的添加信息填写完整。"}));
}

// The second argument selects the add or the modify wording. Empty remarks are allowed, an empty
// brand is not. With the third argument false the same input passes without a box, so two texts
// are recorded for five calls.
TEST(CompletenessChecks, GroupDialogNamesItsMode)
{
    bmtest::RecordingDialogs dialogs;
    GroupInput in = Group("1", "a", "1");
    EXPECT_TRUE(checkGroupComplete(in, true));
    in.RemarkLines.clear();
    EXPECT_TRUE(checkGroupComplete(in, true));
    in.Brand.clear();
    EXPECT_FALSE(checkGroupComplete(in, true));
    EXPECT_FALSE(checkGroupComplete(in, false));
    EXPECT_TRUE(checkGroupComplete(in, true, false));
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"请把蓄电池组添加信息填写完整!", "请把蓄电池组修改信息填写完整!"}));
}
