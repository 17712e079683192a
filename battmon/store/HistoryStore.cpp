/*
 * Stores decoded log records as compact JSON, one table per kind, keyed by station, group and a
 * text key that sorts by time. put() writes a batch in one transaction; records without a storable
 * time get a key beginning with '~', which sorts above every date. The reading calls rest on that
 * order: range(), extract(), dates() and newestTime() stay below '~', while undated() reads only
 * what lies above it. pruneBefore() deletes by the same key, so undated records outlive every
 * cutoff. open() must have succeeded before any of them.
 */
#include "store/HistoryStore.h"

#include <sqlite3.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/ProgramRoot.h"
#include "store/StoreTime.h"

namespace bm::store {

namespace {

constexpr const char* kPart = "history";

// Version 1: one table per kind. The record time is text "yyyy-MM-ddTHH:mm:ss", so text order
// is time order and a date range is a range of the key (undated records: see undatedKey).
std::string tablesV1()
{
    // historyKindTable() must know every kind in kHistoryKinds, since a nullptr cannot be appended
    // to the string.
    std::string sql;
    for (HistoryKind k : kHistoryKinds) {
        sql += "CREATE TABLE IF NOT EXISTS ";
        sql += historyKindTable(k);
        sql += " (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL, record_time TEXT NOT NULL,"
               " record TEXT NOT NULL, PRIMARY KEY (ts_id, group_id, record_time));";
    }
    return sql;
}

// Several events or alarms share a second when several cells alarm at once: their tables key a
// row by the record itself as well, so each is kept and a record read again is still kept once.
bool keyedByRecord(HistoryKind kind) { return kind == HistoryKind::Event || kind == HistoryKind::Alarm; }

// Version 2: the event and alarm tables with the record in their key; rows kept so far stay.
std::string tablesV2()
{
    // SQLite cannot change a primary key in place, so each table is copied into a new one that
    // then takes over its name. The copy goes in rowid order, so the new rowids keep the order in
    // which rows were stored, which range() and undated() sort by.
    std::string sql;
    for (HistoryKind k : kHistoryKinds) {
        if (!keyedByRecord(k)) continue;
        const std::string t = historyKindTable(k);
        sql += "CREATE TABLE " + t + "_v2 (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL,"
               " record_time TEXT NOT NULL, record TEXT NOT NULL, PRIMARY KEY (ts_id, group_id, record_time, record));"
               "INSERT OR IGNORE INTO " + t + "_v2 (ts_id, group_id, record_time, record)"
               " SELECT ts_id, group_id, record_time, record FROM " + t + " ORDER BY rowid;"
               "DROP TABLE " + t + ";"
               "ALTER TABLE " + t + "_v2 RENAME TO " + t + ";";
    }
    return sql;
}

// A record without a date is keyed "~<stamp>~<hash of its record>": above every date, so no date
// range holds it, and each distinct record of one stamp has a key of its own.
constexpr char kUndated = '~';

// Accepts 1 to 64 bytes from space to '}'. '~' is refused because it separates the parts of an
// undated key, and undatedStamp() could not split the key cleanly otherwise. Bytes of non-ASCII
// text fail one of the two comparisons, whether char is signed or not.
bool storableStamp(std::string_view stamp)
{
    if (stamp.empty() || stamp.size() > 64) return false;
    for (char c : stamp)
        if (c < ' ' || c >= kUndated) return false;
    return true;
}

std::string undatedKey(std::string_view stamp, const QByteArray& json)
{
    // The hash is part of stored keys: with another one, a record read again would get a second
    // row instead of meeting its first.
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a: the same record gives the same key in any run
    for (char c : json) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    // 16 hex digits, padded with zeros, and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return kUndated + std::string(stamp) + kUndated + hex;
}

// The stamp back from an undated key; empty for anything else.
std::string_view undatedStamp(std::string_view key)
{
    // The hash holds no '~', so the last one ends the stamp: in "~12~00ab" it is at 3, and
    // substr(1, 2) gives "12". With a '~' only at the front, last is 0 and there is no stamp. The
    // result points into `key` and lasts no longer than it does.
    const auto last = key.rfind(kUndated);
    if (key.size() < 2 || key[0] != kUndated || last == 0) return {};
    return key.substr(1, last - 1);
}

std::optional<QJsonObject> recordObject(std::string_view text)
{
    QJsonParseError perr;
    // fromRawData() does not copy, so `text` has to stay in place during the parse. A parse error,
    // or JSON that is not an object, gives nullopt.
    const auto doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Only for a known kind, as historyKindName() gives nullptr for others; the callers have checked
// the table name by then.
std::string what(HistoryKind kind, int tsId, int groupId)
{
    return std::string(historyKindName(kind)) + " records of station " + std::to_string(tsId) + " group " +
           std::to_string(groupId);
}

}  // namespace

std::filesystem::path HistoryStore::defaultFile() { return programRoot() / "History.db"; }

StoreStatus HistoryStore::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    if (auto st = db_.open(file, busyTimeout); !st) return st;
    // The order counts: the second step copies from the tables that the first one makes. After a
    // failure the connection is closed, so no later call works on a half-prepared file.
    if (auto st = db_.ensureSchema(kPart, {tablesV1(), tablesV2()}); !st) {
        db_.close();
        return st;
    }
    return StoreStatus::success();
}

// All or nothing: keys and JSON for the whole batch are made first, so a record that cannot be
// keyed ends the call before the file is locked or touched. An empty batch succeeds without a
// transaction.
StoreStatus HistoryStore::put(HistoryKind kind, int tsId, int groupId, const std::vector<StoredRecord>& records)
{
    const char* table = historyKindTable(kind);
    if (!table) return StoreStatus::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return StoreStatus::failure(db_.file().string() + ": not open");
    if (records.empty()) return StoreStatus::success();

    std::vector<std::string> times;
    std::vector<QByteArray> jsons;
    times.reserve(records.size());
    jsons.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StoredRecord& r = records[i];
        // This text is what gets stored, compared with the stored copy and hashed for undated
        // keys. QJsonObject keeps its members sorted by name, so the order in which they were set
        // does not make a record look different.
        jsons.push_back(QJsonDocument(r.record).toJson(QJsonDocument::Compact));
        // A storable time wins; the stamp is looked at only without one, and is not stored for a
        // dated record.
        if (storableTime(r.time)) {
            times.push_back(storeTimeText(r.time));
        } else if (storableStamp(r.stamp)) {
            times.push_back(undatedKey(r.stamp, jsons.back()));
        } else {
            return StoreStatus::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": record " +
                                        std::to_string(i + 1) + " of " + std::to_string(records.size()) +
                                        " has no valid time and no stamp; nothing stored");
        }
    }

    WriteTransaction tx(db_);
    if (!tx.begun()) return tx.begun();
    // An identical copy is left alone, so reading a log again writes only what changed.
    Statement ins(db_, std::string("INSERT INTO ") + table +
                           " (ts_id, group_id, record_time, record) VALUES (?1, ?2, ?3, ?4)" +
                           (keyedByRecord(kind)
                                ? " ON CONFLICT DO NOTHING"
                                : " ON CONFLICT (ts_id, group_id, record_time) DO UPDATE SET record = excluded.record"
                                  " WHERE record <> excluded.record"));
    // For most kinds a changed record with the same time replaces the old one. Events and alarms
    // have the record in their key, so a changed one becomes a further row and only an exact copy
    // is skipped.
    if (!ins.error().empty()) return StoreStatus::failure(ins.error());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QByteArray& json = jsons[i];
        ins.bind(1, tsId);
        ins.bind(2, groupId);
        ins.bind(3, times[i]);
        ins.bind(4, std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
        if (ins.step() != SQLITE_DONE)
            return StoreStatus::failure(db_.failure("cannot store " + what(kind, tsId, groupId)));
        // SQLite refuses new values on a statement that has been stepped until it is reset.
        ins.reset();
    }
    if (auto st = tx.commit(); !st) return StoreStatus::failure(st.error + " (" + what(kind, tsId, groupId) + ")");
    return StoreStatus::success();
}

