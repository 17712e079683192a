// The backup files: the device backup's name and layout, the copies in and out of Data, the
// parameter files, and the folder-name rule of the folder picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "backup/BackupCopies.h"
#include "backup/BackupFiles.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// Saves and restores a unit's register backup in temporary folders, then compares messages and
// file bytes. registers() supplies the reading, Folders gives each test its own Data and chosen
// folder, and leftovers() finds temporary files still lying there. A save goes from the registers
// to Data and the chosen folder, a restore from the chosen folder to Data; when either is refused,
// Data must keep its old contents. The parameterized restore test puts a bad file at the expected
// name, or none, and checks the exact reason given.
std::vector<std::uint16_t> registers(std::uint16_t salt)
{
    std::vector<std::uint16_t> r(kBackupRecords);
    // The cast keeps the low 16 bits, so with salt 5 the last register is 181502 - 131072 = 50430.
    // With an odd salt, as the tests use, k * 3 + salt never equals k in 16 bits, so a value can't
    // pass for its own index.
    for (int k = 0; k < kBackupRecords; ++k) r[k] = static_cast<std::uint16_t>(k * 3 + salt);
    return r;
}

struct Folders {
    // root has to stay first: members are initialized in declaration order, and data and chosen
    // are built from it.
    bmtest::TempRoot root;
    fs::path data = root / "Data";
    fs::path chosen = root / "chosen";
    Folders()
    {
        fs::create_directories(data);
        fs::create_directories(chosen);
    }
};

std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part") != std::string::npos) names.push_back(e.path().string());
    return names;
}

}  // namespace

TEST(BackupFileName, UnitAndGroupInDecimalWithoutSeparator)
{
    EXPECT_EQ(deviceBackupFileName(1, 2), "DeviceDataBackupFile12.dat");
    EXPECT_EQ(deviceBackupFileName(9, 4), "DeviceDataBackupFile94.dat");
}

TEST(BackupFileName, UnitOneGroupTwelveAndUnitElevenGroupTwoShareTheName)
{
    // Both names end in "112", from "1" + "12" and from "11" + "2". So a folder can hold one of
    // the two backups, not both, and sameBackupFileName gives the other pair.
    EXPECT_EQ(deviceBackupFileName(1, 12), deviceBackupFileName(11, 2));
    EXPECT_EQ(sameBackupFileName(1, 12), (std::vector<std::pair<int, int>>{{11, 2}}));
    EXPECT_EQ(sameBackupFileName(11, 2), (std::vector<std::pair<int, int>>{{1, 12}}));
    EXPECT_TRUE(sameBackupFileName(1, 2).empty());
    EXPECT_TRUE(sameBackupFileName(9, 9).empty());
}

TEST(BackupFile, SixtyThousandFiveHundredRecordsRecordKHoldingRegisterK)
{
    const auto regs = registers(5);
    const auto bytes = backupFileBytes(regs);
    ASSERT_EQ(bytes.size(), 60500u * 4);
    // 0 and 60499 are the two ends; 255 and 256 show the carry from the low to the high index
    // byte, FF 00 followed by 00 01.
    for (std::size_t k : {0u, 1u, 255u, 256u, 60499u}) {
        const std::size_t at = k * 4;
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, static_cast<int>(k));
        EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8, regs[k]);
    }
}

TEST(DeviceBackupCopies, SavedInDataAndCopiedIntoTheChosenFolderReplacingAnOlderCopy)
{
    Folders f;
    writeFileBytes(f.chosen / "DeviceDataBackupFile12.dat", "old");
    const auto out = saveDeviceBackup(registers(1), f.data, 1, 2, f.chosen);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份完毕"});
    const std::string local = readFileBytes(f.data / "DeviceDataBackupFile12.dat");
    EXPECT_EQ(local.size(), 242000u);
    EXPECT_EQ(readFileBytes(f.chosen / "DeviceDataBackupFile12.dat"), local);
    EXPECT_TRUE(leftovers(f.chosen).empty());
    EXPECT_TRUE(leftovers(f.data).empty());
}

