#pragma once
// The dates from which cells' resistance baselines are taken ("设为基准"), in "History.db" of the
// program root (its own part "health", table `health_baseline`): one row per time an
// administrator set one, for a whole group (cell 0) or one cell, with who set it and when. Rows
// are never changed or removed: the newest row of a group or cell is the one in force, the older
// ones say what was done before.
//
// Like HistoryStore: one SQLite connection, one thread at a time; failures come back as a
// StoreStatus/StoreResult with the file and SQLite's reason, never as an exception.
#include <QDate>
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/StoreDb.h"
#include "store/StoreStatus.h"

namespace bm::store {

// The longest user name kept (bytes): the user file holds far shorter ones.
inline constexpr std::size_t kBaselineSetByCap = 100;

struct BaselineMark {
    std::int64_t id = 0;  // given by add()
    int tsId = 0;
    int groupId = 0;
    int cell = 0;  // 1-based; 0: every cell of the group
    QDate from;    // readings on this day and after
    std::string setBy;
    QDateTime setAt;

    bool operator==(const BaselineMark&) const = default;
};

class BaselineMarks {
public:
    // programRoot()/"History.db".
    static std::filesystem::path defaultFile();

    // Opens the file (making its folder, the file and the table when missing).
    StoreStatus open(const std::filesystem::path& file = defaultFile(),
                     std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    void close() { db_.close(); }
    bool isOpen() const { return db_.isOpen(); }
    const std::filesystem::path& file() const { return db_.file(); }

    // Keeps a mark (its id is ignored) and returns the id it got. A cell below 0, a date or time
    // that is not valid in the years 1 to 9999, or no user name is refused.
    StoreResult<std::int64_t> add(const BaselineMark& mark);
    // Every mark, in the order they were set.
    StoreResult<std::vector<BaselineMark>> all();

private:
    StoreDb db_;
};

}  // namespace bm::store
