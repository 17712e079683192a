// The backup files: the device backup's name and layout, the copies in and out of Data, the
// parameter files, and the folder-name rule of the folder picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "backup/BackupCopies.h"
#include "backup/BackupFiles.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;
using bmtest::ReadFileBytes;
using bmtest::WriteFileBytes;

namespace {

std::vector<std::uint16_t> Registers(std::uint16_t salt)
{
    std::vector<std::uint16_t> r(kBackupRecords);
    for (int k = 0; k < kBackupRecords; ++k) r[k] = static_cast<std::uint16_t>(k * 3 + salt);
    return r;
}

struct Folders {
    bmtest::TempRoot root;
    fs::path data = root / "Data";
    fs::path chosen = root / "chosen";
    Folders()
    {
        fs::create_directories(data);
        fs::create_directories(chosen);
    }
};

std::vector<std::string> Leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part") != std::string::npos) names.push_back(e.path().string());
    return names;
}

}  // namespace

TEST(BackupFileName, UnitAndGroupInDecimalWithoutSeparator)
{
    EXPECT_EQ(DeviceBackupFileName(1, 2), "DeviceDataBackupFile12.dat");
    EXPECT_EQ(DeviceBackupFileName(9, 4), "DeviceDataBackupFile94.dat");
}

TEST(BackupFileName, UnitOneGroupTwelveAndUnitElevenGroupTwoShareTheName)
{
    EXPECT_EQ(DeviceBackupFileName(1, 12), DeviceBackupFileName(11, 2));
    EXPECT_EQ(SameBackupFileName(1, 12), (std::vector<std::pair<int, int>>{{11, 2}}));
    EXPECT_EQ(SameBackupFileName(11, 2), (std::vector<std::pair<int, int>>{{1, 12}}));
    EXPECT_TRUE(SameBackupFileName(1, 2).empty());
    EXPECT_TRUE(SameBackupFileName(9, 9).empty());
}

TEST(BackupFile, SixtyThousandFiveHundredRecordsRecordKHoldingRegisterK)
{
    const auto regs = Registers(5);
    const auto bytes = BackupFileBytes(regs);
    ASSERT_EQ(bytes.size(), 60500u * 4);
    for (std::size_t k : {0u, 1u, 255u, 256u, 60499u}) {
        const std::size_t at = k * 4;
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, static_cast<int>(k));
        EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8, regs[k]);
    }
}

TEST(DeviceBackupCopies, SavedInDataAndCopiedIntoTheChosenFolderReplacingAnOlderCopy)
{
    Folders f;
    WriteFileBytes(f.chosen / "DeviceDataBackupFile12.dat", "old");
    const auto out = SaveDeviceBackup(Registers(1), f.data, 1, 2, f.chosen);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份完毕"});
    const std::string local = ReadFileBytes(f.data / "DeviceDataBackupFile12.dat");
    EXPECT_EQ(local.size(), 242000u);
    EXPECT_EQ(ReadFileBytes(f.chosen / "DeviceDataBackupFile12.dat"), local);
    EXPECT_TRUE(Leftovers(f.chosen).empty());
    EXPECT_TRUE(Leftovers(f.data).empty());
}

TEST(DeviceBackupCopies, IncompleteReadingLeavesThePreviousFilesAsTheyWere)
{
    Folders f;
    WriteFileBytes(f.data / "DeviceDataBackupFile12.dat", "previous");
    auto regs = Registers(1);
    regs.resize(1000);
    const auto out = SaveDeviceBackup(regs, f.data, 1, 2, f.chosen);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份失败"});
    EXPECT_EQ(ReadFileBytes(f.data / "DeviceDataBackupFile12.dat"), "previous");
    EXPECT_FALSE(fs::exists(f.chosen / "DeviceDataBackupFile12.dat"));
}

TEST(DeviceBackupCopies, MissingChosenFolder_BackupFailedLocalFileKept)
{
    Folders f;
    const auto out = SaveDeviceBackup(Registers(1), f.data, 1, 2, f.root / "gone");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份失败"});
    EXPECT_EQ(ReadFileBytes(f.data / "DeviceDataBackupFile12.dat").size(), 242000u);
}

TEST(DeviceRestore, CopiesTheGroupsFileIntoData)
{
    Folders f;
    ASSERT_TRUE(SaveDeviceBackup(Registers(7), f.root.path(), 3, 4, f.chosen).ok);
    const auto out = RestoreDeviceBackup(f.chosen, f.data, 3, 4);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复完毕"});
    EXPECT_EQ(ReadFileBytes(f.data / "DeviceDataBackupFile34.dat"), ReadFileBytes(f.chosen / "DeviceDataBackupFile34.dat"));
}

TEST(DeviceRestore, FolderWithoutTheFile_RestoreFailedDataUnchanged)
{
    Folders f;
    WriteFileBytes(f.data / "DeviceDataBackupFile12.dat", "current");
    WriteFileBytes(f.chosen / "DeviceDataBackupFile13.dat", std::string(242000, 'x'));
    const auto out = RestoreDeviceBackup(f.chosen, f.data, 1, 2);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复失败"});
    EXPECT_EQ(ReadFileBytes(f.data / "DeviceDataBackupFile12.dat"), "current");
    EXPECT_FALSE(fs::exists(f.data / "DeviceDataBackupFile13.dat"));
}

TEST(DeviceRestore, TruncatedFileIsRefused)
{
    Folders f;
    WriteFileBytes(f.data / "DeviceDataBackupFile12.dat", "current");
    WriteFileBytes(f.chosen / "DeviceDataBackupFile12.dat", std::string(1000, 'x'));
    EXPECT_FALSE(RestoreDeviceBackup(f.chosen, f.data, 1, 2).ok);
    EXPECT_EQ(ReadFileBytes(f.data / "DeviceDataBackupFile12.dat"), "current");
}

