// The parameter files out of Data and back: every file to restore is checked before any is
// replaced, a refusal names the file and leaves Data as it was, and the end says which files
// were restored.
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

#include "backup/BackupCopies.h"
#include "backup/ParameterFixtures.h"

using namespace bm;
namespace fs = std::filesystem;
using bmtest::parameterFilesIn;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// Restores and backs up the station, group and user files between two temporary folders and
// compares messages, contents and modes. Folders fills Data with files tagged c and the chosen
// folder with files tagged b, so the contents tell which side a file came from. The tests alter
// these folders, run the call and look at the result. A refused file must leave Data byte for byte
// as before, while a restore by an operator goes ahead without the user file and closes with this
// text.
const std::string kTwoOfThree = "站点文件、电池组文件恢复完毕，用户文件未恢复";

struct Folders {
    bmtest::TempRoot root;
    fs::path data = root / "Data";
    fs::path chosen = root / "chosen";
    Folders()
    {
        bmtest::writeParameterFiles(data, 'c');
        bmtest::writeParameterFiles(chosen, 'b');
    }
};

// Masks off the file type bits and gives -1 when stat fails, which equals no mode, so a missing
// file fails the comparison.
int modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool hasLeftovers(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part") != std::string::npos) return true;
    return false;
}

}  // namespace

struct RefusedCase {
    std::string name;
    // Files not listed keep the good copy tagged b. An empty string and nullopt are different
    // cases: an empty file and no file.
    std::vector<std::pair<std::string, std::optional<std::string>>> folder;  // nullopt: no such file
    // One text per refused file, in the order stations, groups, users; the test adds the closing
    // line itself.
    std::vector<std::string> texts;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class ParameterRestoreRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ParameterRestoreRefused, NamesTheFileAndReplacesNone)
{
    const auto& c = GetParam();
    Folders f;
    for (const auto& [name, content] : c.folder) {
        if (content)
            writeFileBytes(f.chosen / name, *content);
        else
            fs::remove(f.chosen / name);
    }
    const std::string before = parameterFilesIn(f.data);
    const auto out = restoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_FALSE(out.ok);
    auto texts = c.texts;
    texts.push_back(kParametersNotRestored);
    EXPECT_EQ(out.messages, texts);
    EXPECT_EQ(out.errors.size(), c.texts.size());
    EXPECT_EQ(parameterFilesIn(f.data), before);
    EXPECT_FALSE(hasLeftovers(f.data));
}

// The garbage has whole-record sizes, 72, 464 and 48 bytes a record, so the contents have to be
// refused, not the size. Fixed seeds make it the same in each run. Of the three empty files two
// are refused, as an empty group list is allowed. The partial record is two users of 48 bytes and
// 2 bytes more, 98 in all; the bad station follows two good ones and so is record 3.
INSTANTIATE_TEST_SUITE_P(
    Files, ParameterRestoreRefused,
    ::testing::Values(
        RefusedCase{"ThreeEmptyFiles",
                    {{"TSFileData.dat", ""}, {"BatteryGroupFileData.dat", ""}, {"UserFileData.dat", ""}},
                    {"站点文件恢复失败\nTSFileData.dat 中没有站点", "用户文件恢复失败\nUserFileData.dat 中没有用户"}},
        RefusedCase{"GarbageOfPlausibleSizes",
                    {{"TSFileData.dat", bmtest::garbage(72 * 3, 1)},
                     {"BatteryGroupFileData.dat", bmtest::garbage(464 * 2, 2)},
                     {"UserFileData.dat", bmtest::garbage(48 * 4, 3)}},
                    {"站点文件恢复失败\nTSFileData.dat 的第 1 条记录无法识别",
                     "电池组文件恢复失败\nBatteryGroupFileData.dat 的第 1 条记录无法识别",
                     "用户文件恢复失败\nUserFileData.dat 的第 1 条记录无法识别"}},
        RefusedCase{"PartialRecord",
                    {{"UserFileData.dat", bmtest::userRecordFile('b') + "xy"}},
                    {"用户文件恢复失败\nUserFileData.dat 的大小（98 字节）不是 48 字节记录的整数倍"}},
        RefusedCase{"NoAdministrator",
                    {{"UserFileData.dat", bmtest::userRecordFile('b', false)}},
                    {"用户文件恢复失败\nUserFileData.dat 中没有管理员用户，恢复后将无人能管理用户"}},
        RefusedCase{"OneBadRecordBehindGoodOnes",
                    {{"TSFileData.dat", bmtest::stationRecordFile('b') + bmtest::garbage(72, 4)}},
                    {"站点文件恢复失败\nTSFileData.dat 的第 3 条记录无法识别"}},
        RefusedCase{"NoGroupFile",
                    {{"BatteryGroupFileData.dat", std::nullopt}},
                    {"电池组文件恢复失败\n文件夹中没有 BatteryGroupFileData.dat"}},
        RefusedCase{"NothingAtAll",
                    {{"TSFileData.dat", std::nullopt}, {"BatteryGroupFileData.dat", std::nullopt}, {"UserFileData.dat", std::nullopt}},
                    {"站点文件恢复失败\n文件夹中没有 TSFileData.dat",
                     "电池组文件恢复失败\n文件夹中没有 BatteryGroupFileData.dat",
                     "用户文件恢复失败\n文件夹中没有 UserFileData.dat"}}),
    [](const auto& info) { return info.param.name; });

