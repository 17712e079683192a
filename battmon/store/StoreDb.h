#pragma once
// One connection to the program root's SQLite file. The history store keeps its tables here, and
// so will the alarm journal: every part of the file makes and upgrades its own tables
// (ensureSchema, one version per part in "store_schema"), so parts join without touching each
// other. Each part may open its own StoreDb on the same file; SQLite's WAL lets battmon and a
// battctl process read and write it at once.
//
// A StoreDb is used by one thread at a time (the thread that opened it, or whoever it is handed
// to with nothing else touching it); a thread that needs the file concurrently opens its own.
//
// Before each statement run outside a transaction the connection checks that it still stands
// for the file at its path: the file deleted or replaced, its -wal or -shm file removed or
// replaced (another program did so once this program's locks were gone), or (before a write
// transaction or other exec(), as it reads /proc/locks) this program's locks on it lost (some
// code of the process closed a descriptor of the file). It then closes
// without folding its -wal into the file, says so in the global log and opens the file again
// (made anew when it was deleted), with the tables of every part it had made.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/StoreFileWatch.h"
#include "store/StoreStatus.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bm::store {

// How long a writer waits for another connection's write to end before it gives up with
// "database is locked". Puts take milliseconds; this only has to outlast them and a checkpoint.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

class StoreDb {
public:
    StoreDb() = default;
    ~StoreDb();
    StoreDb(const StoreDb&) = delete;
    StoreDb& operator=(const StoreDb&) = delete;

    // Opens (making the folder and the file when missing) in WAL mode with synchronous=FULL.
    // A file that is no database, is damaged at its start, cannot be written or is a symbolic
    // link fails here with the file's name and the reason; the object is then closed.
    // Tests only: BATTMON_TEST_STORE_MAX_PAGES=N in the environment lets the file grow to no
    // more than N pages, as a full disk would.
    StoreStatus open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    void close();
    // Also while it waits to open again a file it found lost (it tries at its next use).
    bool isOpen() const { return db_ != nullptr || lost_; }
    const std::filesystem::path& file() const { return file_; }

    // The check described above, with the reopening it may need; statements and exec() run it
    // themselves. A connection that found its file lost and could not open it again is closed
    // and tries again at its next use.
    StoreStatus ensureCurrent(bool beforeWrite = false);

    // Makes or upgrades the tables of one part of the file, in one write transaction.
    // `upgrades[i]` brings the part from version i to i + 1 (each item may hold several
    // statements); a file whose part is newer than upgrades.size() is refused.
    StoreStatus ensureSchema(std::string_view part, const std::vector<std::string>& upgrades);
    // The version of a part as stored (0 when the part has no tables yet).
    StoreResult<int> schemaVersion(std::string_view part);

    // Statements without results (several separated by ';').
    StoreStatus exec(std::string_view sql);
    // PRAGMA integrity_check over the whole file; its first complaints in the error.
    StoreStatus checkIntegrity();
    // "wal" once open on a file system that allows it.
    std::string journalMode();

    // "<file>: <what>: <SQLite's message for the last call>".
    std::string failure(std::string_view what) const;
    sqlite3* handle() const { return db_; }

private:
    StoreStatus openFile();
    StoreStatus reopen();
    // Closes the connection; close() also forgets a file found lost.
    void release();
    void removeOrphans();
    StoreStatus makeTables(std::string_view part, const std::vector<std::string>& upgrades);
    // Why the connection no longer stands for the file at its path; empty when it does.
    std::string lostReason(bool lockToo) const;

    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
    // The file as SQLite names it: its folder without symbolic links (SQLite resolves them, and
    // refuses any with SQLITE_OPEN_NOFOLLOW), so only the file itself may not be one.
    std::filesystem::path openPath_;
    std::chrono::milliseconds busyTimeout_ = kDefaultBusyTimeout;
    std::vector<std::pair<std::string, std::vector<std::string>>> parts_;  // made by ensureSchema
    std::optional<FileId> id_, walId_, shmId_;
    bool joined_ = false;           // counted in connections::
    std::uint64_t generation_ = 0;  // there
    // The -wal and -shm files of a file that was deleted or replaced: removed before the file
    // is opened again, or SQLite would take the old file's pages in them for the new one's.
    std::optional<FileId> orphanWal_, orphanShm_;
    bool watchLocks_ = false;       // /proc/locks showed our lock once open
    bool lost_ = false;             // closed after finding the file lost: the next use opens again
    bool checking_ = false;         // opening or reopening: no check inside
    std::string reopenProblem_;     // the last failure to open again, said once
};

// A prepared statement; binds and columns are 1-based and 0-based as in SQLite.
class Statement {
public:
    Statement(StoreDb& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Empty when prepared, else why not.
    const std::string& error() const { return error_; }

    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view text);
    // SQLITE_ROW, SQLITE_DONE or an error code; afterwards db.failure() tells the error.
    int step();
    void reset();

    std::int64_t columnInt(int col) const;
    std::string_view columnText(int col) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    std::string error_;
};

// BEGIN IMMEDIATE: the write lock is taken at the start (waiting up to the busy timeout), so a
// transaction never fails half-way for want of it. Rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(StoreDb& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    const StoreStatus& begun() const { return begun_; }
    StoreStatus commit();

private:
    StoreDb& db_;
    StoreStatus begun_;
    bool open_ = false;
};

}  // namespace bm::store
