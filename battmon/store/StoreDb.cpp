#include "store/StoreDb.h"

#include <sqlite3.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <system_error>

#include "platform/OperationLogs.h"

namespace bm::store {

namespace {

// FULL rather than NORMAL: in WAL mode NORMAL loses the last commits on a power cut (never on
// a kill). Once the device's ring has wrapped the file holds the only copy of a record, and a
// commit is one walk or one alarm change, so one more fsync per commit costs nothing we notice.
constexpr const char* kPragmas = "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";

std::filesystem::path withSuffix(const std::filesystem::path& p, const char* suffix)
{
    return std::filesystem::path(p.string() + suffix);
}

// Sets a flag for the life of the object and puts the old value back.
class Flag {
public:
    explicit Flag(bool& f) : f_(f), old_(f) { f_ = true; }
    ~Flag() { f_ = old_; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& f_;
    bool old_;
};

}  // namespace

StoreDb::~StoreDb() { close(); }

void StoreDb::close()
{
    release();
    lost_ = false;
}

void StoreDb::release()
{
    const bool stale = joined_ && connections::isLost(openPath_.string(), generation_);
    if (db_) {
        // Its view of the -wal may be of files another program has rewritten or removed since:
        // folding it into the file, or removing a -wal by name, could undo that program's work.
        if (stale) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
        sqlite3_close_v2(db_);
    }
    if (joined_) connections::leave(openPath_.string(), generation_);
    joined_ = false;
    db_ = nullptr;
    id_.reset();
    walId_.reset();
    shmId_.reset();
    watchLocks_ = false;
}

std::string StoreDb::failure(std::string_view what) const
{
    std::string msg = file_.string() + ": " + std::string(what);
    if (db_) msg += std::string(": ") + sqlite3_errmsg(db_);
    return msg;
}

StoreStatus StoreDb::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    close();
    file_ = file;
    busyTimeout_ = busyTimeout;
    parts_.clear();
    lost_ = false;
    orphanWal_.reset();
    orphanShm_.reset();
    reopenProblem_.clear();
    return openFile();
}

StoreStatus StoreDb::openFile()
{
    Flag checking(checking_);
    std::error_code ec;
    if (file_.has_parent_path()) {
        std::filesystem::create_directories(file_.parent_path(), ec);
        if (ec) return StoreStatus::failure(file_.string() + ": cannot make its folder: " + ec.message());
    }
    const auto folder = std::filesystem::canonical(file_.has_parent_path() ? file_.parent_path() : ".", ec);
    if (ec) return StoreStatus::failure(file_.string() + ": cannot open: its folder: " + ec.message());
    openPath_ = folder / file_.filename();
    // As the day logs: a link planted under the file's name would have us write wherever it
    // points (a dangling one would have SQLite create its target).
    if (isSymlink(openPath_)) return StoreStatus::failure(file_.string() + ": cannot open: it is a symbolic link");
    const std::string stillHeld = file_.string() +
                                  ": cannot open yet: connections of this program that had it open before it was "
                                  "lost are still open";
    if (!connections::mayJoin(openPath_.string())) return StoreStatus::failure(stillHeld);
    int rc = sqlite3_open_v2(openPath_.string().c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    auto fail = [this](std::string why) {
        release();
        return StoreStatus::failure(std::move(why));
    };
    if (rc != SQLITE_OK) return fail(failure("cannot open"));
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout_.count()));
    if (sqlite3_db_readonly(db_, "main") == 1) return fail(file_.string() + ": cannot open: the file is read-only");
    // The first statement reads the file's header: a file that is no database fails here. The
    // read after the pragmas opens the -wal and -shm files.
    for (const char* sql : {"PRAGMA journal_mode=WAL", kPragmas, "SELECT count(*) FROM sqlite_schema"}) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(failure("cannot open"));
    }
    if (const char* pages = std::getenv("BATTMON_TEST_STORE_MAX_PAGES"); pages && *pages) {
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(std::atoll(pages));
        sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    const auto id = fileIdAt(openPath_);
    if (!id || isSymlink(openPath_)) return fail(file_.string() + ": cannot open: the file was replaced while opened");
    const auto generation = connections::join(openPath_.string());
    if (!generation) return fail(stillHeld);
    joined_ = true;
    generation_ = *generation;
    id_ = id;
    if (journalMode() == "wal") {
        walId_ = fileIdAt(withSuffix(openPath_, "-wal"));
        shmId_ = fileIdAt(withSuffix(openPath_, "-shm"));
    }
    // Where /proc/locks cannot show the lock SQLite holds now, it cannot show one lost either.
    watchLocks_ = processHoldsLock(*id_).value_or(false);
    return StoreStatus::success();
}

