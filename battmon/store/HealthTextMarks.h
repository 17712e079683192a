#pragma once
// When each group's health text last went out, in "History.db" of the program root (its own part
// "health_text", table `health_text`): the day it was sent and the newest journal row it told of.
// A group gets at most one text a day, and a cell raised to 告警 after the row of its group's
// mark is one the texts have not told yet; kept in the file, so a restart sends nothing twice.
//
// Like HistoryStore: one SQLite connection, one thread at a time; failures come back as a
// StoreStatus/StoreResult with the file and SQLite's reason, never as an exception.
#include <QDate>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>

#include "store/StoreDb.h"
#include "store/StoreStatus.h"

namespace bm::store {

struct HealthTextMark {
    QDate day;              // the day the text went out
    std::int64_t rowId = 0;  // the newest journal row it told of

    bool operator==(const HealthTextMark&) const = default;
};
// (TS_ID, BatGroupID) -> the group's mark.
using HealthTextMarkMap = std::map<std::pair<int, int>, HealthTextMark>;

class HealthTextMarks {
public:
    // Opens the file (making its folder, the file and the table when missing).
    StoreStatus open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    void close() { db_.close(); }
    bool isOpen() const { return db_.isOpen(); }

    StoreResult<HealthTextMarkMap> all();
    // Sets the group's mark to `day` and `rowId`, unless its mark is of that day already (a text
    // went out today, from this program or another one on the file): true when it was set, and
    // the text may go out.
    StoreResult<bool> claim(int tsId, int groupId, QDate day, std::int64_t rowId);

private:
    StoreDb db_;
};

}  // namespace bm::store