TEST(DeviceBackupCopies, IncompleteReadingLeavesThePreviousFilesAsTheyWere)
{
    Folders f;
    writeFileBytes(f.data / "DeviceDataBackupFile12.dat", "previous");
    auto regs = registers(1);
    // 1000 of 60500 registers, as from a reading that stopped early: neither folder may be touched
    // for it.
    regs.resize(1000);
    const auto out = saveDeviceBackup(regs, f.data, 1, 2, f.chosen);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份失败"});
    EXPECT_EQ(readFileBytes(f.data / "DeviceDataBackupFile12.dat"), "previous");
    EXPECT_FALSE(fs::exists(f.chosen / "DeviceDataBackupFile12.dat"));
}

TEST(DeviceBackupCopies, MissingChosenFolder_BackupFailedDataUntouched)
{
    Folders f;
    const auto out = saveDeviceBackup(registers(1), f.data, 1, 2, f.root / "gone");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份失败"});
    EXPECT_FALSE(fs::exists(f.data / "DeviceDataBackupFile12.dat"));
}

// A save that replaced the file in Data first and didn't undo it would fail here, since "previous"
// has to survive a failure in the other folder.
TEST(DeviceBackupCopies, CopyThatFailsInTheFolder_LeavesTheFileInDataAsItWas)
{
    Folders f;
    writeFileBytes(f.data / "DeviceDataBackupFile12.dat", "previous");
    fs::create_directories(f.chosen / "DeviceDataBackupFile12.dat/x");  // nothing can be renamed onto it
    const auto out = saveDeviceBackup(registers(1), f.data, 1, 2, f.chosen);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份失败"});
    EXPECT_EQ(readFileBytes(f.data / "DeviceDataBackupFile12.dat"), "previous");
    EXPECT_TRUE(leftovers(f.chosen).empty());
    EXPECT_TRUE(leftovers(f.data).empty());
}

TEST(DeviceRestore, CopiesTheGroupsFileIntoData)
{
    Folders f;
    // Saving with the root as the data folder leaves Data empty, so the file compared below can
    // have got there only through the restore.
    ASSERT_TRUE(saveDeviceBackup(registers(7), f.root.path(), 3, 4, f.chosen).ok);
    const auto out = restoreDeviceBackup(f.chosen, f.data, 3, 4);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复完毕"});
    EXPECT_EQ(readFileBytes(f.data / "DeviceDataBackupFile34.dat"), readFileBytes(f.chosen / "DeviceDataBackupFile34.dat"));
}

struct RefusedBackupCase {
    std::string name;
    std::function<void(const fs::path& file)> put;  // what the chosen folder holds
    std::string text;                                // the line after "恢复失败"
};
void PrintTo(const RefusedBackupCase& c, std::ostream* os) { *os << c.name; }
class DeviceRestoreRefused : public ::testing::TestWithParam<RefusedBackupCase> {};

TEST_P(DeviceRestoreRefused, SaysWhyNamingTheFileAndDataStaysAsItWas)
{
    const auto& c = GetParam();
    Folders f;
    writeFileBytes(f.data / "DeviceDataBackupFile12.dat", "current");
    c.put(f.chosen / "DeviceDataBackupFile12.dat");
    const auto out = restoreDeviceBackup(f.chosen, f.data, 1, 2);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复失败\n" + c.text});
    EXPECT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(readFileBytes(f.data / "DeviceDataBackupFile12.dat"), "current");
    EXPECT_TRUE(leftovers(f.data).empty());
}

namespace {

// Starts from a complete, valid file, so the one change is the sole cause of the refusal.
std::string backupWith(const std::function<void(std::string&)>& change)
{
    const auto regs = registers(3);
    const auto bytes = backupFileBytes(regs);
    std::string file(bytes.begin(), bytes.end());
    change(file);
    return file;
}

}  // namespace

