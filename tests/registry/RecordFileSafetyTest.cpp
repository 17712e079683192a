// How the registry's writes treat the files around them: owner and mode survive a rewrite,
// a folder that cannot be written stops an operation before it wrote anything, and a
// temporary file left by a killed rewrite goes away at the next write.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Fixtures.h"
#include "registry/RecordStore.h"
#include "registry/UserStore.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

namespace fs = std::filesystem;

// Runs each writing operation of the station and user stores against four small data files and
// looks at the file system afterwards. The fixture writes the files into a temporary root, and a
// table pairs an operation with the files it rewrites and the start of its error text. Every
// parameterised test then prepares owners, leftovers, links or folder rights, runs the operation
// once, and checks the files it names. A new writing operation gets the same checks by adding a
// row to the table.
const char* const kFiles[] = {"TSFileData.dat", "BatteryGroupFileData.dat", "TotalInfoFileData.dat", "UserFileData.dat"};

class SafetyTest : public ::testing::Test {
protected:
    // Station 1 has groups 1 and 2, station 2 has group 1, so modifying or deleting station 1 has
    // group records both to touch and to leave.
    void SetUp() override
    {
        const fx::Station one{1, "A", "COM2", 4002, 9600, 1, 0};
        const fx::Station two{2, "B", "10.0.0.1", 4002, 9600, 1, 0};
        writeFileBytes(Data("TSFileData.dat"), fx::stationBytes(one) + fx::stationBytes(two));
        fx::Group g1, g2;
        g2.id = 2;
        writeFileBytes(Data("BatteryGroupFileData.dat"),
                       fx::groupBytes(one, g1) + fx::groupBytes(one, g2) + fx::groupBytes(two, g1));
        writeFileBytes(Data("TotalInfoFileData.dat"), fx::titleBytes("T"));
        // Created empty so that all four files exist; the two users are then added through the
        // store, which leaves the stored form of a password to it.
        writeFileBytes(Data("UserFileData.dat"), "");
        ASSERT_EQ(users.AddUser("admin", "pw", "pw", "管理员"), UserOpResult::Done);
        ASSERT_EQ(users.AddUser("op", "pw", "pw", "操作员"), UserOpResult::Done);
    }

