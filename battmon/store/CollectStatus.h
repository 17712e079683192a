#pragma once
// How the collection of each group's device logs went, in "History.db" of the program root (its
// own part "collect", beside the kept records): one row per station (TS_ID), group (BatGroupID)
// and log kind, made by its first collection, with the time of the last attempt and of the last
// success, the records the last collection kept and all collections together, the failures in a
// row and the last failure's text (kept after a success, for whoever looks into it; a kind with
// failures == 0 is not failing).
//
// Like HistoryStore: one SQLite connection, one thread at a time; failures come back as a
// StoreStatus/StoreResult with the file and SQLite's reason, never as an exception.
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/HistoryKind.h"
#include "store/StoreDb.h"
#include "store/StoreStatus.h"

namespace bm::store {

// The longest failure text kept (bytes, cut at a character): a reason, not a transcript.
inline constexpr std::size_t kCollectErrorCap = 500;

struct CollectStatusRow {
    int tsId = 0;
    int groupId = 0;
    HistoryKind kind = HistoryKind::Vol;
    QDateTime lastAttempt;  // invalid: never
    QDateTime lastSuccess;  // invalid: never
    std::int64_t keptLast = 0;
    std::int64_t keptTotal = 0;
    int failures = 0;       // in a row, since the last success
    std::string lastError;  // the last failure's text; empty: never failed

    bool operator==(const CollectStatusRow&) const = default;
};

class CollectStatus {
public:
    // programRoot()/"History.db".
    static std::filesystem::path defaultFile();

    // Opens the file (making its folder, the file and the status table when missing).
    StoreStatus open(const std::filesystem::path& file = defaultFile(),
                     std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    void close() { db_.close(); }
    bool isOpen() const { return db_.isOpen(); }
    const std::filesystem::path& file() const { return db_.file(); }

    // A collection that kept `kept` records (0: nothing new) ended at `at`: attempt and success
    // at `at`, the failures in a row back to 0, the count added to the total.
    StoreStatus recordSuccess(int tsId, int groupId, HistoryKind kind, const QDateTime& at, std::int64_t kept);
    // A collection failed at `at` with `error`: returns the failures in a row now (1 for the
    // first), so the caller says "failed N times" once, when the count reaches its setting.
    StoreResult<int> recordFailure(int tsId, int groupId, HistoryKind kind, const QDateTime& at,
                                   std::string_view error);

    // Every row, by station, group and kind (in kHistoryKinds order).
    StoreResult<std::vector<CollectStatusRow>> rows();
    // The row of one group and kind; nullopt before its first collection.
    StoreResult<std::optional<CollectStatusRow>> row(int tsId, int groupId, HistoryKind kind);

private:
    StoreDb db_;
};

}  // namespace bm::store
