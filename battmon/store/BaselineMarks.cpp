/*
 * Keeps baseline marks as rows of a database table, one per station, group and cell setting. A
 * mark is checked in full before the database is touched, then inserted, and its new id is
 * returned; reading gives back every row in order of id or fails as a whole. The file must be
 * opened first, as both operations refuse to work on a closed database. Failures come back as
 * texts that say which mark or file they concern.
 */
#include "store/BaselineMarks.h"

#include <sqlite3.h>

#include "platform/ProgramRoot.h"
#include "store/StoreTime.h"

namespace bm::store {

namespace {

constexpr const char* kPart = "health";

// Version 1. Dates and times are store time text.
const std::vector<std::string> kUpgrades{
    "CREATE TABLE health_baseline (id INTEGER PRIMARY KEY, ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL,"
    " cell INTEGER NOT NULL, from_date TEXT NOT NULL, set_by TEXT NOT NULL, set_at TEXT NOT NULL);",
};

// At most kBaselineSetByCap bytes, not ending inside a UTF-8 sequence.
std::string_view capped(std::string_view text)
{
    if (text.size() <= kBaselineSetByCap) return text;
    // text[n] is the first byte cut off. While it is a continuation byte (binary 10xxxxxx), the
    // cut lies inside a character and moves back. If the cap falls after the first byte of a
    // three-byte character, n drops by one and the whole character is left out.
    std::size_t n = kBaselineSetByCap;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace

std::filesystem::path BaselineMarks::defaultFile() { return programRoot() / "History.db"; }

StoreStatus BaselineMarks::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    if (auto st = db_.open(file, busyTimeout); !st) return st;
    if (auto st = db_.ensureSchema(kPart, kUpgrades); !st) {
        // The file opened but its tables could not be prepared, so it is closed again rather than
        // left half ready.
        db_.close();
        return st;
    }
    return StoreStatus::success();
}

StoreResult<std::int64_t> BaselineMarks::add(const BaselineMark& m)
{
    using R = StoreResult<std::int64_t>;
    // Built up front because the refusals and the insert errors below all name the same mark.
    const std::string what = "the baseline of station " + std::to_string(m.tsId) + " group " +
                             std::to_string(m.groupId) + " cell " + std::to_string(m.cell);
    // Cells count from 0 here, so 0 is accepted; no upper limit is checked.
    if (m.cell < 0) return R::failure(what + ": no such cell");
    if (!m.from.isValid() || m.from.year() < 1 || m.from.year() > 9999) return R::failure(what + ": no valid date");
    if (!storableTime(m.setAt)) return R::failure(what + ": no valid time it was set");
    if (m.setBy.empty()) return R::failure(what + ": nobody set it");
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    Statement q(db_,
                "INSERT INTO health_baseline (ts_id, group_id, cell, from_date, set_by, set_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, m.tsId);
    q.bind(2, m.groupId);
    q.bind(3, m.cell);
    q.bind(4, storeDateText(m.from));
    // A long name is shortened without an error, so the stored text can differ from the one passed
    // in.
    q.bind(5, capped(m.setBy));
    q.bind(6, storeTimeText(m.setAt));
    if (q.step() != SQLITE_ROW) return R::failure(db_.failure("cannot keep " + what));
    // The id must be read while the statement stands on its row; the next step leaves it.
    const std::int64_t id = q.columnInt(0);
    // RETURNING yields one row first. Stepping on to the end completes the statement, and outside
    // a transaction SQLite commits only then, so an error at this point means the mark was not
    // kept.
    if (q.step() != SQLITE_DONE) return R::failure(db_.failure("cannot keep " + what));
    return R::success(id);
}

StoreResult<std::vector<BaselineMark>> BaselineMarks::all()
{
    using R = StoreResult<std::vector<BaselineMark>>;
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    Statement q(db_, "SELECT id, ts_id, group_id, cell, from_date, set_by, set_at FROM health_baseline ORDER BY id");
    if (!q.error().empty()) return R::failure(q.error());
    std::vector<BaselineMark> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        BaselineMark m;
        m.id = q.columnInt(0);
        m.tsId = static_cast<int>(q.columnInt(1));
        m.groupId = static_cast<int>(q.columnInt(2));
        m.cell = static_cast<int>(q.columnInt(3));
        m.from = parseStoreDate(q.columnText(4));
        m.setBy = std::string(q.columnText(5));
        m.setAt = parseStoreTime(q.columnText(6));
        // One unreadable date fails the whole read instead of silently dropping the mark. The raw
        // text is fetched again for the message, which works because the statement is still on
        // this row.
        if (!m.from.isValid())
            return R::failure(db_.file().string() + ": baseline mark " + std::to_string(m.id) + ": unreadable date \"" +
                              std::string(q.columnText(4)) + "\"");
        out.push_back(std::move(m));
    }
    // The loop also ends on an error, so only SQLITE_DONE proves that the list is complete.
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the baseline marks"));
    return R::success(std::move(out));
}

}  // namespace bm::store
