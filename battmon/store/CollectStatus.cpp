/*
 * Keeps one row per station, group and log kind in the table `collect_status`, and turns each
 * finished collection into a single upsert on it. open() has to succeed first: the recording and
 * reading calls refuse while the connection is closed. recordSuccess() and recordFailure() update
 * different columns of the same row, so a success leaves the last failure's text in place and a
 * failure leaves the last success and the kept counts. rows() and row() read back through
 * readRow(), which turns the stored kind name into its enum value again.
 */
#include "store/CollectStatus.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/ProgramRoot.h"
#include "store/StoreTime.h"

namespace bm::store {

namespace {

constexpr const char* kPart = "collect";

// Version 1. Times are store time text ("" for never); the kind is its battctl name.
const std::vector<std::string> kUpgrades{
    "CREATE TABLE collect_status (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL, kind TEXT NOT NULL,"
    " last_attempt TEXT NOT NULL, last_success TEXT NOT NULL, kept_last INTEGER NOT NULL,"
    " kept_total INTEGER NOT NULL, failures INTEGER NOT NULL, last_error TEXT NOT NULL,"
    " PRIMARY KEY (ts_id, group_id, kind));",
};

// readRow() takes these by position, 0 to 8, so a change of order here has to be made there as
// well.
constexpr const char* kColumns =
    "ts_id, group_id, kind, last_attempt, last_success, kept_last, kept_total, failures, last_error";

// The kind must be a known one: historyKindName() answers nullptr for others, which cannot be
// added to a string. The callers check the name before they come here.
std::string what(HistoryKind kind, int tsId, int groupId)
{
    return std::string("the collection status of ") + historyKindName(kind) + " of station " +
           std::to_string(tsId) + " group " + std::to_string(groupId);
}

// At most kCollectErrorCap bytes, not ending inside a UTF-8 sequence.
std::string_view capped(std::string_view text)
{
    if (text.size() <= kCollectErrorCap) return text;
    // text[n] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so n steps back to that character's lead byte: with 499 ASCII bytes and then a
    // three-byte character, n goes from 500 to 499 and the whole character is dropped.
    std::size_t n = kCollectErrorCap;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// A row whose kind this program does not know (a later program's) is left out: nullopt.
std::optional<CollectStatusRow> readRow(const Statement& q)
{
    const auto kind = historyKindFromName(q.columnText(2));
    if (!kind) return std::nullopt;
    CollectStatusRow r;
    r.tsId = static_cast<int>(q.columnInt(0));
    r.groupId = static_cast<int>(q.columnInt(1));
    r.kind = *kind;
    r.lastAttempt = parseStoreTime(q.columnText(3));
    r.lastSuccess = parseStoreTime(q.columnText(4));
    r.keptLast = q.columnInt(5);
    r.keptTotal = q.columnInt(6);
    r.failures = static_cast<int>(q.columnInt(7));
    r.lastError = std::string(q.columnText(8));
    return r;
}

// Position in kHistoryKinds, used for sorting; a value not in the list would get the list's length
// and so sort last.
int kindOrder(HistoryKind kind)
{
    const auto* at = std::find(std::begin(kHistoryKinds), std::end(kHistoryKinds), kind);
    return static_cast<int>(at - std::begin(kHistoryKinds));
}

}  // namespace

std::filesystem::path CollectStatus::defaultFile() { return programRoot() / "History.db"; }

StoreStatus CollectStatus::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    if (auto st = db_.open(file, busyTimeout); !st) return st;
    // Without its table the connection is of no use: it is closed again, so that later calls
    // answer "not open" instead of failing in their SQL.
    if (auto st = db_.ensureSchema(kPart, kUpgrades); !st) {
        db_.close();
        return st;
    }
    return StoreStatus::success();
}

// The insert serves the first collection, the conflict branch the later ones: with 5 records kept
// and then 3, kept_last is 3 and kept_total 8. last_error is not in the update, so the old text
// stays while failures goes back to 0.
StoreStatus CollectStatus::recordSuccess(int tsId, int groupId, HistoryKind kind, const QDateTime& at,
                                         std::int64_t kept)
{
    const char* name = historyKindName(kind);
    if (!name) return StoreStatus::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!storableTime(at)) return StoreStatus::failure(what(kind, tsId, groupId) + ": no valid time");
    if (kept < 0) return StoreStatus::failure(what(kind, tsId, groupId) + ": " + std::to_string(kept) + " records kept");
    if (!db_.isOpen()) return StoreStatus::failure(db_.file().string() + ": not open");
    Statement q(db_,
                "INSERT INTO collect_status (ts_id, group_id, kind, last_attempt, last_success, kept_last, kept_total,"
                " failures, last_error) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?5, 0, '')"
                " ON CONFLICT (ts_id, group_id, kind) DO UPDATE SET last_attempt = excluded.last_attempt,"
                " last_success = excluded.last_success, kept_last = excluded.kept_last,"
                " kept_total = kept_total + excluded.kept_last, failures = 0");
    if (!q.error().empty()) return StoreStatus::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    q.bind(3, name);
    q.bind(4, storeTimeText(at));
    q.bind(5, kept);
    if (q.step() != SQLITE_DONE) return StoreStatus::failure(db_.failure("cannot write " + what(kind, tsId, groupId)));
    return StoreStatus::success();
}