    fs::path Data(const std::string& file) const { return root / ("Data/" + file); }
    // Joins the files in a fixed order, so one string comparison shows whether anything changed in
    // any of them.
    std::string allData() const
    {
        std::string all;
        for (const char* f : kFiles) all += readFileBytes(Data(f));
        return all;
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    RecordStore store;
    UserStore users;
};

// Valid input for station 1 with group number 0, which is free there because the fixture uses 1
// and 2. The ModifyGroup case changes the number to 2, which exists.
GroupInput newGroup()
{
    GroupInput in;
    in.TS_ID = "1";
    in.TS_Name = "A";
    in.BatGroupID = "0";
    in.BatGroupName = "G";
    in.Brand = "b";
    in.Model = "m";
    in.BatCount = "24";
    in.BatCap = "300";
    return in;
}

// Serves both adding station 3 and modifying station 1; its COM4, unit address 3 differ from the
// fixture's values, so the modification really changes bytes.
StationInput newStation(const std::string& id, const std::string& name)
{
    StationInput in;
    in.TS_ID = id;
    in.TS_Name = name;
    in.COM = "COM4";
    in.BPS = "9600";
    in.Port = "4002";
    in.CTRLM_Addr = "3";
    return in;
}

// One writing operation of the registry; true when it reports success.
struct WriteCase {
    const char* label;
    // ModifyStation and DeleteStation list two files, because a group record begins with a copy of
    // its station's fields.
    std::vector<const char*> files;  // what it writes
    std::function<bool(const RecordStore&, const UserStore&)> run;
    const char* prefix;  // of its error box
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

// The table is built on the first call, so it is ready when the test suite is instantiated during
// static initialisation, whatever the order of other globals.
const std::vector<WriteCase>& writeCases()
{
    static const std::vector<WriteCase> cases{
        {"AddStation", {"TSFileData.dat"}, [](auto& s, auto&) { return s.AddStation(newStation("3", "C")) == OpResult::Done; },
         "添加站点信息异常。异常信息："},
        {"ModifyStation", {"TSFileData.dat", "BatteryGroupFileData.dat"},
         [](auto& s, auto&) { return s.ModifyStation(newStation("1", "A")) == OpResult::Done; }, "修改站点信息异常。异常信息："},
        {"DeleteStation", {"TSFileData.dat", "BatteryGroupFileData.dat"},
         [](auto& s, auto&) { return s.DeleteStation("A") == OpResult::Done; }, "删除站点异常。异常信息:"},
        {"AddGroup", {"BatteryGroupFileData.dat"}, [](auto& s, auto&) { return s.AddGroup(newGroup()) == OpResult::Done; },
         "添加蓄电池组异常。异常信息："},
        {"ModifyGroup", {"BatteryGroupFileData.dat"},
         [](auto& s, auto&) {
             // Everything but the number stays as for adding, so the two cases differ in the
             // operation and the existing record.
             GroupInput in = newGroup();
             in.BatGroupID = "2";
             return s.ModifyGroup(in) == OpResult::Done;
         },
         "修改蓄电池组异常。异常信息："},
        {"DeleteGroup", {"BatteryGroupFileData.dat"}, [](auto& s, auto&) { return s.DeleteGroup(1, 2) == OpResult::Done; },
         "删除蓄电池组异常。异常信息:"},
        {"WriteTitle", {"TotalInfoFileData.dat"}, [](auto& s, auto&) { return s.WriteTitle("新"); }, kWriteTitleFailure},
        {"AddUser", {"UserFileData.dat"}, [](auto&, auto& u) { return u.AddUser("x", "pw", "pw", "操作员") == UserOpResult::Done; },
         "添加用户异常。异常信息:"},
        {"DeleteUser", {"UserFileData.dat"}, [](auto&, auto& u) { return u.DeleteUser("op") == UserOpResult::Done; },
         "删除用户异常。异常信息:"},
        {"ChangePassword", {"UserFileData.dat"},
         [](auto&, auto& u) { return u.ChangePassword("op", "pw", "new", "new") == UserOpResult::Done; }, "修改密码异常。异常信息:"},
    };
    return cases;
}

// Joins the file fixture with the table's parameter, so each test body runs once per operation on
// freshly written files.
class EveryWrite : public SafetyTest, public ::testing::WithParamInterface<WriteCase> {};

// A rewrite that puts a new file in place of the old one would give it the process's own user and
// default mode; these have to be carried over.
TEST_P(EveryWrite, KeepsOwnerAndMode)
{
    // Hides the fixture's member of the same name in this body; Data() still uses the temporary
    // folder. Giving a file to another user needs root, so the owner is checked just in that case.
    const bool root = geteuid() == 0;
    for (const char* f : GetParam().files) {
        // 0604 is an unlikely result of a default mode and umask, so finding it again means it was
        // kept.
        ASSERT_EQ(chmod(Data(f).c_str(), 0604), 0);
        if (root) {
            ASSERT_EQ(chown(Data(f).c_str(), 4321, 4322), 0);  // a service user
        }
    }
    ASSERT_TRUE(GetParam().run(store, users)) << ::testing::PrintToString(dialogs.texts());
    for (const char* f : GetParam().files) {
        struct stat st {};
        ASSERT_EQ(stat(Data(f).c_str(), &st), 0);
        // The mask drops the file type bits that stat() returns along with the permissions.
        EXPECT_EQ(st.st_mode & 07777, 0604u) << f;
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u) << f;
            EXPECT_EQ(st.st_gid, 4322u) << f;
        }
    }
}