// Both days are included and an invalid date leaves its end open; a range with from after to is
// empty, not an error. Records without a date are not in the result, even with both ends open.
StoreResult<std::vector<StoredRecord>> HistoryStore::range(HistoryKind kind, int tsId, int groupId, QDate from,
                                                           QDate to)
{
    using R = StoreResult<std::vector<StoredRecord>>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    if (from.isValid() && to.isValid() && from > to) return R::success({});

    // Dates outside the years the key can hold are as good as open ends.
    const std::string low = from.isValid() && from.year() >= 1 ? storeDateText(from) : std::string();
    // '~' sorts above digits, so "2024-05-31T~" is above "2024-05-31T23:59:59" and below
    // "2024-06-01T00:00:00": the whole last day is in. The open end "~" is above every dated key,
    // yet below undated ones, which go on after their first '~'. The low end needs no time, as a
    // bare date sorts before the same date with one.
    const std::string high = to.isValid() && to.year() <= 9999 ? storeDateText(to) + "T~" : std::string("~");
    // rowid settles ties, which only events and alarms can have: records of one second come in the
    // order they were stored.
    Statement q(db_, std::string("SELECT record_time, record FROM ") + table +
                         " WHERE ts_id = ?1 AND group_id = ?2 AND record_time >= ?3 AND record_time <= ?4"
                         " ORDER BY record_time, rowid");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    q.bind(3, low);
    q.bind(4, high);

    std::vector<StoredRecord> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const auto timeCol = q.columnText(0);
        const auto recCol = q.columnText(1);
        StoredRecord r;
        r.time = parseStoreTime(timeCol);
        auto record = recordObject(recCol);
        // One unreadable row fails the whole call, so that a gap is not mistaken for a time
        // without records.
        if (!r.time.isValid() || !record)
            return R::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": the row of \"" +
                              std::string(timeCol) + "\" is unreadable");
        r.record = std::move(*record);
        out.push_back(std::move(r));
    }
    // The loop also ends on an error; only SQLITE_DONE shows that the list is complete.
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read " + what(kind, tsId, groupId)));
    return R::success(std::move(out));
}