TEST(ParameterRestore, EmptyGroupFileIsAStationListWithoutGroups)
{
    Folders f;
    // A file without stations or users is refused, one without groups isn't: the empty file
    // replaces the old one in Data.
    writeFileBytes(f.chosen / "BatteryGroupFileData.dat", "");
    const auto out = restoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(readFileBytes(f.data / "BatteryGroupFileData.dat"), "");
}

struct RestorerCase {
    std::string name;
    Restorer who;
    // The operator gets false although two files were restored, because the user file was refused;
    // leaving it out by choice gives true with the same closing text.
    bool ok;
    std::vector<std::string> texts;
    char userFile;  // whose user file Data holds afterwards
};
void PrintTo(const RestorerCase& c, std::ostream* os) { *os << c.name; }
class ParameterRestoreBy : public ::testing::TestWithParam<RestorerCase> {};

TEST_P(ParameterRestoreBy, SaysWhichFilesWereRestored)
{
    const auto& c = GetParam();
    Folders f;
    if (c.who != Restorer::Administrator) writeFileBytes(f.chosen / "UserFileData.dat", bmtest::garbage(48, 5));  // not even read
    const auto out = restoreParameterFiles(f.chosen, f.data, c.who);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.messages, c.texts);
    EXPECT_EQ(readFileBytes(f.data / "TSFileData.dat"), bmtest::stationRecordFile('b'));
    EXPECT_EQ(readFileBytes(f.data / "BatteryGroupFileData.dat"), bmtest::groupRecordFile('b'));
    EXPECT_EQ(readFileBytes(f.data / "UserFileData.dat"), bmtest::userRecordFile(c.userFile));
    EXPECT_FALSE(hasLeftovers(f.data));
}

INSTANTIATE_TEST_SUITE_P(
    Users, ParameterRestoreBy,
    ::testing::Values(RestorerCase{"Administrator", Restorer::Administrator, true, {"恢复完毕"}, 'b'},
                      RestorerCase{"Operator", Restorer::Operator, false, {"用户文件只能由管理员恢复", kTwoOfThree}, 'c'},
                      RestorerCase{"WithoutUserFile", Restorer::WithoutUserFile, true, {kTwoOfThree}, 'c'}),
    [](const auto& info) { return info.param.name; });

// The station file is still checked when the user file is already ruled out, and its refusal holds
// back the good group file too. The messages come in that order.
TEST(ParameterRestore, OperatorWithABadStationFile_RestoresNothing)
{
    Folders f;
    writeFileBytes(f.chosen / "TSFileData.dat", "");
    const std::string before = parameterFilesIn(f.data);
    const auto out = restoreParameterFiles(f.chosen, f.data, Restorer::Operator);
    EXPECT_EQ(out.messages, (std::vector<std::string>{"用户文件只能由管理员恢复", "站点文件恢复失败\nTSFileData.dat 中没有站点",
                                                      kParametersNotRestored}));
    EXPECT_EQ(parameterFilesIn(f.data), before);
}