// Plants a stale temporary file beside each target before the operation runs.
TEST_P(EveryWrite, RemovesATemporaryFileLeftByAKilledRewrite)
{
    for (const char* f : GetParam().files) writeFileBytes(Data(std::string(f) + ".tmp"), "half a rewrite");
    ASSERT_TRUE(GetParam().run(store, users)) << ::testing::PrintToString(dialogs.texts());
    for (const char* f : GetParam().files) EXPECT_FALSE(fs::exists(Data(std::string(f) + ".tmp"))) << f;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "Data")) ++entries;
    // Counting the folder's entries also catches leftovers under other names: just the four data
    // files may remain.
    EXPECT_EQ(entries, 4u);
}

// A dangling link: what it names must not come to be.
TEST_P(EveryWrite, ALinkAtTheTemporaryNameIsNeverWrittenThrough)
{
    // The link targets lie outside Data, so they do not disturb the data folder.
    const auto victim = [&](const char* f) { return root / ("victims/" + std::string(f)); };
    fs::create_directories(root / "victims");
    for (const char* f : GetParam().files) fs::create_symlink(victim(f), Data(std::string(f) + ".tmp"));
    ASSERT_TRUE(GetParam().run(store, users)) << ::testing::PrintToString(dialogs.texts());
    for (const char* f : GetParam().files) {
        EXPECT_FALSE(fs::exists(victim(f))) << f;
        // symlink_status looks at the link itself. A plain exists() follows it and would say false
        // for a dangling link that is still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Data(std::string(f) + ".tmp")))) << f;
    }
}

// The test's own effective user becomes nobody's for the scope when it runs as root, who
// could write any folder.
class Unprivileged {
public:
    Unprivileged() : wasRoot_(geteuid() == 0)
    {
        if (wasRoot_) {
            // The group goes first: once the effective user is no longer root, the process may not
            // change its group. Only effective ids change, so the way back stays open.
            EXPECT_TRUE(setegid(65534) == 0 && seteuid(65534) == 0);
        }
    }
    ~Unprivileged()
    {
        if (wasRoot_) {
            // Reverse order for the same reason: root has to be regained before the group can be
            // set.
            EXPECT_TRUE(seteuid(0) == 0 && setegid(0) == 0);
        }
    }

private:
    // Remembered from construction, because by the time of the destructor the effective user is no
    // longer 0.
    bool wasRoot_;
};

// With a writable file in an unwritable folder, a check of the file alone would let the operation
// start. The folder has to be noticed before the first write, which matters most for operations
// that rewrite two files.
TEST_P(EveryWrite, AFolderThatCannotBeWrittenIsNamedAndNothingIsWritten)
{
    for (const char* f : kFiles) ASSERT_EQ(chmod(Data(f).c_str(), 0666), 0);  // the files alone could be written
    // The folder can still be entered and read, so reading the records works and creating a file
    // in it does not.
    ASSERT_EQ(chmod((root / "Data").c_str(), 0555), 0);
    const std::string before = allData();
    bool done = true;
    {
        // The scope ends before the chmod below, which needs the original user's rights when the
        // test runs as root.
        Unprivileged nobody;
        done = GetParam().run(store, users);
    }
    // Restored before any expectation, so that the temporary folder can be removed even when the
    // test fails.
    ASSERT_EQ(chmod((root / "Data").c_str(), 0755), 0);
    EXPECT_FALSE(done);
    EXPECT_EQ(allData(), before);
    ASSERT_EQ(dialogs.shown.size(), 1u) << ::testing::PrintToString(dialogs.texts());
    EXPECT_EQ(dialogs.shown[0].caption, "错误提示");
    EXPECT_EQ(dialogs.shown[0].icon, DlgIcon::Error);
    // rfind with position 0 is a starts-with test. The box must name the folder after the
    // operation's own prefix; the reason after the last colon comes from the system and is left
    // open.
    EXPECT_EQ(dialogs.shown[0].text.rfind(std::string(GetParam().prefix) + "文件夹 " + (root / "Data").string() + " 不能写入: ", 0),
              0u)
        << dialogs.shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryWrite, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
