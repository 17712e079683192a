// battctl's registry commands end to end: the built program against a temporary root.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Fixtures.h"
#include "platform/Gbk.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "registry/UserStore.h"
#include "support/RecordingDialogs.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::readFileBytes;
using bmtest::runProgram;

namespace {

// Gives each test a temporary root of its own and runs battctl there as a separate process.
// Nothing is shared between two runs except the files under that root, so tests judge a command by
// its output, its exit code and the bytes in Data.
class BattctlRegistry : public ::testing::Test {
protected:
    // The second argument is fed to the program's standard input, which is where it reads
    // passwords from.
    bmtest::RunResult run(const std::vector<std::string>& args, const std::string& in = {})
    {
        return runProgram("battctl", args, in);
    }
    std::string Data(const std::string& file) const { return readFileBytes(root / ("Data/" + file)); }

    bmtest::TempRoot root;
};

}  // namespace

TEST_F(BattctlRegistry, SetsUpASiteThatTheWindowsRead)
{
    // The password is given twice, one per line, because user add asks for a confirmation.
    auto r = run({"user", "add", "admin", "--admin"}, "s3cret\ns3cret\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"station", "add", "--id", "1", "--name", "一号站", "--com", "COM3", "--baud", "9600", "--unit", "1", "--type", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"station", "add", "--id", "2", "--name", "二号站", "--ip", "127.0.0.2", "--port", "4001", "--unit", "2", "--type", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Group 2 is added before group 1 on purpose: the file and the listing below must both show
    // them in order of number, not in order of arrival.
    r = run({"group", "add", "--station", "1", "--id", "2", "--name", "2#", "--cells", "24", "--date", "2012-10-26"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "108", "--temps", "24",
             "--tiebars", "107", "--rcaps", "2", "--cap", "300.5", "--brand", "双登", "--model", "GFM-300", "--date",
             "2012-10-26", "--remark", "a\nb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"title", "set", " 某供电局 "});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Options left out are filled in: the serial station still gets port 4002, and the network
    // station gets 19200 baud. Names are stored as GBK although the command line and the listings
    // use UTF-8.
    EXPECT_EQ(Data("TSFileData.dat"),
              fx::stationBytes({1, fx::kYiHaoZhanGbk, "COM3", 4002, 9600, 1, 0}, false) +
                  fx::stationBytes({2, bm::toGbk("二号站"), "127.0.0.2", 4001, 19200, 2, 10}, false));
    const fx::Station copy{1, fx::kYiHaoZhanGbk, "COM3", 4002, 9600, 1, 0};
    // A group record carries a copy of its station's fields. 41208 is 2012-10-26 as a count of
    // days from 1899-12-30. The line break in the remark is stored as CR LF, and a group added
    // without a remark gets the word for none.
    EXPECT_EQ(Data("BatteryGroupFileData.dat"),
              fx::groupBytes(copy, {1, fx::kDianChiZuGbk, 108, 107, 24, 2, 300.5, bm::toGbk("双登"), "GFM-300", 41208, "a\r\nb"}, false) +
                  fx::groupBytes(copy, {2, "2#", 24, 0, 0, 0, 0, "", "", 41208, bm::toGbk("无")}, false));
    // The blanks around the title on the command line are trimmed before it is stored.
    EXPECT_EQ(Data("TotalInfoFileData.dat"), fx::titleBytes(bm::toGbk("某供电局"), false));

    EXPECT_EQ(run({"user", "list"}).out, "admin\t管理员\n");
    EXPECT_EQ(run({"station", "list"}).out, "1\t一号站\tCOM3\t4002\t9600\t1\t0\n2\t二号站\t127.0.0.2\t4001\t19200\t2\t10\n");
    EXPECT_EQ(run({"group", "list", "--station", "1"}).out,
              "1\t1\t一号站\t1#电池组\t108\t24\t107\t2\t300.5\t双登\tGFM-300\t2012-10-26\n"
              "1\t2\t一号站\t2#\t24\t0\t0\t0\t0\t\t\t2012-10-26\n");
    // A station without groups lists as nothing at all, with no heading or message.
    EXPECT_EQ(run({"group", "list", "--station", "2"}).out, "");
    EXPECT_EQ(run({"title", "show"}).out, "某供电局\n");

    // The administrator made this way logs in; the password is nowhere in clear.
    bmtest::RecordingDialogs dialogs;
    // This login runs in the test process, not through battctl, so the user file written by the
    // program must be readable by UserStore itself. CurUser is checked afterwards because a
    // successful login fills it in.
    EXPECT_EQ(bm::UserStore().Login("admin", "s3cret"), bm::LoginResult::LoggedIn);
    EXPECT_EQ(bm::CurUser.UserType, 1);
    EXPECT_EQ(Data("UserFileData.dat").find("s3cret"), std::string::npos);

    // Deleting a station takes its groups with it. Station 2 never had one, so the group file ends
    // up empty.
    r = run({"station", "delete", "一号站"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Data("BatteryGroupFileData.dat"), "");
    EXPECT_EQ(run({"station", "list"}).out, "2\t二号站\t127.0.0.2\t4001\t19200\t2\t10\n");
}

// One refused command. The label becomes part of the test's name, so it must be unique and made of
// letters and digits; err is the complete error output, including its final newline.
struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string err;
};
// GoogleTest finds this by overload and prints the label in failures, not a dump of the struct's
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// The Test base already comes in through BattctlRegistry, so only WithParamInterface is added;
// TestWithParam would bring in a second one.
class BattctlRefusal : public BattctlRegistry, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BattctlRefusal, PrintsTheMessageExits1AndWritesNothing)
{
    // One user, one station and one group are set up first so that the cases about names and
    // numbers already taken have something to collide with.
    ASSERT_EQ(run({"user", "add", "admin", "--admin"}, "pw\npw\n").exitCode, 0);
    ASSERT_EQ(run({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.2", "--unit", "1", "--type", "0"}).exitCode, 0);
    ASSERT_EQ(run({"group", "add", "--station", "1", "--id", "1", "--name", "g", "--cells", "24"}).exitCode, 0);
    // The contents of the four files are joined and compared again after the refusal, so a partial
    // write to any of them is noticed.
    const std::string before = Data("UserFileData.dat") + Data("TSFileData.dat") + Data("BatteryGroupFileData.dat") +
                               Data("TotalInfoFileData.dat");
    const auto r = run(GetParam().args, GetParam().input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Data("UserFileData.dat") + Data("TSFileData.dat") + Data("BatteryGroupFileData.dat") +
                  Data("TotalInfoFileData.dat"),
              before);
}

// Each case goes wrong in one respect against the site set up above. The limits are tried just
// outside: 16 for a unit or group that may be 0 to 15, and 0 and 65536 for a port that may be 1 to
// 65535. Empty input and two blank lines are separate cases because a missing password and a blank
// one get different messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, BattctlRefusal,
    ::testing::Values(
        RefusalCase{"UserExists", {"user", "add", "admin", "--operator"}, "x\nx\n", "用户名已存在,请重新输入用户名\n"},
        RefusalCase{"PasswordsDiffer", {"user", "add", "b", "--operator"}, "x\ny\n", "两次输入密码不一致，请重新输入密码!\n"},
        RefusalCase{"NoPassword", {"user", "add", "b", "--operator"}, "", "请把用户的添加信息填写完整。\n"},
        RefusalCase{"BlankUserName", {"user", "add", "  ", "--operator"}, "x\nx\n", "用户名不能为空。\n"},
        RefusalCase{"BlankPassword", {"user", "add", "b", "--operator"}, " \n \n", "密码不能为空。\n"},
        RefusalCase{"StationNumberTaken",
                    {"station", "add", "--id", "1", "--name", "x", "--com", "COM1", "--unit", "1", "--type", "0"},
                    "",
                    "站点编号已存在，请重新输入站点编号!\n"},
        RefusalCase{"StationNameTaken",
                    {"station", "add", "--id", "2", "--name", "一号站", "--com", "COM1", "--unit", "1", "--type", "0"},
                    "",
                    "站点名称已存在，请重新输入站点名称!\n"},
        RefusalCase{"StationNumberNotANumber",
                    {"station", "add", "--id", "12a", "--name", "x", "--com", "COM1", "--unit", "1", "--type", "0"},
                    "",
                    "添加站点信息异常。异常信息：'12a' is not a valid integer value\n"},
        RefusalCase{"EmptyName",
                    {"station", "add", "--id", "3", "--name", "", "--com", "COM1", "--unit", "1", "--type", "0"},
                    "",
                    "请把站点的添加信息填写完整。\n"},
        RefusalCase{"GroupTaken", {"group", "add", "--station", "1", "--id", "1", "--name", "g", "--cells", "8"}, "",
                    "该站点中此编号电池组已存在，请重新输入电池组编号!\n"},
        RefusalCase{"CellCountNotANumber",
                    {"group", "add", "--station", "1", "--id", "2", "--name", "g", "--cells", "12a"},
                    "",
                    "添加蓄电池组异常。异常信息：'12a' is not a valid integer value\n"},
        RefusalCase{"NoSuchStation", {"group", "add", "--station", "9", "--id", "2", "--name", "g", "--cells", "8"}, "",
                    "battctl: no station numbered 9\n"},
        RefusalCase{"DeleteUnknownStation", {"station", "delete", "nowhere"}, "", "battctl: no station named \"nowhere\"\n"},
        RefusalCase{"BlankTitle", {"title", "set", "  "}, "", "标题不能为空。\n"},
        RefusalCase{"UnitAbove15",
                    {"station", "add", "--id", "3", "--name", "x", "--com", "COM1", "--unit", "16", "--type", "0"},
                    "",
                    "控制单元地址须在0到15之间，请重新输入控制单元地址!\n"},
        RefusalCase{"PortAbove65535",
                    {"station", "add", "--id", "3", "--name", "x", "--ip", "10.0.0.1", "--port", "65536", "--unit", "1",
                     "--type", "0"},
                    "",
                    "端口号须在1到65535之间，请重新输入端口号!\n"},
        RefusalCase{"PortZero",
                    {"station", "add", "--id", "3", "--name", "x", "--ip", "10.0.0.1", "--port", "0", "--unit", "1",
                     "--type", "0"},
                    "",
                    "端口号须在1到65535之间，请重新输入端口号!\n"},
        RefusalCase{"GroupNumberAbove15",
                    {"group", "add", "--station", "1", "--id", "16", "--name", "g", "--cells", "8"},
                    "",
                    "电池组编号须在0到15之间，请重新输入电池组编号!\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Needs no site, so it takes TestWithParam directly and not the fixture above.
class BattctlRegistryUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

// Exit code 2 means the command line itself is malformed, while 1 means a well-formed command was
// refused. Data must not even be created, so the arguments have to be checked before anything is
// written.
TEST_P(BattctlRegistryUsage, Exits2)
{
    bmtest::TempRoot root;
    const auto r = runProgram("battctl", GetParam());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(root / "Data"));
}

// The cases cover a role or connection that is missing or given twice, a type that isn't accepted,
// a group without a cell count, a date that doesn't exist since 2023 is no leap year, and a
// command without its action.
INSTANTIATE_TEST_SUITE_P(
    Cases, BattctlRegistryUsage,
    ::testing::Values(std::vector<std::string>{"user", "add", "x"},
                      std::vector<std::string>{"user", "add", "x", "--admin", "--operator"},
                      std::vector<std::string>{"station", "add", "--id", "1", "--name", "a", "--unit", "1", "--type", "0"},
                      std::vector<std::string>{"station", "add", "--id", "1", "--name", "a", "--com", "COM1", "--ip",
                                               "1.2.3.4", "--unit", "1", "--type", "0"},
                      std::vector<std::string>{"station", "add", "--id", "1", "--name", "a", "--com", "COM1", "--unit",
                                               "1", "--type", "4"},
                      std::vector<std::string>{"group", "add", "--station", "1", "--id", "1", "--name", "g"},
                      std::vector<std::string>{"group", "add", "--station", "1", "--id", "1", "--name", "g", "--cells",
                                               "2", "--date", "2023-02-29"},
                      std::vector<std::string>{"title"}));

namespace {

// The state expected right after the process dies: the station numbers still on file, and the
// groups as pairs of station and group number.
struct KillCase {
    int step;  // the write step after which the process dies
    std::vector<int> stations;
    std::vector<std::pair<int, int>> groups;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << "step " << c.step; }

class BattctlStationDeleteKilled : public BattctlRegistry, public ::testing::WithParamInterface<KillCase> {};

// The group file is replaced before the station file. Dying between the two leaves a station
// without groups, which a second delete can finish; the opposite order could leave groups whose
// station is gone.
TEST_P(BattctlStationDeleteKilled, LeavesNoGroupWithoutItsStationAndTheNextRunFinishes)
{
    ASSERT_EQ(run({"station", "add", "--id", "1", "--name", "一号站", "--com", "COM3", "--unit", "1", "--type", "0"}).exitCode, 0);
    ASSERT_EQ(run({"station", "add", "--id", "2", "--name", "二号站", "--com", "COM4", "--unit", "2", "--type", "0"}).exitCode, 0);
    // Station 1 gets two groups and station 2 gets one, so removing too few or too many would both
    // show.
    for (const auto& [station, group] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}})
        ASSERT_EQ(run({"group", "add", "--station", std::to_string(station), "--id", std::to_string(group), "--name", "g",
                       "--cells", "24"})
                      .exitCode,
                  0);

    // Set in this process for the child to inherit, and removed right after the run; otherwise the
    // later runs would die at the same step.
    setenv("BATTMON_TEST_EXIT_AFTER_WRITE_STEP", std::to_string(GetParam().step).c_str(), 1);
    const auto killed = run({"station", "delete", "一号站"});
    unsetenv("BATTMON_TEST_EXIT_AFTER_WRITE_STEP");
    // A special exit code shows that the program stopped at the chosen step and didn't fail for
    // some other reason.
    EXPECT_EQ(killed.exitCode, bm::kWriteStepExitCode) << killed.err;

    // Reads the files directly, before another battctl run can tidy them up. The same object is
    // asked again after the second delete and must then report the new contents.
    const bm::RecordStore store;
    std::vector<int> stations;
    for (const auto& s : store.ListStations()) stations.push_back(s.TS_ID);
    std::vector<std::pair<int, int>> groups;
    for (const auto& g : store.listAllGroups()) groups.emplace_back(g.TS_ID, g.BatGroupID);
    EXPECT_EQ(stations, GetParam().stations);
    EXPECT_EQ(groups, GetParam().groups);
    // Checks the rule itself, apart from the expected lists: every group left on file has its
    // station.
    for (const auto& [station, group] : groups)
        EXPECT_NE(std::find(stations.begin(), stations.end(), station), stations.end()) << station << "." << group;

    // After steps 1 to 3 the station is still on file, so the same command finds it and completes
    // the delete.
    const auto again = run({"station", "delete", "一号站"});
    EXPECT_EQ(again.exitCode, GetParam().step < 4 ? 0 : 1) << again.err;  // after step 4 it is gone already
    EXPECT_EQ(run({"station", "list"}).out, "2\t二号站\tCOM4\t4002\t19200\t2\t0\n");
    EXPECT_EQ(store.listAllGroups().size(), 1u);
    std::size_t entries = 0;
    // Dying after step 1 or 3 leaves a temporary file that was written but not yet renamed.
    // Counting the entries shows that it doesn't outlive the runs that follow.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root / "Data")) ++entries;
    EXPECT_EQ(entries, 3u);  // no temporary file left; there is no user file here
}

// Steps: 1 group file's temporary written, 2 renamed over it, 3 station file's temporary
// written, 4 renamed over it.
INSTANTIATE_TEST_SUITE_P(Steps, BattctlStationDeleteKilled,
                         ::testing::Values(KillCase{1, {1, 2}, {{1, 1}, {1, 2}, {2, 1}}},
                                           KillCase{2, {1, 2}, {{2, 1}}}, KillCase{3, {1, 2}, {{2, 1}}},
                                           KillCase{4, {2}, {{2, 1}}}),
                         [](const auto& info) { return "AfterStep" + std::to_string(info.param.step); });

}  // namespace

TEST_F(BattctlRegistry, TitleSetOnAFileOfTwoTitleRecords_IsTheTitleShown)
{
    std::filesystem::create_directories(root / "Data");
    // With several title records in the file, the last one is shown. Setting a title must
    // therefore take effect at the end of the file; changing the first record would leave the old
    // title on display.
    bmtest::writeFileBytes(root / "Data/TotalInfoFileData.dat", fx::titleBytes("first") + fx::titleBytes("second"));
    ASSERT_EQ(run({"title", "show"}).out, "second\n");
    const auto r = run({"title", "set", "某供电局"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(run({"title", "show"}).out, "某供电局\n");
    // A title record is 256 bytes long, so this compares exactly the first record, which must stay
    // untouched.
    EXPECT_EQ(Data("TotalInfoFileData.dat").substr(0, 256), fx::titleBytes("first"));
}

namespace {

// The runs inside its scope happen as nobody when the test runs as root, who could write any
// folder.
class AsNobody {
public:
    // The group is changed first, because once the user is no longer root the process may not
    // change its group. Only the effective ids change, which is what lets the destructor go back.
    AsNobody() : wasRoot_(geteuid() == 0)
    {
        if (wasRoot_) {
            EXPECT_TRUE(setegid(65534) == 0 && seteuid(65534) == 0);
        }
    }
    // Goes in the opposite order: the user must be root again before the group can be restored.
    ~AsNobody()
    {
        if (wasRoot_) {
            EXPECT_TRUE(seteuid(0) == 0 && setegid(0) == 0);
        }
    }

private:
    // Remembered from construction, since by the time of the destructor geteuid() no longer
    // returns 0.
    bool wasRoot_;
};

// Only the start of the message is fixed here; the rest names the path and the system's reason.
struct ReadOnlyCase {
    const char* label;
    std::vector<std::string> args;
    std::string prefix;
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.label; }
class BattctlReadOnlyData : public BattctlRegistry, public ::testing::WithParamInterface<ReadOnlyCase> {};

}  // namespace

// Used to print the bare system error ("battctl: cannot open ...").
TEST_P(BattctlReadOnlyData, PrintsTheOperationsMessageAndTheCause)
{
    // The station and title are written while the folder is still writable. The group case needs
    // station 1 to exist, or it would be refused for that reason instead.
    ASSERT_EQ(run({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.2", "--unit", "1", "--type", "0"}).exitCode, 0);
    ASSERT_EQ(run({"title", "set", "t"}).exitCode, 0);
    // Others need to pass through the root to reach Data. With 0555 Data can still be listed and
    // read, but no file can be created or renamed in it, which is how the stores write.
    std::filesystem::permissions(root / "", std::filesystem::perms(0755));
    std::filesystem::permissions(root / "Data", std::filesystem::perms(0555));
    const std::string before = Data("TSFileData.dat") + Data("BatteryGroupFileData.dat") + Data("TotalInfoFileData.dat");
    bmtest::RunResult r;
    {
        // The scope ends before the permissions are restored, since only the folder's owner or
        // root may change them.
        AsNobody nobody;
        r = run(GetParam().args);
    }
    std::filesystem::permissions(root / "Data", std::filesystem::perms(0755));
    EXPECT_EQ(r.exitCode, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(r.err.rfind(GetParam().prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find((root / "Data").string()), std::string::npos) << r.err;
    // The first letter is left out so that the check holds whether or not the message is
    // capitalised.
    EXPECT_NE(r.err.find("ermission denied"), std::string::npos) << r.err;
    EXPECT_EQ(Data("TSFileData.dat") + Data("BatteryGroupFileData.dat") + Data("TotalInfoFileData.dat"), before);
}

// Each command is valid for the site set up above and would succeed in a writable folder, so the
// folder's permissions are the only cause of failure.
INSTANTIATE_TEST_SUITE_P(
    Operations, BattctlReadOnlyData,
    ::testing::Values(
        ReadOnlyCase{"StationAdd",
                     {"station", "add", "--id", "2", "--name", "x", "--ip", "127.0.0.3", "--unit", "1", "--type", "0"},
                     bm::kAddStationFailure},
        ReadOnlyCase{"GroupAdd", {"group", "add", "--station", "1", "--id", "1", "--name", "g", "--cells", "8"}, bm::kAddGroupFailure},
        ReadOnlyCase{"TitleSet", {"title", "set", "新"}, bm::kWriteTitleFailure}),
    [](const auto& info) { return std::string(info.param.label); });

// A name in a record file reaches the terminal: its control characters must not.
TEST_F(BattctlRegistry, NamesFromTheFilesArePrintedWithTheirControlCharactersEscaped)
{
    // Each control character becomes \x and two uppercase hex digits, so a tab shows as \x09. The
    // backslash is doubled, which keeps a name that really contains such text distinguishable from
    // an escaped one.
    const std::string name = "a\tb\x1b[2J\r\nc\\d";
    const std::string shown = "a\\x09b\\x1B[2J\\x0D\\x0Ac\\\\d";
    ASSERT_EQ(run({"station", "add", "--id", "1", "--name", name, "--ip", "127.0.0.2", "--unit", "1", "--type", "0"}).exitCode, 0);
    // The letter after \x07 must not be a hex digit, as C++ takes every hex digit that follows
    // into the escape; with an a there, the string would hold a different character.
    ASSERT_EQ(run({"group", "add", "--station", "1", "--id", "1", "--name", "g\x07h", "--cells", "8", "--date", "2012-10-26"})
                  .exitCode,
              0);
    ASSERT_EQ(run({"title", "set", "t\x1b]0;owned\x07x"}).exitCode, 0);
    // The tabs between columns are still printed as they are. With those inside names escaped,
    // each record stays on one line and has a fixed number of columns.
    EXPECT_EQ(run({"station", "list"}).out, "1\t" + shown + "\t127.0.0.2\t4002\t19200\t1\t0\n");
    EXPECT_EQ(run({"group", "list"}).out, "1\t1\t" + shown + "\tg\\x07h\t8\t0\t0\t0\t0\t\t\t2012-10-26\n");
    EXPECT_EQ(run({"title", "show"}).out, "t\\x1B]0;owned\\x07x\n");
}
