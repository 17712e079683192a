// battctl backup and restore against battsim over loopback UDP and a pseudo-terminal, and the
// parameter files in and out of a program root.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::readFileBytes;
using bmtest::runProgram;
using bmtest::writeFileBytes;
namespace fs = std::filesystem;

namespace {

// Group 1.2 answers as unit 1, group 2, which is what the tests register and ask for, so the
// section name and those ids have to change together. The text ends with a newline while the group
// section is still open, so a test can append a line such as "fault = badcrc:1" and have it apply
// to this group.
const char* const kScenario = "[station]\nclock = 2024-12-15 10:45:07\n[group 1.2]\ntype = 0\n";

// A failed ASSERT returns from this helper but not from the calling test, which goes on with the
// set-up incomplete. The first failure reported is then the one to read.
void battctl(const std::vector<std::string>& args, const std::string& in = {})
{
    const auto r = runProgram("battctl", args, in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void registerUdp(const std::string& udp)
{
    const auto colon = udp.rfind(':');
    battctl({"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port",
             udp.substr(colon + 1), "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#组", "--cells", "24"});
}

// Register k of a backup file (record k: index, value, little-endian).
int recordIndex(const std::string& file, int k) { return (unsigned char)file[4 * k] | (unsigned char)file[4 * k + 1] << 8; }
// The casts stop a byte of 0x80 or more from being sign-extended. Register 456 lies at bytes 1826
// and 1827, where 0x0F followed by 0x40 gives 0x400F. Nothing checks the length here, so callers
// check the file's size first.
int recordValue(const std::string& file, int k)
{
    return (unsigned char)file[4 * k + 2] | (unsigned char)file[4 * k + 3] << 8;
}

// A whole file is 60500 records of 4 bytes, 242000 bytes, with record k holding register k. The
// size is asserted before the loop so that the index reads stay inside the string, and the loop
// stops at the first wrong record instead of reporting thousands.
void expectWholeBackup(const std::string& file)
{
    ASSERT_EQ(file.size(), 242000u);
    for (int k = 0; k < 60500; ++k)
        if (recordIndex(file, k) != k) FAIL() << "record " << k << " holds register " << recordIndex(file, k);
}

std::vector<std::string> backupDevice(const fs::path& dir)
{
    return {"backup", "device", "--station", "1", "--group", "2", "--pace", "0", dir.string()};
}

}  // namespace

// The same bytes are followed through three places: the chosen folder, Data, and Data again after
// a restore. One register is also compared with a separate live read, so a file that is well
// formed but holds wrong values still fails.
TEST(BattctlBackup, OverUdp_WholeFileInDataAndTheFolderThenRestoredFromIt)
{
    bmtest::TempRoot root;
    // Port 0 lets the system pick a free port, so tests can run side by side; the port really
    // bound is taken from sim.udp() afterwards.
    BattsimProcess sim(kScenario, {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerUdp(sim.udp().at(0));
    const fs::path dir = root / "备份";
    fs::create_directories(dir);

    const auto r = runProgram("battctl", backupDevice(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "备份完毕\n");
    // The digits in the name are the unit address followed by the group id, here 1 and 2. The
    // station's own id plays no part, as the test of two groups sharing a name shows.
    const std::string copy = readFileBytes(dir / "DeviceDataBackupFile12.dat");
    expectWholeBackup(copy);
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), copy);
    // The alarm word of group 2 (register 456 of type 0) as a single read gives it.
    const auto word = runProgram("battctl", {"read", sim.udp().at(0), "0", "1", "2", "456", "1"});
    ASSERT_EQ(word.exitCode, 0) << word.err;
    // The read command prints decimal values one to a line, so 0x400F is expected as "16399" and a
    // newline.
    EXPECT_EQ(std::to_string(recordValue(copy, 456)) + "\n", word.out);
    EXPECT_EQ(recordValue(copy, 456), 0x400F);

    // Without this removal the comparison after the restore would pass on the copy that the backup
    // itself left in Data.
    fs::remove(root / "Data/DeviceDataBackupFile12.dat");
    const auto back = runProgram("battctl", {"restore", "device", "--station", "1", "--group", "2", dir.string()});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, "恢复完毕\n");
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), copy);
}

