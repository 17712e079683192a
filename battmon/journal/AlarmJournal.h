#pragma once
// The alarm journal in "History.db" of the program root (its own part of the file, beside the
// kept history records): one row per alarm change of a group (per alarm bit that has a text,
// raised or cleared) and per change of its link (unlinked, linked again), with the time, the
// names and the text as queued, and who acknowledged a raised alarm, when, with what note. A log
// kind whose collection keeps failing is raised and cleared there too (kind "采集"), and so is a
// cell whose health is not 正常 (kind "健康").
//
// The journal also keeps the last state of every group (its raised bits and its link), so a
// word read again after a restart adds no second row for what was already raised, and an alarm
// that cleared while the program was stopped is journaled as cleared.
//
// Like HistoryStore: one SQLite connection, one thread at a time; failures come back as a
// StoreStatus/StoreResult with the file and SQLite's reason, never as an exception.
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/JournalRow.h"
#include "store/StoreDb.h"
#include "store/StoreStatus.h"

namespace bm::journal {

using store::StoreResult;
using store::StoreStatus;

struct JournalFilter {
    QDate from;  // null: open
    QDate to;    // null: open; both ends included
    std::optional<int> tsId;
    std::optional<int> groupId;
    std::optional<std::string> kind;
    std::optional<JournalState> state;
    bool waitingOnly = false;   // raised alarms nobody acknowledged
    bool waitingFirst = false;  // those first, then newest first; otherwise oldest first
    int limit = 0;              // 0: all
    int offset = 0;
};

// How often a station had a kind of alarm (raised) or dropped off the line (unlinked).
struct JournalCount {
    int tsId = 0;
    std::string station;
    std::string kind;
    int count = 0;
};

// (TS_ID, BatGroupID) -> the alarm bits the journal last saw raised.
using RaisedBits = std::map<std::pair<int, int>, std::uint16_t>;

// One alarm of a group: an alarm word's bit, a collection's (collectBit) or a cell's health
// (healthBit).
struct AlarmKey {
    int tsId = 0;
    int groupId = 0;
    int bit = 0;
    auto operator<=>(const AlarmKey&) const = default;
};
using RaisedCollections = std::set<AlarmKey>;
using RaisedHealth = std::set<AlarmKey>;
// The newest row of each alarm of a kind.
using LastRows = std::map<AlarmKey, JournalRow>;
// Which rows to add, given the newest row of each alarm of a kind (their ids, times and texts
// as written; the new rows' ids are ignored).
using RowsDecision = std::function<std::vector<JournalRow>(const LastRows& last)>;

// What a task of another part of the program did with the journal (see
// JournalWriter::journalOnWorker): the rows it added, the texts that go with them into the SMS
// and e-mail queues and, when the journal failed, why.
struct JournalWork {
    std::vector<JournalRow> rows;
    std::vector<std::string> texts;
    std::string error;
};

// The bits of an alarm word that have a text: only they are journaled.
std::uint16_t journaledBits(std::uint16_t word);

class AlarmJournal {
public:
    // The history store's file: programRoot()/"History.db".
    static std::filesystem::path defaultFile();

    StoreStatus open(const std::filesystem::path& file = defaultFile(),
                     std::chrono::milliseconds busyTimeout = store::kDefaultBusyTimeout);
    void close() { db_.close(); }
    bool isOpen() const { return db_.isOpen(); }

    // A group's new alarm word: one row per bit with a text whose state differs from the last
    // one journaled (a bit never seen counts as cleared), in bit order, written with the new
    // state in one transaction. Returns the rows written (none when nothing changed).
    StoreResult<std::vector<JournalRow>> recordAlarmWord(const GroupRef& g, std::uint16_t word, const QDateTime& at);
    // The group answered (linked) or was given up (unlinked) in a sweep: a row when it was
    // linked before (or never seen) and is now unlinked, or was unlinked and answers again.
    StoreResult<std::vector<JournalRow>> recordLink(const GroupRef& g, bool linked, const QDateTime& at);

    // A collection of a group's log kind ended: failing (it failed as often in a row as is to be
    // said) raises its alarm, a success clears it; a row only when that changes the alarm's
    // last row (none counts as cleared). The journal's own rows are the state, so a restart, a
    // row that could not be written last time or another program collecting into the same file
    // never make a second raised row. `title` names the log in the text (collectText).
    StoreResult<std::vector<JournalRow>> recordCollect(const GroupRef& g, store::HistoryKind kind,
                                                       std::string_view title, bool failing, const QDateTime& at);

    // Rows of an alarm kind whose state another part of the program judges (the health alarms):
    // `decide` is given the newest row of each alarm of `kind` and returns the rows to add. It
    // is asked again inside the write transaction when it wants rows (another program may have
    // written meanwhile), so the journal's own rows are the state: a restart, or a row that could
    // not be written last time, never adds a row twice. Returns the rows written, with their ids.
    StoreResult<std::vector<JournalRow>> recordRows(std::string_view kind, const RowsDecision& decide);
    // The newest row of each alarm of a kind (a scan of the journal: for kinds judged now and then).
    StoreResult<LastRows> lastRows(std::string_view kind);

    // The raised bits of every group the journal knows.
    StoreResult<RaisedBits> raisedBits();
    // The collection alarms raised now.
    StoreResult<RaisedCollections> raisedCollections();
    // The health alarms raised now (at 关注 or 告警).
    StoreResult<RaisedHealth> raisedHealth();

    StoreResult<std::vector<JournalRow>> query(const JournalFilter& f);
    StoreResult<std::optional<JournalRow>> row(std::int64_t id);
    // Per station and kind, raised and unlinked rows in the filter's range, most first.
    StoreResult<std::vector<JournalCount>> counts(const JournalFilter& f);

    // Acknowledges the raised, not yet acknowledged rows among `ids` (others are left as they
    // are); returns the ids acknowledged.
    StoreResult<std::vector<std::int64_t>> acknowledge(const std::vector<std::int64_t>& ids, const std::string& user,
                                                       const std::string& note, const QDateTime& at);
    // Every raised row of a group that waits for acknowledgement.
    StoreResult<std::vector<std::int64_t>> acknowledgeGroup(int tsId, int groupId, const std::string& user,
                                                            const std::string& note, const QDateTime& at);

    StoreStatus checkIntegrity() { return db_.checkIntegrity(); }

private:
    struct GroupState {
        bool known = false;
        std::uint16_t raised = 0;
        std::optional<bool> linked;
    };
    StoreResult<GroupState> readState(int tsId, int groupId);
    StoreStatus writeState(int tsId, int groupId, const GroupState& s);
    StoreStatus insert(JournalRow& r);
    StoreResult<bool> collectRaised(int tsId, int groupId, int bit);
    StoreResult<std::set<AlarmKey>> raisedOf(std::string_view kind);

    store::StoreDb db_;
};

}  // namespace bm::journal