std::string StoreDb::lostReason(bool lockToo) const
{
    if (connections::isLost(openPath_.string(), generation_)) return "another connection of this program found it lost";
    if (isSymlink(openPath_)) return "it was replaced by a symbolic link";
    const auto now = fileIdAt(openPath_);
    if (!now) return "it was deleted";
    if (*now != *id_) return "it was replaced by another file";
    for (const auto& [id, suffix] : {std::pair{walId_, "-wal"}, std::pair{shmId_, "-shm"}}) {
        if (id && fileIdAt(withSuffix(openPath_, suffix)) != id)
            return std::string("its ") + suffix +
                   " file was removed or replaced by another program (this program's locks on the file were lost)";
    }
    if (lockToo && watchLocks_ && processHoldsLock(*id_) == false) return "this program's locks on it were lost";
    return {};
}

StoreStatus StoreDb::ensureCurrent(bool beforeWrite)
{
    if (checking_) return StoreStatus::success();
    if (!db_) return lost_ ? reopen() : StoreStatus::failure(file_.string() + ": not open");
    // Inside a transaction, or with a statement under way, the connection cannot be swapped:
    // the check comes again before the next one.
    if (!sqlite3_get_autocommit(db_) || sqlite3_next_stmt(db_, nullptr)) return StoreStatus::success();
    const std::string why = lostReason(beforeWrite);
    if (why.empty()) return StoreStatus::success();
    WriteGlobalLog("StoreDb: " + file_.string() + ": " + why + "; opening it again");
    if (fileIdAt(openPath_) != id_) {
        orphanWal_ = walId_;
        orphanShm_ = shmId_;
    }
    connections::markLost(openPath_.string(), generation_);
    release();
    lost_ = true;
    return reopen();
}

void StoreDb::removeOrphans()
{
    for (auto* id : {&orphanWal_, &orphanShm_}) {
        const auto name = withSuffix(openPath_, id == &orphanWal_ ? "-wal" : "-shm");
        // On Windows ids do not tell one file from another: a file not known as the lost one stays.
#ifndef _WIN32
        if (*id && fileIdAt(name) == *id) ::unlink(name.c_str());
#endif
        id->reset();
    }
}

StoreStatus StoreDb::reopen()
{
    const bool existed = fileIdAt(openPath_).has_value();
    StoreStatus st;
    {
        Flag checking(checking_);
        if (connections::mayJoin(openPath_.string())) removeOrphans();
        st = openFile();
        for (const auto& [part, upgrades] : parts_)
            if (st) st = makeTables(part, upgrades);
    }
    if (!st) {
        release();
        if (st.error != reopenProblem_) WriteGlobalLog("StoreDb: not opened again: " + st.error);
        reopenProblem_ = st.error;
        return st;
    }
    lost_ = false;
    reopenProblem_.clear();
    WriteGlobalLog("StoreDb: " + file_.string() +
                   (existed ? ": opened again" : ": made anew (empty) and opened again"));
    return st;
}

