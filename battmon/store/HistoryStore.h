#pragma once
// Decoded log records kept beyond the device's ring, in "History.db" in the program root.
//
// One table per kind (HistoryKind), keyed by station (TS_ID), group (BatGroupID) and record
// time (events and alarms: and the record itself): a record read again by a later walk replaces
// its earlier copy instead of adding a second one. A row holds the record as a compact JSON object, as the caller decoded it.
//
// Failures come back as a StoreStatus/StoreResult with a message (file, step, SQLite's reason),
// never as an exception or a crash: a walk that cannot store its records logs the message and
// goes on. A store that failed to open answers every call with that failure until open()
// succeeds.
//
// Threads: a HistoryStore is one SQLite connection and is used by one thread at a time. The UI
// thread may read with it (a month of a group is a few milliseconds); puts of a whole walk go
// through HistoryStoreWriter, which has its own connection on the store worker. battmon and
// battctl may have the file open at once (WAL: readers never wait for the writer; two writers
// take turns, each waiting up to the busy timeout).
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/HistoryKind.h"
#include "store/StoreDb.h"
#include "store/StoreStatus.h"

namespace bm::store {

// One decoded record. Only the date and the time to the second of `time` are kept (the device's
// own clock reading, no zone); read back, it is a local time with the same fields.
struct StoredRecord {
    QDateTime time;
    QJsonObject record;
    // A record whose stamp names no date (time not valid) is kept under the stamp as it was
    // shown ("09-13-45    25:00:00"): apart from the dated ones, read back by undated().
    std::string stamp{};
};

// Members of one stored record, as extract() gives them.
struct ExtractedRecord {
    QDateTime time;
    std::string members;  // a JSON array, one item per path asked (null where the record has none)
};

class HistoryStore {
public:
    // programRoot()/"History.db".
    static std::filesystem::path defaultFile();

    // Opens the file (making its folder and its tables when missing).
    StoreStatus open(const std::filesystem::path& file = defaultFile(),
                     std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    void close() { db_.close(); }
    bool isOpen() const { return db_.isOpen(); }
    const std::filesystem::path& file() const { return db_.file(); }

    // Stores one walk's records of a group in one transaction: all of them, or (on any failure)
    // none. A record whose time is already stored for the group replaces it; of several records
    // of one put with the same time, the last one stays. Events and alarms are keyed by their
    // record as well (several cells alarm in one second): each distinct record of a second is
    // kept, and one read again is kept once; records of one second read back in the order they
    // were first kept. A record without a valid time (year 1
    // to 9999) is kept under its stamp; of several with one stamp, each distinct record is kept
    // and one read again is kept once. One with neither refuses the whole put.
    StoreStatus put(HistoryKind kind, int tsId, int groupId, const std::vector<StoredRecord>& records);

    // The stored records of a group whose date lies in [from, to] (both included), oldest first.
    // A null `from` or `to` leaves that end open; from after to gives none.
    StoreResult<std::vector<StoredRecord>> range(HistoryKind kind, int tsId, int groupId, QDate from = {},
                                                 QDate to = {});

    // Some members of the stored records of a group dated in [from, to] (as range()), oldest
    // first: SQLite's json_extract of each record with the paths ("$.cells", ...; two or more),
    // without building each whole record as a QJsonObject. For readers of a few members of many
    // records; a row that is no JSON fails the read as range() does.
    StoreResult<std::vector<ExtractedRecord>> extract(HistoryKind kind, int tsId, int groupId, QDate from, QDate to,
                                                      const std::vector<std::string>& paths);

    // The stored records of a group whose stamp names no date, in the order they were first kept,
    // with their stamps and no time. range() and dates() leave them out.
    StoreResult<std::vector<StoredRecord>> undated(HistoryKind kind, int tsId, int groupId);

    // The dates on which the group has stored records, oldest first.
    StoreResult<std::vector<QDate>> dates(HistoryKind kind, int tsId, int groupId);

    // The time of the newest dated record kept of a group (an invalid time when none is), from
    // the table's key alone: what a collection reads back to.
    StoreResult<QDateTime> newestTime(HistoryKind kind, int tsId, int groupId);

    // Removes every group's records of a kind dated before `cutoff`, in one transaction; returns
    // how many. Records without a date are kept: nobody can tell their age.
    StoreResult<std::int64_t> pruneBefore(HistoryKind kind, const QDateTime& cutoff);

    // Reads the whole file (slow on a big file: for checks and tools, not for every open).
    StoreStatus checkIntegrity() { return db_.checkIntegrity(); }

private:
    StoreDb db_;
};

}  // namespace bm::store