TEST(BattctlBackup, OverThePseudoTerminal_SameRegistersAsOverUdp)
{
    bmtest::TempRoot root;
    // One simulator serves both links, so the file read over the serial line can be checked
    // against registers read over UDP.
    BattsimProcess sim(kScenario, {"--serial", "--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // The station is registered on COM3, and this file maps that name to the pseudo-terminal the
    // simulator opened. It has to exist before the backup opens the port.
    writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    battctl({"station", "add", "--id", "1", "--name", "站", "--com", "COM3", "--baud", "19200", "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#组", "--cells", "24"});
    const fs::path dir = root / "serial";
    fs::create_directories(dir);
    const auto r = runProgram("battctl", backupDevice(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = readFileBytes(dir / "DeviceDataBackupFile12.dat");
    expectWholeBackup(file);
    EXPECT_EQ(recordValue(file, 456), 0x400F);
    // A ring log region does not move while nothing is simulated: the UDP side reads it alike.
    const auto block = runProgram("battctl", {"read", sim.udp().at(0), "0", "1", "2", "1000", "125"});
    ASSERT_EQ(block.exitCode, 0) << block.err;
    std::string fromFile;
    // Registers 1000 to 1124 are joined in the form the read command prints, a decimal value and a
    // newline each, so the 125 values compare as one string.
    for (int k = 1000; k < 1125; ++k) fromFile += std::to_string(recordValue(file, k)) + "\n";
    EXPECT_EQ(fromFile, block.out);
}

TEST(BattctlBackup, BadCrcEveryTime_CrcMessageAndThePreviousFilesKept)
{
    bmtest::TempRoot root;
    // The fault line falls into the group section that ends kScenario. With 1 the backup cannot
    // complete; the next test uses 40, where bad replies are rare enough for it to recover.
    BattsimProcess sim(std::string(kScenario) + "fault = badcrc:1\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerUdp(sim.udp().at(0));
    const fs::path dir = root / "out";
    fs::create_directories(dir);
    // Both targets are given recognisable contents beforehand, since a failed backup must neither
    // truncate nor replace the copy in Data or the one in the folder.
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "previous");
    writeFileBytes(dir / "DeviceDataBackupFile12.dat", "older");
    const auto r = runProgram("battctl", backupDevice(dir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("CRC检验失败!"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "previous");
    EXPECT_EQ(readFileBytes(dir / "DeviceDataBackupFile12.dat"), "older");
}

TEST(BattctlBackup, OccasionalBadCrc_StillComplete)
{
    bmtest::TempRoot root;
    BattsimProcess sim(std::string(kScenario) + "fault = badcrc:40\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerUdp(sim.udp().at(0));
    // The program root itself is the target folder here, so the file checked below is the chosen
    // copy and not the one under Data.
    const auto r = runProgram("battctl", backupDevice(root.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectWholeBackup(readFileBytes(root / "DeviceDataBackupFile12.dat"));
}

TEST(BattctlRestore, FolderWithoutTheFile_RestoreFailedAndDataUnchanged)
{
    bmtest::TempRoot root;
    // No simulator runs in this test: the group has to be registered, but the restore works from
    // files and needs no answer from the address.
    registerUdp("127.0.0.2:4002");
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "current");
    fs::create_directories(root / "empty");
    const auto r = runProgram("battctl", {"restore", "device", "--station", "1", "--group", "2", (root / "empty").string()});
    EXPECT_EQ(r.exitCode, 1);
    // Compares the first line of stderr alone, so the details that follow it may change freely.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "恢复失败");
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "current");
}

TEST(BattctlBackup, UnknownGroupIsRefused)
{
    bmtest::TempRoot root;
    const auto r = runProgram("battctl", {"backup", "device", "--station", "4", "--group", "2", root.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no group 2 at station 4"), std::string::npos) << r.err;
}

// Unit 1 with group 12 and unit 11 with group 2 both give the digits 112, so one file name would
// stand for two groups. The restore has to refuse and name the other group. The folder holds no
// backup at all, so the expected message also shows that the clash is reported rather than a
// missing file.
TEST(BattctlBackup, GroupSharingItsFileNameIsNamed)
{
    bmtest::TempRoot root;
    battctl({"station", "add", "--id", "1", "--name", "甲站", "--ip", "127.0.0.9", "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "12", "--name", "12#组", "--cells", "24"});
    battctl({"station", "add", "--id", "2", "--name", "乙站", "--ip", "127.0.0.9", "--unit", "11", "--type", "0"});
    battctl({"group", "add", "--station", "2", "--id", "2", "--name", "2#组", "--cells", "24"});
    const auto r = runProgram("battctl", {"restore", "device", "--station", "1", "--group", "12", root.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("电池组 乙站-2#组 的设备数据备份文件也名为 DeviceDataBackupFile112.dat"), std::string::npos)
        << r.err;
}

// The four restores run in a fixed order. The administrator's comes last because it replaces the
// user file with one that no longer holds the operator, whose login the first restore needs.
TEST(BattctlParams, BackupThenRestoreAsAdministratorOperatorAndNobody)
{
    bmtest::TempRoot root;
    // Adding a user reads the password twice from standard input, while the --as logins below read
    // it once.
    battctl({"user", "add", "admin", "--admin"}, "pw1\npw1\n");
    battctl({"user", "add", "op", "--operator"}, "pw2\npw2\n");
    registerUdp("127.0.0.2:4002");
    const fs::path dir = root / "params";
    fs::create_directories(dir);
    const auto b = runProgram("battctl", {"backup", "params", dir.string()});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(b.out, "备份完毕\n");
    const std::string users = readFileBytes(root / "Data/UserFileData.dat");
    EXPECT_EQ(readFileBytes(dir / "UserFileData.dat"), users);
    EXPECT_FALSE(fs::exists(dir / "TotalInfoFileData.dat"));

    // The folder's user file has only the administrator; the stations are gone from Data.
    writeFileBytes(dir / "UserFileData.dat", users.substr(0, 48));
    // With the file gone from Data, its return after the next restore proves that the restore
    // wrote it.
    fs::remove(root / "Data/TSFileData.dat");

    // The operator's password is right but the role is not enough for the user file. The command
    // exits 1, yet the station file is restored all the same.
    const auto op = runProgram("battctl", {"restore", "params", "--as", "op", dir.string()}, "pw2\n");
    EXPECT_EQ(op.exitCode, 1);
    EXPECT_EQ(op.err.substr(0, op.err.find('\n')), "用户文件只能由管理员恢复");
    EXPECT_TRUE(fs::exists(root / "Data/TSFileData.dat"));
    EXPECT_EQ(readFileBytes(root / "Data/UserFileData.dat"), users);

    // Without --as the user file is left out and the message says so; that counts as success, so
    // the exit code is 0.
    const auto nobody = runProgram("battctl", {"restore", "params", dir.string()});
    EXPECT_EQ(nobody.exitCode, 0) << nobody.err;
    EXPECT_EQ(nobody.out, "站点文件、电池组文件恢复完毕，用户文件未恢复\n");
    EXPECT_EQ(readFileBytes(root / "Data/UserFileData.dat"), users);

    const auto wrong = runProgram("battctl", {"restore", "params", "--as", "admin", dir.string()}, "nope\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(readFileBytes(root / "Data/UserFileData.dat"), users);

    const auto admin = runProgram("battctl", {"restore", "params", "--as", "admin", dir.string()}, "pw1\n");
    EXPECT_EQ(admin.exitCode, 0) << admin.err;
    EXPECT_EQ(admin.out, "恢复完毕\n");
    // One user record takes 48 bytes, so this size means that the administrator's record alone is
    // left.
    EXPECT_EQ(readFileBytes(root / "Data/UserFileData.dat").size(), 48u);
    // Masking with perms::all keeps the nine read, write and execute bits, so the equality demands
    // exactly 0600 and nothing for group or others.
    EXPECT_EQ(fs::status(root / "Data/UserFileData.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

namespace {

// A linear congruential generator with a fixed seed, so a failing case repeats with the same
// bytes. Unsigned arithmetic wraps by definition. Bits 16 to 23 of each step become one byte: seed
// 1 steps to 1103527590, whose byte there is 0xC6.
std::string garbage(std::size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

}  // namespace

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The three strings are the raw contents of the files in the folder.
struct BadFolderCase {
    std::string name;
    std::string stations, groups, users;
    std::vector<std::string> lines;  // on stderr, in order
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a failure would print the object's raw bytes.
void PrintTo(const BadFolderCase& c, std::ostream* os) { *os << c.name; }
class BattctlParamsRefused : public ::testing::TestWithParam<BadFolderCase> {};

TEST_P(BattctlParamsRefused, NamesEachFileExitsOneAndDataStaysAsItWas)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    battctl({"user", "add", "admin", "--admin"}, "pw1\npw1\n");
    registerUdp("127.0.0.2:4002");
    const fs::path dir = root / "params";
    // The folder is not created here first, so this relies on writeFileBytes() to make it.
    writeFileBytes(dir / "TSFileData.dat", c.stations);
    writeFileBytes(dir / "BatteryGroupFileData.dat", c.groups);
    writeFileBytes(dir / "UserFileData.dat", c.users);
    std::string before;
    for (const char* f : {"TSFileData.dat", "BatteryGroupFileData.dat", "UserFileData.dat"})
        before += readFileBytes(root / "Data" / f);

    const auto r = runProgram("battctl", {"restore", "params", "--as", "admin", dir.string()}, "pw1\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    std::string expected;
    for (const auto& l : c.lines) expected += l + "\n";
    // Compares just the start of stderr, so the expected lines must come first and in order, but
    // more text may follow.
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;

    std::string after;
    for (const char* f : {"TSFileData.dat", "BatteryGroupFileData.dat", "UserFileData.dat"})
        after += readFileBytes(root / "Data" / f);
    EXPECT_EQ(after, before);
    // The administrator still logs in: the same restore from a good backup goes through.
    fs::create_directories(root / "good");
    // These two go through the battctl() helper, which fails the test on a non-zero exit code.
    battctl({"backup", "params", (root / "good").string()});
    battctl({"restore", "params", "--as", "admin", (root / "good").string()}, "pw1\n");
}

// Empty files draw complaints about stations and users but none about groups. The garbage comes in
// two records' worth for each file, so length alone does not give it away and the refusal has to
// come from the contents of record 1.
INSTANTIATE_TEST_SUITE_P(
    Folders, BattctlParamsRefused,
    ::testing::Values(BadFolderCase{"ThreeEmptyFiles", "", "", "",
                                    {"站点文件恢复失败", "TSFileData.dat 中没有站点", "用户文件恢复失败",
                                     "UserFileData.dat 中没有用户", "参数数据未恢复，原有文件保持不变"}},
                      BadFolderCase{"GarbageOfPlausibleSizes", garbage(72 * 2, 1), garbage(464 * 2, 2), garbage(48 * 2, 3),
                                    {"站点文件恢复失败", "TSFileData.dat 的第 1 条记录无法识别", "电池组文件恢复失败",
                                     "BatteryGroupFileData.dat 的第 1 条记录无法识别", "用户文件恢复失败",
                                     "UserFileData.dat 的第 1 条记录无法识别", "参数数据未恢复，原有文件保持不变"}}),
    [](const auto& info) { return info.param.name; });

TEST(BattctlParams, WithoutAsAndEmptyFiles_RefusedAndTheRegistryKept)
{
    bmtest::TempRoot root;
    registerUdp("127.0.0.2:4002");
    const std::string stations = readFileBytes(root / "Data/TSFileData.dat");
    const fs::path dir = root / "params";
    for (const char* f : {"TSFileData.dat", "BatteryGroupFileData.dat", "UserFileData.dat"}) writeFileBytes(dir / f, "");
    const auto r = runProgram("battctl", {"restore", "params", dir.string()});
    EXPECT_EQ(r.exitCode, 1);
    // The three lines are matched as one run, which also shows that the empty user file is not
    // judged when nobody logs in.
    EXPECT_NE(r.err.find("站点文件恢复失败\nTSFileData.dat 中没有站点\n参数数据未恢复，原有文件保持不变\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFileBytes(root / "Data/TSFileData.dat"), stations);
}

TEST(BattctlRestore, RegisterIndexColumnNotTheBackups_RefusedNamingTheFile)
{
    bmtest::TempRoot root;
    registerUdp("127.0.0.2:4002");
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "current");
    writeFileBytes(root / "in/DeviceDataBackupFile12.dat", std::string(242000, '\0'));  // every record says register 0
    const auto r = runProgram("battctl", {"restore", "device", "--station", "1", "--group", "2", (root / "in").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The inner find gives the first line break and the outer one the second, so two lines are
    // compared. Records are counted from 1 in the message: the first rightly says register 0, and
    // the second is the first mismatch.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n', r.err.find('\n') + 1)),
              "恢复失败\nDeviceDataBackupFile12.dat 不是完整的设备数据备份：第 2 条记录是寄存器 0，应为寄存器 1");
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "current");
}
