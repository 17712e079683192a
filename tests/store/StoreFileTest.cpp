// The file itself: damaged, unwritable, missing folders, shared by two programs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <thread>

#include "StoreFixture.h"
#include "store/HistoryStore.h"
#include "support/TempRoot.h"

using namespace bm::store;
using bmtest::at;
using bmtest::groupviRecord;

namespace {

// Samples lie one minute apart from midnight of 2026-12-01 plus `day`. Up to 1440 of them stay
// within that day, so puts for different days share no time: 144 samples end at 02:23.
std::vector<StoredRecord> daySamples(int day, int count, double voltage)
{
    std::vector<StoredRecord> out;
    const QDateTime start = at("2026-12-01 00:00:00").addDays(day);
    for (int i = 0; i < count; ++i) out.push_back({start.addSecs(60 * i), groupviRecord(voltage, i)});
    return out;
}

// A fixed seed gives the same bytes on every run, so a failing case can be repeated.
std::string garbage(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

struct Damage {
    const char* name;
    // Bytes to put over the file (at `offset`; the file is cut there when `truncate`).
    std::string bytes;
    std::size_t offset;
    bool truncate;
    // Whether open() already sees it; else the first read of the damaged tables does.
    bool failsAtOpen;
};

TEST(StoreFile, DamagedFileGivesAnErrorNotACrash)
{
    // The first two cases replace the whole file. The third overwrites just the 100 bytes of
    // SQLite's file header. The last leaves the header alone and ruins bytes 98304 to 163839, so
    // open() still succeeds and the damage shows when the table is read.
    const Damage cases[] = {
        {"garbage", garbage(8192, 1), 0, true, true},
        {"text file", "station,group\n1,2\n", 0, true, true},
        {"header overwritten", garbage(100, 2), 0, false, true},
        {"tables overwritten", garbage(16 * 4096, 3), 24 * 4096, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmtest::TempRoot root;
        {
            HistoryStore s;
            ASSERT_TRUE(s.open());
            // Ten days of 144 samples make 1440 records. The file has to grow past byte 98304 for
            // the last case, because string::replace throws when its offset lies beyond the end.
            for (int d = 0; d < 10; ++d) ASSERT_TRUE(s.put(HistoryKind::GroupVi, 1, 1, daySamples(d, 144, 53.0)));
        }  // closed: the WAL is folded into the file and removed
        const auto file = root / "History.db";
        // The damage goes into the main file alone. With a -wal left over, SQLite could read good
        // pages from there and hide it.
        ASSERT_FALSE(std::filesystem::exists(root / "History.db-wal"));
        std::string bytes = c.truncate ? std::string() : bmtest::readFileBytes(file);
        // Without truncation the bytes are overwritten in place and clipped at the end of the
        // file, so its length stays the same.
        if (c.truncate) bytes = c.bytes;
        else bytes.replace(c.offset, std::min(c.bytes.size(), bytes.size() - c.offset), c.bytes);
        bmtest::writeFileBytes(file, bytes);

        HistoryStore s;
        auto st = s.open();
        if (c.failsAtOpen) {
            ASSERT_FALSE(st);
            EXPECT_NE(st.error.find(file.string()), std::string::npos) << st.error;
            EXPECT_NE(st.error.find("not a database"), std::string::npos) << st.error;
            EXPECT_FALSE(s.isOpen());
            // A store that failed to open answers a read with an error, not with an empty success.
            EXPECT_FALSE(s.range(HistoryKind::GroupVi, 1, 1));
            continue;
        }
        ASSERT_TRUE(st) << st.error;
        auto r = s.range(HistoryKind::GroupVi, 1, 1);
        // Records read before the damaged page must not pass for a full answer: the whole read
        // fails, with SQLite's own "malformed" text.
        EXPECT_FALSE(r) << "read " << r.value.size() << " records from a damaged table";
        EXPECT_NE(r.error.find("malformed"), std::string::npos) << r.error;
        // A put may or may not touch the damaged pages; either way it answers.
        (void)s.put(HistoryKind::GroupVi, 1, 1, daySamples(20, 144, 53.0));
        auto check = s.checkIntegrity();
        EXPECT_FALSE(check);
        EXPECT_NE(check.error.find("damaged"), std::string::npos) << check.error;
    }
}

TEST(StoreFile, MissingFoldersAreMade)
{
    bmtest::TempRoot root;
    HistoryStore s;
    const auto file = root / "a" / "b" / "History.db";
    // The second open() runs only if the first one failed, since gtest evaluates the streamed
    // message on failure alone.
    ASSERT_TRUE(s.open(file)) << s.open(file).error;
    EXPECT_TRUE(s.put(HistoryKind::Vol, 1, 1, daySamples(0, 3, 2.2)));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(StoreFile, UnwritableLocationGivesAnError)
{
    bmtest::TempRoot root;
    // A file where the folder should be stops even root.
    bmtest::writeFileBytes(root / "Data", "not a folder");
    HistoryStore s;
    auto st = s.open(root / "Data" / "History.db");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("cannot make its folder"), std::string::npos) << st.error;
    EXPECT_FALSE(s.put(HistoryKind::Vol, 1, 1, daySamples(0, 3, 2.2)));

    // A folder of the file's name.
    std::filesystem::create_directories(root / "History.db");
    // The same store is tried again after its failed open. This time the parent folder exists, so
    // the error comes from opening the file and not from making its folder.
    st = s.open();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("cannot open"), std::string::npos) << st.error;
}

TEST(StoreFile, ReadOnlyFolderOrFileGivesAnError)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes where the modes say no";
    bmtest::TempRoot root;
    const auto dir = root / "ro";
    std::filesystem::create_directories(dir);
    // Read and execute without write: the folder can be entered, but no file can be created in it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    HistoryStore s;
    auto st = s.open(dir / "History.db");
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find("cannot open"), std::string::npos) << st.error;
    // Write permission has to come back before the next open can create the database.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);

