/*
 * Keeps one row per station and group with a day and a journal row id, and lets a caller claim a
 * day for a group. open() comes first; all() loads the marks into a map, and claim() compares the
 * stored day with the asked one and replaces the mark within one write transaction, so that two
 * programs on the same file cannot both win the same day.
 */
#include "store/HealthTextMarks.h"

#include <sqlite3.h>

#include "store/StoreTime.h"

namespace bm::store {

namespace {

constexpr const char* kPart = "health_text";

// Version 1. Days are store date text.
const std::vector<std::string> kUpgrades{
    "CREATE TABLE health_text (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL, day TEXT NOT NULL,"
    " row_id INTEGER NOT NULL, PRIMARY KEY (ts_id, group_id));",
};

std::string groupText(int tsId, int groupId)
{
    return "station " + std::to_string(tsId) + " group " + std::to_string(groupId);
}

}  // namespace

StoreStatus HealthTextMarks::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    if (auto st = db_.open(file, busyTimeout); !st) return st;
    // A connection without the table is closed again, so all() and claim() then answer "not open".
    if (auto st = db_.ensureSchema(kPart, kUpgrades); !st) {
        db_.close();
        return st;
    }
    return StoreStatus::success();
}

StoreResult<HealthTextMarkMap> HealthTextMarks::all()
{
    using R = StoreResult<HealthTextMarkMap>;
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    Statement q(db_, "SELECT ts_id, group_id, day, row_id FROM health_text");
    if (!q.error().empty()) return R::failure(q.error());
    // (ts_id, group_id) is the primary key, so no row overwrites another's entry in the map.
    HealthTextMarkMap out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        out[{static_cast<int>(q.columnInt(0)), static_cast<int>(q.columnInt(1))}] = {parseStoreDate(q.columnText(2)),
                                                                                    q.columnInt(3)};
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the health text marks"));
    return R::success(std::move(out));
}

// Only the day decides: the same day answers false and leaves the stored row id as it is, even if
// rowId is newer; a different day, earlier or later, replaces both values.
StoreResult<bool> HealthTextMarks::claim(int tsId, int groupId, QDate day, std::int64_t rowId)
{
    using R = StoreResult<bool>;
    const std::string what = "the health text mark of " + groupText(tsId, groupId);
    if (!day.isValid() || day.year() < 1 || day.year() > 9999) return R::failure(what + ": no valid day");
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // Begun before the read, so no other writer can set the mark between the look and the upsert.
    WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    {
        Statement q(db_, "SELECT day FROM health_text WHERE ts_id = ?1 AND group_id = ?2");
        if (!q.error().empty()) return R::failure(q.error());
        q.bind(1, std::int64_t{tsId});
        q.bind(2, std::int64_t{groupId});
        const int rc = q.step();
        if (rc == SQLITE_ROW && parseStoreDate(q.columnText(0)) == day) return R::success(false);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return R::failure(db_.failure("cannot read " + what));
    }
    Statement set(db_, "INSERT INTO health_text (ts_id, group_id, day, row_id) VALUES (?1, ?2, ?3, ?4)"
                       " ON CONFLICT (ts_id, group_id) DO UPDATE SET day = excluded.day, row_id = excluded.row_id");
    if (!set.error().empty()) return R::failure(set.error());
    set.bind(1, std::int64_t{tsId});
    set.bind(2, std::int64_t{groupId});
    set.bind(3, storeDateText(day));
    set.bind(4, rowId);
    if (set.step() != SQLITE_DONE) return R::failure(db_.failure("cannot keep " + what));
    // true is answered only after the commit; a failed one is an error, and the day does not count
    // as claimed.
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(true);
}

}  // namespace bm::store
