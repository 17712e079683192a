// The copies into folders other people may write: links planted at the temporary names (the
// predictable ones of older versions) or at the final names are never written through, and
// temporary files left by a killed copy go at the next one.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/BackupCopies.h"
#include "backup/ParameterFixtures.h"

using namespace bm;
namespace fs = std::filesystem;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// Checks that the backup and restore copies do not write through symbolic links and leave no
// temporary files behind. Each operation in the table lists the files it writes; the link tests
// plant a link at each of those places, run the operation, then look at the link's target and at
// the folders. The targets sit in a victims folder outside Data and chosen, so a changed target
// means a write went through a link. The remaining tests cover stale temporary files,
// readFileWhole on a FIFO and on a large file, and a staged file dropped before its commit.
struct Site {
    bmtest::TempRoot root;
    fs::path data = root / "Data";
    fs::path chosen = root / "chosen";
    fs::path victims = root / "victims";
    Site()
    {
        bmtest::writeParameterFiles(data, 'c');
        bmtest::writeParameterFiles(chosen, 'b');
        fs::create_directories(victims);
    }

    // A link at `at` to a file of our own that must stay as it is (or, when dangling, must not come to be).
    fs::path plant(const fs::path& at, bool dangling)
    {
        // The victim's name depends only on the file name, so links planted under the same name in
        // Data and in chosen share one victim: both DeviceBackup links at the final names point at
        // DeviceDataBackupFile12.dat.victim.
        const fs::path victim = victims / (at.filename().string() + (dangling ? ".absent" : ".victim"));
        if (!dangling) writeFileBytes(victim, "victim");
        std::error_code ec;
        fs::remove(at, ec);
        fs::create_symlink(victim, at);
        return victim;
    }
};

std::vector<std::uint16_t> registers()
{
    std::vector<std::uint16_t> r(kBackupRecords);
    // The cast wraps modulo 65536: index 9363 gives 65541, stored as 5.
    for (int k = 0; k < kBackupRecords; ++k) r[k] = static_cast<std::uint16_t>(k * 7);
    return r;
}

// The name every copy used before: the folder, a dot, the name, ".part" and our process id.
fs::path oldTempName(const fs::path& dir, const std::string& name)
{
    // The operations run in this same process, so getpid() here yields exactly the name the old
    // scheme would have picked.
    return dir / ("." + name + ".part" + std::to_string(::getpid()));
}

struct Operation {
    std::string name;
    std::function<CopyOutcome(Site&)> run;
    std::vector<std::pair<std::string, std::string>> writes;  // folder ("Data" or "chosen"), file name
};

const Operation kOperations[] = {
    {"DeviceBackup", [](Site& s) { return saveDeviceBackup(registers(), s.data, 1, 2, s.chosen); },
     {{"chosen", "DeviceDataBackupFile12.dat"}, {"Data", "DeviceDataBackupFile12.dat"}}},
    {"DeviceRestore",
     [](Site& s) {
         // A restore needs a complete backup to read, so one is made just before the call. Only
         // the Data file is listed as written, so no link stands at this name.
         const auto bytes = backupFileBytes(registers());
         writeFileBytes(s.chosen / "DeviceDataBackupFile12.dat", std::string(bytes.begin(), bytes.end()));
         return restoreDeviceBackup(s.chosen, s.data, 1, 2);
     },
     {{"Data", "DeviceDataBackupFile12.dat"}}},
    {"ParameterBackup", [](Site& s) { return backupParameterFiles(s.data, s.chosen); },
     {{"chosen", "TSFileData.dat"}, {"chosen", "BatteryGroupFileData.dat"}, {"chosen", "UserFileData.dat"}}},
    {"ParameterRestore", [](Site& s) { return restoreParameterFiles(s.chosen, s.data, Restorer::Administrator); },
     {{"Data", "TSFileData.dat"}, {"Data", "BatteryGroupFileData.dat"}, {"Data", "UserFileData.dat"}}},
};

void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }

std::vector<std::string> links(const fs::path& dir)
{
    std::vector<std::string> out;
    // is_symlink looks at the entry itself, so dangling links are counted too.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_symlink()) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

class PlantedLinks : public ::testing::TestWithParam<Operation> {};

TEST_P(PlantedLinks, AtTheOldTemporaryNames_NotFollowedAndGone)
{
    for (const bool dangling : {false, true}) {
        Site s;
        std::vector<fs::path> victims;
        for (const auto& [dir, name] : GetParam().writes) victims.push_back(s.plant(oldTempName(s.root / dir, name), dangling));
        const auto out = GetParam().run(s);
        EXPECT_TRUE(out.ok) << (out.errors.empty() ? "" : out.errors.front());
        // A write through a dangling link would create its target, and one through a live link
        // would change the target's bytes.
        for (const auto& v : victims) {
            if (dangling)
                EXPECT_FALSE(fs::exists(v)) << v;
            else
                EXPECT_EQ(readFileBytes(v), "victim") << v;
        }
        EXPECT_TRUE(links(s.data).empty());
        EXPECT_TRUE(links(s.chosen).empty());
    }
}

TEST_P(PlantedLinks, AtTheFinalNames_ReplacedNotWrittenThrough)
{
    Site s;
    std::vector<fs::path> victims;
    for (const auto& [dir, name] : GetParam().writes) victims.push_back(s.plant(s.root / dir / name, false));
    const std::vector<std::string> before = [&] {
        std::vector<std::string> b;
        for (const auto& v : victims) b.push_back(readFileBytes(v));
        return b;
    }();
    const auto out = GetParam().run(s);
    EXPECT_TRUE(out.ok) << (out.errors.empty() ? "" : out.errors.front());
    for (std::size_t i = 0; i < victims.size(); ++i) EXPECT_EQ(readFileBytes(victims[i]), before[i]) << victims[i];
    for (const auto& [dir, name] : GetParam().writes) EXPECT_FALSE(fs::is_symlink(s.root / dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Copies, PlantedLinks, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return info.param.name; });

TEST(Leftovers, OursGoAtTheNextCopyOthersStay)
{
    Site s;
    // A leftover is a dot, the name of a copied file, .part and a suffix, here a decimal number or
    // sixteen hex digits.
    const std::vector<std::string> ours = {".TSFileData.dat.part4242", ".TSFileData.dat.part0123456789abcdef",
                                           ".UserFileData.dat.part77"};
    // Near misses, in order: letters after .part that are no such suffix, no leading dot, no
    // suffix at all, another file name, and an unrelated file.
    const std::vector<std::string> others = {".TSFileData.dat.partial", "TSFileData.dat.part1", ".TSFileData.dat.part",
                                             ".TSFileData.datx.part1", "notes.txt"};
    for (const auto& n : ours) writeFileBytes(s.chosen / n, "left by a killed copy");
    for (const auto& n : others) writeFileBytes(s.chosen / n, "not ours");
    fs::create_directories(s.chosen / ".BatteryGroupFileData.dat.part99");  // a folder is nobody's leftover
    ASSERT_TRUE(backupParameterFiles(s.data, s.chosen).ok);
    for (const auto& n : ours) EXPECT_FALSE(fs::exists(s.chosen / n)) << n;
    for (const auto& n : others) EXPECT_EQ(readFileBytes(s.chosen / n), "not ours") << n;
    EXPECT_TRUE(fs::is_directory(s.chosen / ".BatteryGroupFileData.dat.part99"));
}

TEST(WholeFile, FifoAtTheNameIsNotAFileAndDoesNotHang)
{
    bmtest::TempRoot root;
    const fs::path fifo = root / "TSFileData.dat";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ReadResult r = readFileWhole(fifo);
    EXPECT_EQ(r.status, ReadResult::NotAFile);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(WholeFile, LargerThanAllowedIsNotRead)
{
    bmtest::TempRoot root;
    writeFileBytes(root / "big", std::string(1001, 'x'));
    // The limit is inclusive: 1001 bytes are refused at 1000 and read at 1001.
    EXPECT_EQ(readFileWhole(root / "big", 1000).status, ReadResult::TooLarge);
    const ReadResult r = readFileWhole(root / "big", 1001);
    EXPECT_EQ(r.status, ReadResult::Read);
    EXPECT_EQ(r.bytes.size(), 1001u);
}

TEST(WholeFile, UncommittedStagedFileLeavesNothing)
{
    bmtest::TempRoot root;
    writeFileBytes(root / "f", "old");
    {
        // The inner scope destroys the staged file without a commit, so the checks after it see
        // what the destructor left.
        StagedFile staged;
        const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
        // write() returns something that tests false on success.
        ASSERT_FALSE(staged.write(root / "f", bytes));
    }
    EXPECT_EQ(readFileBytes(root / "f"), "old");
    // One entry means f alone, so the temporary file is gone as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}