// Like range(), but SQLite picks the members out, so the full records are not parsed here. Each
// result holds the time and the text of a JSON array with one value per path, in the order of
// `paths`; a member that a record lacks is null there, so positions stay fixed.
StoreResult<std::vector<ExtractedRecord>> HistoryStore::extract(HistoryKind kind, int tsId, int groupId, QDate from,
                                                               QDate to, const std::vector<std::string>& paths)
{
    using R = StoreResult<std::vector<ExtractedRecord>>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    // With one path json_extract answers the member itself, not an array of it.
    if (paths.size() < 2) return R::failure("extract: two paths or more, not " + std::to_string(paths.size()));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    if (from.isValid() && to.isValid() && from > to) return R::success({});

    const std::string low = from.isValid() && from.year() >= 1 ? storeDateText(from) : std::string();
    const std::string high = to.isValid() && to.year() <= 9999 ? storeDateText(to) + "T~" : std::string("~");
    std::string sql = "SELECT record_time, json_extract(record";
    // The first four parameters are taken by the key range, so paths start at ?5: two of them give
    // "json_extract(record, ?5, ?6)". They are bound as values and do not become part of the SQL.
    for (std::size_t i = 0; i < paths.size(); ++i) sql += ", ?" + std::to_string(i + 5);
    sql += std::string(") FROM ") + table +
           " WHERE ts_id = ?1 AND group_id = ?2 AND record_time >= ?3 AND record_time <= ?4 ORDER BY record_time, rowid";
    Statement q(db_, sql);
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    q.bind(3, low);
    q.bind(4, high);
    for (std::size_t i = 0; i < paths.size(); ++i) q.bind(static_cast<int>(i) + 5, paths[i]);

    std::vector<ExtractedRecord> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const auto timeCol = q.columnText(0);
        ExtractedRecord r{parseStoreTime(timeCol), std::string(q.columnText(1))};
        if (!r.time.isValid())
            return R::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": the row of \"" +
                              std::string(timeCol) + "\" is unreadable");
        out.push_back(std::move(r));
    }
    // A stored record that is not valid JSON makes json_extract fail, which ends the loop and
    // arrives here.
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read " + what(kind, tsId, groupId)));
    return R::success(std::move(out));
}