    ASSERT_TRUE(s.open(dir / "History.db"));
    // Permissions are checked when a file is opened, so the store must let go of it before the
    // mode change can have any effect.
    s.close();
    // The folder stays writable and just the file is not. SQLite can fall back to a read-only
    // connection here, yet the store must report that from open() and not leave it to a later put.
    std::filesystem::permissions(dir / "History.db", std::filesystem::perms::owner_read);
    st = s.open(dir / "History.db");
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find("read-only"), std::string::npos) << st.error;
}

// battmon's walk and a battctl process store and read at once, each on its own connection.
TEST(StoreFile, TwoConnectionsWriteAndReadAtOnce)
{
    bmtest::TempRoot root;
    HistoryStore battmon, battctl;
    ASSERT_TRUE(battmon.open());
    ASSERT_TRUE(battctl.open());
    constexpr int kPuts = 30, kPerPut = 48;

    std::string otherError;
    // The thread keeps its first error in otherError and stops. The main thread reads the string
    // only after join(), so it needs no lock.
    std::thread other([&] {
        for (int d = 0; d < kPuts && otherError.empty(); ++d)
            if (auto st = battctl.put(HistoryKind::GroupVi, 1, 2, daySamples(d, kPerPut, 54.0)); !st)
                otherError = st.error;
    });
    for (int d = 0; d < kPuts; ++d) {
        ASSERT_TRUE(battmon.put(HistoryKind::GroupVi, 1, 1, daySamples(d, kPerPut, 53.0)));
        // The other connection's puts show whole or not at all.
        auto seen = battmon.range(HistoryKind::GroupVi, 1, 2);
        ASSERT_TRUE(seen) << seen.error;
        // How far the other thread has got is unknown, so the check is for whole puts: 0, 48 or 96
        // records pass, 50 would mean a put seen half done.
        EXPECT_EQ(seen.value.size() % kPerPut, 0u);
    }
    other.join();
    ASSERT_EQ(otherError, "");
    // Each connection counts the group the other one wrote: 30 * 48 = 1440 records, on 30 dates
    // because each put has a day of its own.
    EXPECT_EQ(battctl.range(HistoryKind::GroupVi, 1, 1).value.size(), std::size_t(kPuts * kPerPut));
    EXPECT_EQ(battmon.range(HistoryKind::GroupVi, 1, 2).value.size(), std::size_t(kPuts * kPerPut));
    EXPECT_EQ(battmon.dates(HistoryKind::GroupVi, 1, 2).value.size(), std::size_t(kPuts));
    EXPECT_TRUE(battmon.checkIntegrity());
}

TEST(StoreFile, WriterHeldUpTooLongFailsWholeAndReadersGoOn)
{
    bmtest::TempRoot root;
    HistoryStore s;
    // The short wait of 50 ms lets the put below give up on the lock quickly.
    ASSERT_TRUE(s.open(HistoryStore::defaultFile(), std::chrono::milliseconds(50)));
    ASSERT_TRUE(s.put(HistoryKind::GroupVi, 1, 1, daySamples(0, 10, 53.0)));

    StoreDb holder;  // another program in the middle of a long write
    ASSERT_TRUE(holder.open(root / "History.db"));
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));

    auto st = s.put(HistoryKind::GroupVi, 1, 1, daySamples(1, 10, 53.0));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("locked"), std::string::npos) << st.error;
    // Opening and reading never wait for a writer.
    HistoryStore reader;
    ASSERT_TRUE(reader.open(HistoryStore::defaultFile(), std::chrono::milliseconds(50)));
    // Still the ten records of day 0: the refused put left nothing behind, and the reader sees the
    // last committed state despite the open write transaction.
    EXPECT_EQ(reader.range(HistoryKind::GroupVi, 1, 1).value.size(), 10u);

    // The holder changed nothing, so the rollback just frees the write lock. The same store can
    // then repeat its put without being reopened, and the reader already open sees 10 + 10
    // records.
    ASSERT_TRUE(holder.exec("ROLLBACK"));
    ASSERT_TRUE(s.put(HistoryKind::GroupVi, 1, 1, daySamples(1, 10, 53.0)));
    EXPECT_EQ(reader.range(HistoryKind::GroupVi, 1, 1).value.size(), 20u);
}

}  // namespace