StoreStatus StoreDb::exec(std::string_view sql)
{
    if (auto st = ensureCurrent(true); !st) return st;
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return StoreStatus::success();
    // The statement's start is enough to tell which one failed.
    const std::string head = text.size() > 60 ? text.substr(0, 57) + "..." : text;
    std::string why = file_.string() + ": " + head + ": " + (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return StoreStatus::failure(why);
}

std::string StoreDb::journalMode()
{
    Statement q(*this, "PRAGMA journal_mode");
    if (!q.error().empty() || q.step() != SQLITE_ROW) return {};
    return std::string(q.columnText(0));
}

StoreResult<int> StoreDb::schemaVersion(std::string_view part)
{
    // Read without taking the write lock, so opening never waits for another process's put.
    Statement exists(*this, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'store_schema'");
    if (!exists.error().empty()) return StoreResult<int>::failure(exists.error());
    int rc = exists.step();
    if (rc == SQLITE_DONE) return StoreResult<int>::success(0);
    if (rc != SQLITE_ROW) return StoreResult<int>::failure(failure("cannot read the schema"));
    Statement q(*this, "SELECT version FROM store_schema WHERE part = ?1");
    if (!q.error().empty()) return StoreResult<int>::failure(q.error());
    q.bind(1, part);
    rc = q.step();
    if (rc == SQLITE_ROW) return StoreResult<int>::success(static_cast<int>(q.columnInt(0)));
    if (rc == SQLITE_DONE) return StoreResult<int>::success(0);
    return StoreResult<int>::failure(failure("cannot read the schema version of " + std::string(part)));
}

StoreStatus StoreDb::ensureSchema(std::string_view part, const std::vector<std::string>& upgrades)
{
    auto st = makeTables(part, upgrades);
    if (!st) return st;
    for (const auto& p : parts_)
        if (p.first == part) return st;
    parts_.emplace_back(std::string(part), upgrades);
    return st;
}

StoreStatus StoreDb::makeTables(std::string_view part, const std::vector<std::string>& upgrades)
{
    const int known = static_cast<int>(upgrades.size());
    auto newer = [&](int have) {
        return StoreStatus::failure(file_.string() + ": the " + std::string(part) + " tables are of version " +
                                    std::to_string(have) + ", newer than this program's " + std::to_string(known));
    };
    auto have = schemaVersion(part);
    if (!have) return StoreStatus::failure(have.error);
    if (have.value == known) return StoreStatus::success();
    if (have.value > known) return newer(have.value);

    WriteTransaction tx(*this);
    if (!tx.begun()) return tx.begun();
    // Another program may have made the tables while this one waited for the lock.
    have = schemaVersion(part);
    if (!have) return StoreStatus::failure(have.error);
    if (have.value == known) return StoreStatus::success();
    if (have.value > known) return newer(have.value);
    if (auto st = exec("CREATE TABLE IF NOT EXISTS store_schema (part TEXT PRIMARY KEY, version INTEGER NOT NULL)");
        !st)
        return st;
    for (int v = have.value; v < known; ++v)
        if (auto st = exec(upgrades[static_cast<std::size_t>(v)]); !st) return st;
    Statement set(*this, "INSERT INTO store_schema (part, version) VALUES (?1, ?2) "
                         "ON CONFLICT (part) DO UPDATE SET version = excluded.version");
    if (!set.error().empty()) return StoreStatus::failure(set.error());
    set.bind(1, part);
    set.bind(2, known);
    if (set.step() != SQLITE_DONE) return StoreStatus::failure(failure("cannot record the schema version"));
    return tx.commit();
}

StoreStatus StoreDb::checkIntegrity()
{
    Statement q(*this, "PRAGMA integrity_check(20)");
    if (!q.error().empty()) return StoreStatus::failure(q.error());
    std::string complaints;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        auto line = q.columnText(0);
        if (line == "ok") continue;
        if (!complaints.empty()) complaints += "; ";
        complaints += line;
    }
    if (rc != SQLITE_DONE) return StoreStatus::failure(failure("damaged"));
    if (!complaints.empty()) return StoreStatus::failure(file_.string() + ": damaged: " + complaints);
    return StoreStatus::success();
}

Statement::Statement(StoreDb& db, std::string_view sql)
{
    if (auto st = db.ensureCurrent(); !st) {
        error_ = st.error;
        return;
    }
    if (!db.handle()) {
        error_ = db.file().string() + ": not open";
        return;
    }
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        error_ = db.failure("cannot prepare \"" + std::string(sql) + "\"");
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, std::int64_t value)
{
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind(int index, std::string_view text)
{
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

void Statement::reset()
{
    if (stmt_) sqlite3_reset(stmt_);
}

std::int64_t Statement::columnInt(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string_view Statement::columnText(int col) const
{
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

WriteTransaction::WriteTransaction(StoreDb& db) : db_(db)
{
    begun_ = db.exec("BEGIN IMMEDIATE");
    open_ = begun_.ok();
}

WriteTransaction::~WriteTransaction()
{
    // SQLite itself ends a transaction on some errors (a full disk, I/O): then nothing is left to roll back.
    if (open_ && db_.handle() && !sqlite3_get_autocommit(db_.handle())) db_.exec("ROLLBACK");
}

StoreStatus WriteTransaction::commit()
{
    if (!open_) return begun_.ok() ? StoreStatus::failure(db_.file().string() + ": no transaction") : begun_;
    auto st = db_.exec("COMMIT");
    // A failed COMMIT (say, busy) leaves the transaction open: the destructor rolls it back.
    if (st) open_ = false;
    return st;
}

}  // namespace bm::store
