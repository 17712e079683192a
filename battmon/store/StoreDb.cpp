#include "store/StoreDb.h"

#include <sqlite3.h>

#include <system_error>

namespace bm::store {

namespace {

// FULL rather than NORMAL: in WAL mode NORMAL loses the last commits on a power cut (never on
// a kill). Once the device's ring has wrapped the file holds the only copy of a record, and a
// commit is one walk or one alarm change, so one more fsync per commit costs nothing we notice.
constexpr const char* kPragmas = "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";

}  // namespace

StoreDb::~StoreDb() { close(); }

void StoreDb::close()
{
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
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
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return StoreStatus::failure(file_.string() + ": cannot make its folder: " + ec.message());
    }
    int rc = sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        auto why = failure("cannot open");
        close();
        return StoreStatus::failure(why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.count()));
    if (sqlite3_db_readonly(db_, "main") == 1) {
        auto why = file_.string() + ": cannot open: the file is read-only";
        close();
        return StoreStatus::failure(why);
    }
    // The first statement reads the file's header: a file that is no database fails here.
    for (const char* sql : {"PRAGMA journal_mode=WAL", kPragmas}) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            auto why = failure("cannot open");
            close();
            return StoreStatus::failure(why);
        }
    }
    return StoreStatus::success();
}

StoreStatus StoreDb::exec(std::string_view sql)
{
    if (!db_) return StoreStatus::failure(file_.string() + ": not open");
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