TEST(ParameterRestore, RestoredUserFileIsItsOwnersAloneWhateverTheCopysMode)
{
    Folders f;
    // Both the copy and the old file are open to others, so taking over either mode would give
    // something other than 0600.
    fs::permissions(f.chosen / "UserFileData.dat", fs::perms(0666));
    fs::permissions(f.data / "UserFileData.dat", fs::perms(0644));
    fs::permissions(f.data / "TSFileData.dat", fs::perms(0640));
    ASSERT_TRUE(restoreParameterFiles(f.chosen, f.data, Restorer::Administrator).ok);
    EXPECT_EQ(modeOf(f.data / "UserFileData.dat"), 0600);
    EXPECT_EQ(modeOf(f.data / "TSFileData.dat"), 0640);  // the mode of the file it replaced

    // With no old file there is no mode to take over, and 0600 still has to come out.
    fs::remove(f.data / "UserFileData.dat");
    ASSERT_TRUE(restoreParameterFiles(f.chosen, f.data, Restorer::Administrator).ok);
    EXPECT_EQ(modeOf(f.data / "UserFileData.dat"), 0600);
}

TEST(ParameterRestore, FileThatCannotBePutInPlace_TheOnesBeforeItGetTheirOldContentsBack)
{
    Folders f;
    // The file has to go before a folder can take its name. Stations and groups are put in place
    // before users, so two files have already been replaced when this one fails, and their old
    // contents have to be brought back.
    fs::remove(f.data / "UserFileData.dat");
    fs::create_directories(f.data / "UserFileData.dat/x");  // the last rename fails
    const std::string stations = readFileBytes(f.data / "TSFileData.dat");
    const std::string groups = readFileBytes(f.data / "BatteryGroupFileData.dat");
    const auto out = restoreParameterFiles(f.chosen, f.data, Restorer::Administrator);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, (std::vector<std::string>{"用户文件恢复失败\n无法写入 " + (f.data / "UserFileData.dat").string(),
                                                      kParametersNotRestored}));
    EXPECT_EQ(readFileBytes(f.data / "TSFileData.dat"), stations);
    EXPECT_EQ(readFileBytes(f.data / "BatteryGroupFileData.dat"), groups);
    EXPECT_FALSE(hasLeftovers(f.data));
}

TEST(ParameterRestore, NoDataFolderYet_MadeAndFilled)
{
    Folders f;
    // With Data gone there are no old files to keep or give back, and the restore has to make the
    // folder itself.
    fs::remove_all(f.data);
    ASSERT_TRUE(restoreParameterFiles(f.chosen, f.data, Restorer::Administrator).ok);
    EXPECT_EQ(parameterFilesIn(f.data), parameterFilesIn(f.chosen));
}

TEST(ParameterBackup, CopiesTheThreeFilesReplacingOlderOnesButNotTheTitle)
{
    Folders f;
    // The title file is present in Data, so its absence from the chosen folder shows that it was
    // passed over, not missing.
    writeFileBytes(f.data / "TotalInfoFileData.dat", fx::titleBytes("T"));
    const auto out = backupParameterFiles(f.data, f.chosen);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, std::vector<std::string>{"备份完毕"});
    EXPECT_EQ(parameterFilesIn(f.chosen), parameterFilesIn(f.data));
    EXPECT_FALSE(fs::exists(f.chosen / "TotalInfoFileData.dat"));
    EXPECT_EQ(modeOf(f.chosen / "UserFileData.dat"), 0600);
}

TEST(ParameterBackup, MissingFileHasItsMessageAndTheOthersGoOn)
{
    // Builds its own folders: with Folders the chosen one would already hold all three files, and
    // the exists() checks below would pass without a copy.
    bmtest::TempRoot root;
    bmtest::writeParameterFiles(root / "Data", 'n');
    fs::create_directories(root / "chosen");
    fs::remove(root / "Data/BatteryGroupFileData.dat");
    const auto out = backupParameterFiles(root / "Data", root / "chosen");
    EXPECT_FALSE(out.ok);
    // The failure text stands alone, without the closing line of a full backup, though two files
    // were copied.
    EXPECT_EQ(out.messages, std::vector<std::string>{"电池组文件备份失败"});
    EXPECT_TRUE(fs::exists(root / "chosen/TSFileData.dat"));
    EXPECT_TRUE(fs::exists(root / "chosen/UserFileData.dat"));
}