namespace {

void WriteParameterFiles(const fs::path& dir, const std::string& tag)
{
    WriteFileBytes(dir / "TSFileData.dat", std::string(72, tag[0]));
    WriteFileBytes(dir / "BatteryGroupFileData.dat", std::string(464 * 2, tag[0]));
    WriteFileBytes(dir / "UserFileData.dat", std::string(48, tag[0]));
    WriteFileBytes(dir / "TotalInfoFileData.dat", std::string(256, tag[0]));
}

}  // namespace

TEST(ParameterBackup, CopiesTheThreeFilesReplacingOlderOnesButNotTheTitle)
{
    Folders f;
    WriteParameterFiles(f.data, "n");
    WriteParameterFiles(f.chosen, "o");
    fs::remove(f.chosen / "TotalInfoFileData.dat");
    const auto out = BackupParameterFiles(f.data, f.chosen);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份完毕"});
    for (const char* name : {"TSFileData.dat", "BatteryGroupFileData.dat", "UserFileData.dat"})
        EXPECT_EQ(ReadFileBytes(f.chosen / name), ReadFileBytes(f.data / name)) << name;
    EXPECT_FALSE(fs::exists(f.chosen / "TotalInfoFileData.dat"));
}

TEST(ParameterBackup, MissingFileHasItsMessageAndTheOthersGoOn)
{
    Folders f;
    WriteParameterFiles(f.data, "n");
    fs::remove(f.data / "BatteryGroupFileData.dat");
    const auto out = BackupParameterFiles(f.data, f.chosen);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"电池组文件备份失败"});
    EXPECT_TRUE(fs::exists(f.chosen / "TSFileData.dat"));
    EXPECT_TRUE(fs::exists(f.chosen / "UserFileData.dat"));
}

TEST(ParameterRestore, FolderWithOnlyTheStations_RestoresThemReportsTwoFailuresNoFinalMessage)
{
    Folders f;
    WriteParameterFiles(f.data, "c");
    WriteFileBytes(f.chosen / "TSFileData.dat", std::string(144, 'b'));
    const auto out = RestoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, (std::vector<std::string>{"电池组文件恢复失败", "用户文件恢复失败"}));
    EXPECT_EQ(ReadFileBytes(f.data / "TSFileData.dat"), std::string(144, 'b'));
    EXPECT_EQ(ReadFileBytes(f.data / "BatteryGroupFileData.dat"), std::string(928, 'c'));
    EXPECT_EQ(ReadFileBytes(f.data / "UserFileData.dat"), std::string(48, 'c'));
}

TEST(ParameterRestore, OperatorIsRefusedTheUserFileTheOtherTwoAreRestored)
{
    Folders f;
    WriteParameterFiles(f.data, "c");
    WriteParameterFiles(f.chosen, "b");
    const auto out = RestoreParameterFiles(f.chosen, f.data, Restorer::Operator);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"用户文件只能由管理员恢复"});
    EXPECT_EQ(ReadFileBytes(f.data / "TSFileData.dat"), std::string(72, 'b'));
    EXPECT_EQ(ReadFileBytes(f.data / "BatteryGroupFileData.dat"), std::string(928, 'b'));
    EXPECT_EQ(ReadFileBytes(f.data / "UserFileData.dat"), std::string(48, 'c'));
    EXPECT_EQ(ReadFileBytes(f.data / "TotalInfoFileData.dat"), std::string(256, 'c'));
}

TEST(ParameterRestore, AdministratorRestoresAllThreeWithTheFinalMessage)
{
    Folders f;
    WriteParameterFiles(f.data, "c");
    WriteParameterFiles(f.chosen, "b");
    const auto out = RestoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复完毕"});
    EXPECT_EQ(ReadFileBytes(f.data / "UserFileData.dat"), std::string(48, 'b'));
    EXPECT_EQ(ReadFileBytes(f.data / "TotalInfoFileData.dat"), std::string(256, 'c'));  // the title stays
}

TEST(ParameterRestore, FileOfBrokenRecordsIsRefusedAndTheCurrentOneKept)
{
    Folders f;
    WriteParameterFiles(f.data, "c");
    WriteParameterFiles(f.chosen, "b");
    WriteFileBytes(f.chosen / "UserFileData.dat", std::string(50, 'b'));
    const auto out = RestoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_EQ(out.messages, std::vector<std::string>{"用户文件恢复失败"});
    EXPECT_EQ(ReadFileBytes(f.data / "UserFileData.dat"), std::string(48, 'c'));
}

TEST(NewFolderName, OnlyOneFolderInsideTheSelectedOne)
{
    for (const char* ok : {"新建文件夹", "backup 2024", "a.b", "..."}) EXPECT_FALSE(CheckNewFolderName(ok)) << ok;
    for (const char* bad : {"", "   ", ".", "..", "../x", "a/b", "/tmp/x", "a\\b", "C:\\x", "C:x", "x/.."}) {
        const auto m = CheckNewFolderName(bad);
        ASSERT_TRUE(m) << bad;
        EXPECT_EQ(*m, kFolderNameInvalid);
    }
}

TEST(ParameterRestore, WithoutUserFile_LeavesItUnaskedAndFinishes)
{
    Folders f;
    WriteParameterFiles(f.data, "c");
    WriteParameterFiles(f.chosen, "b");
    const auto out = RestoreParameterFiles(f.chosen, f.data, Restorer::WithoutUserFile);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"恢复完毕"});
    EXPECT_EQ(ReadFileBytes(f.data / "UserFileData.dat"), std::string(48, 'c'));
    EXPECT_EQ(ReadFileBytes(f.data / "TSFileData.dat"), std::string(72, 'b'));
}