StoreResult<std::vector<StoredRecord>> HistoryStore::undated(HistoryKind kind, int tsId, int groupId)
{
    using R = StoreResult<std::vector<StoredRecord>>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // An undated key is longer than '~' alone, so the strict comparison finds them all. Such
    // records have no time to sort by and come in the order they were stored.
    Statement q(db_, std::string("SELECT record_time, record FROM ") + table +
                         " WHERE ts_id = ?1 AND group_id = ?2 AND record_time > '~' ORDER BY rowid");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);

    std::vector<StoredRecord> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const auto key = q.columnText(0);
        StoredRecord r;
        r.stamp = undatedStamp(key);
        auto record = recordObject(q.columnText(1));
        // put() refuses an empty stamp, so an empty one here means a key that it did not write.
        if (r.stamp.empty() || !record)
            return R::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": the row of \"" +
                              std::string(key) + "\" is unreadable");
        r.record = std::move(*record);
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read " + what(kind, tsId, groupId)));
    return R::success(std::move(out));
}

StoreResult<std::vector<QDate>> HistoryStore::dates(HistoryKind kind, int tsId, int groupId)
{
    using R = StoreResult<std::vector<QDate>>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // The first ten characters of a key are its day: "2024-05-31T08:00:00" gives "2024-05-31".
    // DISTINCT leaves one row per day, and text order is date order. Undated keys are kept out, as
    // they have no day to cut.
    Statement q(db_, std::string("SELECT DISTINCT substr(record_time, 1, 10) FROM ") + table +
                         " WHERE ts_id = ?1 AND group_id = ?2 AND record_time < '~' ORDER BY 1");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    std::vector<QDate> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const QDate d = parseStoreDate(q.columnText(0));
        if (!d.isValid())
            return R::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": unreadable date \"" +
                              std::string(q.columnText(0)) + "\"");
        out.push_back(d);
    }
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the dates of " + what(kind, tsId, groupId)));
    return R::success(std::move(out));
}

// A group with no dated record gives success with an invalid time, so callers have to check
// isValid() and not only the status.
StoreResult<QDateTime> HistoryStore::newestTime(HistoryKind kind, int tsId, int groupId)
{
    using R = StoreResult<QDateTime>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // The last key of the group below the undated ones: one step down the primary key's index.
    Statement q(db_, std::string("SELECT record_time FROM ") + table +
                         " WHERE ts_id = ?1 AND group_id = ?2 AND record_time < '~' ORDER BY record_time DESC LIMIT 1");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, tsId);
    q.bind(2, groupId);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return R::success(QDateTime());
    if (rc != SQLITE_ROW) return R::failure(db_.failure("cannot read the newest of " + what(kind, tsId, groupId)));
    QDateTime t = parseStoreTime(q.columnText(0));
    if (!t.isValid())
        return R::failure(db_.file().string() + ": " + what(kind, tsId, groupId) + ": unreadable time \"" +
                          std::string(q.columnText(0)) + "\"");
    return R::success(std::move(t));
}

// Removes the kind's dated records of every station and group, not of one group. The comparison is
// strict: with a cutoff of 2024-05-31 12:00:00 a record of that very second stays. An invalid
// cutoff removes nothing and answers 0.
StoreResult<std::int64_t> HistoryStore::pruneBefore(HistoryKind kind, const QDateTime& cutoff)
{
    using R = StoreResult<std::int64_t>;
    const char* table = historyKindTable(kind);
    if (!table) return R::failure("unknown history kind " + std::to_string(static_cast<int>(kind)));
    if (!db_.isOpen()) return R::failure(db_.file().string() + ": not open");
    // Before the year 1 nothing is kept; after 9999 every dated key is older.
    if (!cutoff.isValid() || cutoff.date().year() < 1) return R::success(0);
    const std::string before = cutoff.date().year() > 9999 ? std::string("~") : storeTimeText(cutoff);

    WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    // Undated keys begin with '~', above every date and so above `before`.
    Statement del(db_, std::string("DELETE FROM ") + table + " WHERE record_time < ?1");
    if (!del.error().empty()) return R::failure(del.error());
    del.bind(1, before);
    if (del.step() != SQLITE_DONE)
        return R::failure(db_.failure(std::string("cannot remove old ") + historyKindName(kind) + " records"));
    // Read straight after the delete, because it tells of the connection's latest completed write.
    const std::int64_t removed = sqlite3_changes64(db_.handle());
    // The count is handed out only once the commit has succeeded.
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(removed);
}

}  // namespace bm::store