// NoFile puts a full-sized file of group 3 beside the missing one: a similar name must not be
// accepted. The truncated file has wrong index bytes as well, yet its size is what gets reported,
// so the size is tested before the records.
INSTANTIATE_TEST_SUITE_P(
    Files, DeviceRestoreRefused,
    ::testing::Values(
        RefusedBackupCase{"NoFile", [](const fs::path& p) { writeFileBytes(p.parent_path() / "DeviceDataBackupFile13.dat", std::string(242000, 'x')); },
                          "文件夹中没有 DeviceDataBackupFile12.dat"},
        RefusedBackupCase{"Truncated", [](const fs::path& p) { writeFileBytes(p, std::string(1000, 'x')); },
                          "DeviceDataBackupFile12.dat 不是完整的设备数据备份：大小为 1000 字节，应为 242000 字节"},
        RefusedBackupCase{"Empty", [](const fs::path& p) { writeFileBytes(p, ""); },
                          "DeviceDataBackupFile12.dat 不是完整的设备数据备份：大小为 0 字节，应为 242000 字节"},
        // Records 3 and 4 swapped: the right size and the right values, in the wrong places.
        RefusedBackupCase{"TwoRecordsSwapped",
                          [](const fs::path& p) {
                              writeFileBytes(p, backupWith([](std::string& b) {
                                                 // Bytes 12 to 15 are record 3 and 16 to 19 record 4,
                                                 // counted from 0. The message counts records from 1,
                                                 // so the first mismatch is its record 4, holding
                                                 // register 4 where 3 belongs.
                                                 std::swap_ranges(b.begin() + 12, b.begin() + 16, b.begin() + 16);
                                             }));
                          },
                          "DeviceDataBackupFile12.dat 不是完整的设备数据备份：第 4 条记录是寄存器 4，应为寄存器 3"},
        // Values of the right size with no index column at all (a dump of bare words).
        RefusedBackupCase{"NoIndexColumn",
                          [](const fs::path& p) {
                              writeFileBytes(p, backupWith([](std::string& b) {
                                                 // Both index bytes become 0x11, so each record
                                                 // claims register 0x1111 = 4369 and the first one is
                                                 // already refused.
                                                 for (std::size_t k = 0; k < b.size(); k += 4) b[k] = b[k + 1] = 0x11;
                                             }));
                          },
                          "DeviceDataBackupFile12.dat 不是完整的设备数据备份：第 1 条记录是寄存器 4369，应为寄存器 0"},
        RefusedBackupCase{"LastRecordWrong",
                          [](const fs::path& p) {
                              // Clears the low index byte of the last record: 60499 is 0xEC53, and
                              // 0xEC00 is 60416. The check has to run to the very end to find it.
                              writeFileBytes(p, backupWith([](std::string& b) { b[b.size() - 4] = 0; }));
                          },
                          "DeviceDataBackupFile12.dat 不是完整的设备数据备份：第 60500 条记录是寄存器 60416，应为寄存器 60499"},
        RefusedBackupCase{"AFolderAtTheName", [](const fs::path& p) { fs::create_directories(p / "x"); },
                          "无法读取 DeviceDataBackupFile12.dat"}),
    [](const auto& info) { return info.param.name; });

TEST(NewFolderName, OnlyOneFolderInsideTheSelectedOne)
{
    // No value means the name is accepted. Three dots are an ordinary name, unlike "." and "..",
    // which lead to existing folders.
    for (const char* ok : {"新建文件夹", "backup 2024", "a.b", "..."}) EXPECT_FALSE(checkNewFolderName(ok)) << ok;
    for (const char* bad : {"", "   ", ".", "..", "../x", "a/b", "/tmp/x", "a\\b", "C:\\x", "C:x", "x/.."}) {
        const auto m = checkNewFolderName(bad);
        ASSERT_TRUE(m) << bad;
        EXPECT_EQ(*m, kFolderNameInvalid);
    }
}