// The count lives in the row, not in memory, so a run of failures goes on across a restart: the
// insert starts it at 1 and each conflict adds 1.
StoreResult<int> CollectStatus::recordFailure(int tsId, int groupId, HistoryKind kind, const QDateTime& at,
                                              std::string_view error)
{
    using R = StoreResult<int>;
    const char* name = historyKindName(kind);
    if (!name) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!storableTime(at)) return R::failure(what(kind, tsId, groupId) + ": no valid time");
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // One statement: the count read back is the one written, whoever else writes the file.
    Statement q(db_,
                "INSERT INTO collect_status (ts_id, group_id, kind, last_attempt, last_success, kept_last, kept_total,"
                " failures, last_error) VALUES (?1, ?2, ?3, ?4, '', 0, 0, 1, ?5)"
                " ON CONFLICT (ts_id, group_id, kind) DO UPDATE SET last_attempt = excluded.last_attempt,"
                " failures = failures + 1, last_error = excluded.last_error RETURNING failures");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    q.bind(3, name);
    q.bind(4, storeTimeText(at));
    q.bind(5, capped(error));
    if (q.step() != SQLITE_ROW) return R::failure(db_.failure("cannot write " + what(kind, tsId, groupId)));
    const int failures = static_cast<int>(q.columnInt(0));
    // RETURNING hands out its row before the statement has ended; the step on to SQLITE_DONE
    // finishes it, and only then is the failure reported as written.
    if (q.step() != SQLITE_DONE) return R::failure(db_.failure("cannot write " + what(kind, tsId, groupId)));
    return R::success(failures);
}

StoreResult<std::vector<CollectStatusRow>> CollectStatus::rows()
{
    using R = StoreResult<std::vector<CollectStatusRow>>;
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // Kinds are stored as text and would sort alphabetically, "alarm" first, so their order is
    // left to the sort below.
    Statement q(db_, std::string("SELECT ") + kColumns + " FROM collect_status ORDER BY ts_id, group_id");
    if (!q.error().empty()) return R::failure(q.error());
    std::vector<CollectStatusRow> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        if (auto r = readRow(q)) out.push_back(std::move(*r));
    // Only SQLITE_DONE means that the rows were read to the end; any other code fails the call, so
    // a partial list is not taken for the whole.
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the collection status"));
    std::stable_sort(out.begin(), out.end(), [](const CollectStatusRow& a, const CollectStatusRow& b) {
        if (a.tsId != b.tsId) return a.tsId < b.tsId;
        if (a.groupId != b.groupId) return a.groupId < b.groupId;
        return kindOrder(a.kind) < kindOrder(b.kind);
    });
    return R::success(std::move(out));
}

StoreResult<std::optional<CollectStatusRow>> CollectStatus::row(int tsId, int groupId, HistoryKind kind)
{
    using R = StoreResult<std::optional<CollectStatusRow>>;
    const char* name = historyKindName(kind);
    if (!name) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    Statement q(db_, std::string("SELECT ") + kColumns +
                         " FROM collect_status WHERE ts_id = ?1 AND group_id = ?2 AND kind = ?3");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    q.bind(3, name);
    // The three columns are the primary key, so a single step either finds the row or shows that
    // there is none.
    const int rc = q.step();
    if (rc == SQLITE_DONE) return R::success(std::nullopt);
    if (rc != SQLITE_ROW) return R::failure(db_.failure("cannot read " + what(kind, tsId, groupId)));
    return R::success(readRow(q));
}

}  // namespace bm::store
