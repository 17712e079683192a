// A connection whose file is lost under it: deleted, replaced, its locks dropped by a descriptor
// closed elsewhere in the program and its -wal removed by another program. The next statement
// notices, opens the file again and says so; nothing put afterwards goes where no reader sees it.
// And a symbolic link named like the file is refused, as the day logs refuse one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <functional>

#include "StoreFixture.h"
#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"
#include "store/HistoryStore.h"
#include "support/ProcLocks.h"
#include "support/TempRoot.h"

using namespace bm::store;
namespace fs = std::filesystem;
using bmtest::at;

namespace {

std::vector<StoredRecord> minutes(int first, int count)
{
    std::vector<StoredRecord> out;
    for (int i = first; i < first + count; ++i) out.push_back({at("2026-03-01 00:00:00").addSecs(60 * i), {{"i", i}}});
    return out;
}

// What a fresh connection (another program) sees of station 1 group 1.
std::size_t seenByAnother(const fs::path& file)
{
    HistoryStore reader;
    if (auto st = reader.open(file); !st) return 0;
    return reader.range(HistoryKind::Vol, 1, 1).value.size();
}

// Another program that puts one set of `count` records and reads them back.
void anotherProgramPuts(const fs::path& file, int firstSet, int count)
{
    QProcess child;
    child.start(QString::fromStdString((bmtest::binDir() / "store_put_child").string()),
                {QString::fromStdString(file.string()), QString::number(firstSet), QString::number(count), "1"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

struct LostCase {
    const char* name;
    std::function<void(const fs::path& file)> lose;
    const char* logged;
    std::size_t keptBefore;  // of the 10 records put before the loss, those a reader sees after
};

TEST(StoreLostFile, FileGoneUnderAnOpenConnection_NextPutOpensItAgain_NothingPutIsLost)
{
    const auto remove = [](const fs::path& f) { fs::remove(f); };
    const auto removeAll = [](const fs::path& f) {
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(f.string() + s);
    };
    const auto replace = [](const fs::path& f) {
        const auto other = f.parent_path() / "restored.db";
        {
            HistoryStore s;
            ASSERT_TRUE(s.open(other));
            ASSERT_TRUE(s.put(HistoryKind::Vol, 1, 1, minutes(1000, 3)));
        }
        fs::rename(other, f);
    };
    const LostCase cases[] = {
        {"deleted", remove, "it was deleted; opening it again", 0},
        {"deleted with its -wal and -shm", removeAll, "it was deleted; opening it again", 0},
        {"replaced by another database", replace, "it was replaced by another file; opening it again", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmtest::TempRoot root;
        const auto file = root / "History.db";
        HistoryStore battmon;
        ASSERT_TRUE(battmon.open(file));
        ASSERT_TRUE(battmon.put(HistoryKind::Vol, 1, 1, minutes(0, 10)));
        c.lose(file);

        auto st = battmon.put(HistoryKind::Vol, 1, 1, minutes(10, 5));
        ASSERT_TRUE(st) << st.error;
        EXPECT_EQ(seenByAnother(file), c.keptBefore + 5);
        EXPECT_EQ(battmon.range(HistoryKind::Vol, 1, 1).value.size(), c.keptBefore + 5);
        EXPECT_NE(bmtest::globalLogText().find(file.string() + ": " + c.logged), std::string::npos) << bmtest::globalLogText();
        EXPECT_TRUE(battmon.checkIntegrity());
        // Opened once again, not at every statement.
        ASSERT_TRUE(battmon.put(HistoryKind::Vol, 1, 1, minutes(15, 1)));
        EXPECT_EQ(seenByAnother(file), c.keptBefore + 6);
        const std::string log = bmtest::globalLogText();
        EXPECT_EQ(log.find("opening it again"), log.rfind("opening it again")) << log;
    }
}

// A descriptor of the file opened and closed anywhere in the program drops SQLite's locks; the
// next program to close the file then takes itself for the last one and removes the -wal.
TEST(StoreLostFile, LocksDroppedByAnotherDescriptor_NoticedAndTakenAgain_AnotherProgramRemovesNothing)
{
    struct Case {
        const char* name;
        bool anotherProgramFirst;  // it comes and goes before the next put notices
    };
    for (const Case c : {Case{"noticed first", false}, Case{"another program first", true}}) {
        SCOPED_TRACE(c.name);
        bmtest::TempRoot root;
        const auto file = root / "History.db";
        HistoryStore battmon;
        ASSERT_TRUE(battmon.open(file));
        ASSERT_TRUE(battmon.put(HistoryKind::Vol, 1, 1, minutes(0, 10)));
        const auto held = bmtest::holdsLockOn(file);
        if (!held) GTEST_SKIP() << "no /proc/locks";
        ASSERT_TRUE(*held);

        ::close(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_FALSE(*bmtest::holdsLockOn(file));

        if (c.anotherProgramFirst) anotherProgramPuts(file, 100, 4);
        ASSERT_TRUE(battmon.put(HistoryKind::Vol, 1, 1, minutes(10, 5)));
        EXPECT_TRUE(*bmtest::holdsLockOn(file));
        const ino_t wal = bmtest::inodeOf(file.string() + "-wal");
        ASSERT_NE(wal, 0u);
        if (!c.anotherProgramFirst) anotherProgramPuts(file, 100, 4);
        EXPECT_EQ(bmtest::inodeOf(file.string() + "-wal"), wal) << "another program removed the -wal still in use";
        ASSERT_TRUE(battmon.put(HistoryKind::Vol, 1, 1, minutes(15, 5)));
        EXPECT_EQ(seenByAnother(file), 24u);
        EXPECT_NE(bmtest::globalLogText().find(file.string() + ": "), std::string::npos);
        EXPECT_NE(bmtest::globalLogText().find("; opening it again"), std::string::npos) << bmtest::globalLogText();
    }
}

// The program's connections share what SQLite knows of the file's locks and -shm: none opens it
// again before all of them have let go, and each lets go at its next statement.
TEST(StoreLostFile, SecondConnectionOfTheProgram_HoldsUpTheReopenUntilItsNextStatement)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    HistoryStore writer, reader;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(reader.open(file));
    ASSERT_TRUE(writer.put(HistoryKind::Vol, 1, 1, minutes(0, 10)));
    if (!bmtest::holdsLockOn(file)) GTEST_SKIP() << "no /proc/locks";
    ::close(::open(file.c_str(), O_RDONLY | O_CLOEXEC));

    auto st = writer.put(HistoryKind::Vol, 1, 1, minutes(10, 5));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("still open"), std::string::npos) << st.error;
    auto seen = reader.range(HistoryKind::Vol, 1, 1);  // lets go, and opens again
    ASSERT_TRUE(seen) << seen.error;
    EXPECT_EQ(seen.value.size(), 10u);
    ASSERT_TRUE(writer.put(HistoryKind::Vol, 1, 1, minutes(10, 5)));
    EXPECT_EQ(reader.range(HistoryKind::Vol, 1, 1).value.size(), 15u);
    EXPECT_TRUE(*bmtest::holdsLockOn(file));
}

TEST(StoreLostFile, SymbolicLinkNamedLikeTheFile_Refused_ItsTargetUntouched)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    struct Case {
        const char* name;
        fs::path target;
        bool targetExists;
    };
    {
        HistoryStore other;
        ASSERT_TRUE(other.open(root / "other.db"));
    }
    const std::string before = bmtest::readFileBytes(root / "other.db");
    for (const Case& c : {Case{"dangling", root / "made-by-link.db", false}, Case{"to a database", root / "other.db", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::create_symlink(c.target, file);
        HistoryStore s;
        auto st = s.open(file);
        ASSERT_FALSE(st);
        EXPECT_NE(st.error.find("symbolic link"), std::string::npos) << st.error;
        EXPECT_EQ(fs::exists(c.target), c.targetExists);
        EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    }
    EXPECT_EQ(bmtest::readFileBytes(root / "other.db"), before);

    // A link among the folders above the file is the place the program root lives in: taken.
    fs::create_directories(root / "real");
    fs::create_symlink(root / "real", root / "linked");
    HistoryStore s;
    ASSERT_TRUE(s.open(root / "linked" / "History.db")) << s.open(root / "linked" / "History.db").error;
    ASSERT_TRUE(s.put(HistoryKind::Vol, 1, 1, minutes(0, 2)));
    EXPECT_EQ(seenByAnother(root / "real" / "History.db"), 2u);

    // A file replaced by a link while open is not written through it.
    fs::rename(root / "real" / "History.db", root / "moved.db");
    fs::create_symlink(root / "moved.db", root / "real" / "History.db");
    auto st = s.put(HistoryKind::Vol, 1, 1, minutes(2, 2));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("symbolic link"), std::string::npos) << st.error;
}

}  // namespace
