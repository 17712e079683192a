/*
 * Stores alarms in two SQLite tables: alarm_journal holds one row per event, alarm_state the last
 * word and link state of each group. The record methods compare what is reported with what is
 * stored and add rows only for differences. They read first without a transaction, then read again
 * inside one before writing, since another program may use the same file. Collection and health
 * alarms have no state table: their state is the last journal row of their key. Queries, counts
 * and acknowledgements work on the journal rows, and open must succeed before any of it.
 */
#include "journal/AlarmJournal.h"

#include <sqlite3.h>

#include "protocol/AlarmKinds.h"
#include "platform/ProgramRoot.h"
#include "protocol/Frames.h"

namespace bm::journal {

namespace {

// The name under which ensureSchema is given this journal's upgrade steps.
constexpr const char* kPart = "journal";

// Version 1. Times are "yyyy-MM-ddTHH:mm:ss" text, so text order is time order. The partial
// index keeps the rows waiting for a user at hand however long the journal grows.
const std::vector<std::string> kUpgrades{
    "CREATE TABLE alarm_journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
    " ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL, station TEXT NOT NULL, grp TEXT NOT NULL,"
    " bit INTEGER NOT NULL, kind TEXT NOT NULL, state TEXT NOT NULL, text TEXT NOT NULL,"
    " acked_by TEXT, acked_at TEXT, note TEXT);"
    "CREATE INDEX alarm_journal_time ON alarm_journal (time);"
    "CREATE INDEX alarm_journal_group ON alarm_journal (ts_id, group_id, time);"
    "CREATE INDEX alarm_journal_waiting ON alarm_journal (ts_id, group_id)"
    " WHERE state = 'raised' AND acked_at IS NULL;"
    // linked: 1 answered, 0 given up, -1 never seen.
    "CREATE TABLE alarm_state (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL,"
    " raised_bits INTEGER NOT NULL, linked INTEGER NOT NULL, PRIMARY KEY (ts_id, group_id));",
};

// The order matters: readRow takes its columns by position, so a column added or moved here has to
// change there too.
constexpr const char* kColumns =
    "id, time, ts_id, group_id, station, grp, bit, kind, state, text, acked_by, acked_at, note";

JournalRow readRow(const store::Statement& q)
{
    JournalRow r;
    r.id = q.columnInt(0);
    r.time = parseTimeText(q.columnText(1));
    r.group.tsId = static_cast<int>(q.columnInt(2));
    r.group.groupId = static_cast<int>(q.columnInt(3));
    r.group.station = std::string(q.columnText(4));
    r.group.group = std::string(q.columnText(5));
    r.bit = static_cast<int>(q.columnInt(6));
    r.kind = std::string(q.columnText(7));
    // A state text that parseState does not know reads as raised, so the row shows up as an alarm
    // and does not vanish.
    r.state = parseState(q.columnText(8)).value_or(JournalState::Raised);
    r.text = std::string(q.columnText(9));
    r.ackedBy = std::string(q.columnText(10));
    r.ackedAt = parseTimeText(q.columnText(11));
    r.note = std::string(q.columnText(12));
    return r;
}

// The WHERE clause of a filter and its bound values, in order.
struct Where {
    std::string sql;
    std::vector<std::string> texts;  // bound as text, or as integers when `ints` says so
    std::vector<bool> ints;

    void add(const std::string& cond, std::string value, bool isInt = false)
    {
        sql += sql.empty() ? " WHERE " : " AND ";
        // The condition ends in a bare question mark and gets its number here, counted before the
        // value is pushed: the first value makes ?1.
        sql += cond + std::to_string(texts.size() + 1);
        texts.push_back(std::move(value));
        ints.push_back(isInt);
    }
    // For conditions without a value; they take no number, so the placeholders after them still
    // match.
    void addPlain(const std::string& cond)
    {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += cond;
    }
    void bind(store::Statement& q) const
    {
        // SQLite counts parameters from 1. The id values were made by std::to_string, so stoll can
        // read them back.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (ints[i])
                q.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(std::stoll(texts[i])));
            else
                q.bind(static_cast<int>(i + 1), texts[i]);
        }
    }
};

Where whereOf(const JournalFilter& f)
{
    Where w;
    if (f.from.isValid()) w.add("time >= ?", timeText(QDateTime(f.from, QTime(0, 0))));
    // The last day counts in full: the bound is midnight of the day after, left out by the "less
    // than". With the 31st as the last day, a row of 23:59:59 on the 31st is in and one of
    // 00:00:00 on the 1st is not.
    if (f.to.isValid()) w.add("time < ?", timeText(QDateTime(f.to.addDays(1), QTime(0, 0))));
    if (f.tsId) w.add("ts_id = ?", std::to_string(*f.tsId), true);
    if (f.groupId) w.add("group_id = ?", std::to_string(*f.groupId), true);
    if (f.kind) w.add("kind = ?", *f.kind);
    if (f.state) w.add("state = ?", stateName(*f.state));
    // The same condition as that of the partial index alarm_journal_waiting, which lets SQLite use
    // the index; keep the two in step.
    if (f.waitingOnly) w.addPlain("state = 'raised' AND acked_at IS NULL");
    return w;
}

}  // namespace

std::filesystem::path AlarmJournal::defaultFile() { return programRoot() / "History.db"; }

StoreStatus AlarmJournal::open(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
{
    if (auto st = db_.open(file, busyTimeout); !st) return st;
    if (auto st = db_.ensureSchema(kPart, kUpgrades); !st) {
        // A file whose schema can't be brought up to date is not left open, so no later call works
        // on tables that don't fit.
        db_.close();
        return st;
    }
    return StoreStatus::success();
}

// A group without a row is no failure: the state comes back with known unset, which callers tell
// apart from a stored word of 0.
StoreResult<AlarmJournal::GroupState> AlarmJournal::readState(int tsId, int groupId)
{
    store::Statement q(db_, "SELECT raised_bits, linked FROM alarm_state WHERE ts_id = ?1 AND group_id = ?2");
    if (!q.error().empty()) return StoreResult<GroupState>::failure(q.error());
    q.bind(1, std::int64_t{tsId});
    q.bind(2, std::int64_t{groupId});
    GroupState s;
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        s.known = true;
        s.raised = static_cast<std::uint16_t>(q.columnInt(0));
        const auto l = q.columnInt(1);
        // A stored -1 leaves linked empty, the mark of a group whose link was never judged.
        if (l >= 0) s.linked = l != 0;
    } else if (rc != SQLITE_DONE) {
        return StoreResult<GroupState>::failure(db_.failure("cannot read the alarm state"));
    }
    return StoreResult<GroupState>::success(s);
}

// Inserts or replaces the row of the group. Both fields are written each time, so a caller must
// start from a state it has just read and change only its own field, or it would wipe the other
// one.
StoreStatus AlarmJournal::writeState(int tsId, int groupId, const GroupState& s)
{
    store::Statement q(db_, "INSERT INTO alarm_state (ts_id, group_id, raised_bits, linked) VALUES (?1, ?2, ?3, ?4)"
                            " ON CONFLICT (ts_id, group_id) DO UPDATE SET raised_bits = excluded.raised_bits,"
                            " linked = excluded.linked");
    if (!q.error().empty()) return StoreStatus::failure(q.error());
    q.bind(1, std::int64_t{tsId});
    q.bind(2, std::int64_t{groupId});
    q.bind(3, std::int64_t{s.raised});
    // The three cases of the optional in one integer: 1 answered, 0 given up, -1 empty; readState
    // undoes it.
    q.bind(4, std::int64_t{s.linked ? (*s.linked ? 1 : 0) : -1});
    if (q.step() != SQLITE_DONE) return StoreStatus::failure(db_.failure("cannot write the alarm state"));
    return StoreStatus::success();
}

// The acknowledgement columns are left out and so stay NULL, which is what makes a raised row wait
// for a user.
StoreStatus AlarmJournal::insert(JournalRow& r)
{
    store::Statement q(db_, "INSERT INTO alarm_journal (time, ts_id, group_id, station, grp, bit, kind, state, text)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!q.error().empty()) return StoreStatus::failure(q.error());
    q.bind(1, timeText(r.time));
    q.bind(2, std::int64_t{r.group.tsId});
    q.bind(3, std::int64_t{r.group.groupId});
    q.bind(4, r.group.station);
    q.bind(5, r.group.group);
    q.bind(6, std::int64_t{r.bit});
    q.bind(7, r.kind);
    q.bind(8, stateName(r.state));
    q.bind(9, r.text);
    if (q.step() != SQLITE_DONE) return StoreStatus::failure(db_.failure("cannot add a journal row"));
    // Read on the same connection straight after the insert, as the value is that of the
    // connection's latest insert. Callers hand the rows on with this id, and acknowledgements
    // refer to it.
    r.id = sqlite3_last_insert_rowid(db_.handle());
    return StoreStatus::success();
}

namespace {

// One row for each bit that differs between the two words. With before = 0101 and word = 0110 in
// binary, bit 0 gives a cleared row, bit 1 a raised one and bit 2 nothing, as far as these bits
// have a text.
std::vector<JournalRow> alarmRows(const GroupRef& g, std::uint16_t before, std::uint16_t word, const QDateTime& at)
{
    std::vector<JournalRow> rows;
    for (int bit = 0; bit < 16; ++bit) {
        if (!bitProducesText(bit)) continue;
        const bool now = TestBit(word, bit);
        if (now == TestBit(before, bit)) continue;
        JournalRow r;
        r.time = at;
        r.group = g;
        r.bit = bit;
        r.kind = alarmKindText(bit);
        r.state = now ? JournalState::Raised : JournalState::Cleared;
        r.text = alarmText(g.station, g.group, bit, now);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace

// Drops the bits that have no alarm text. Were they kept, a flip of such a bit would look like a
// change of the word and start a write that journals nothing.
std::uint16_t journaledBits(std::uint16_t word)
{
    std::uint16_t out = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (bitProducesText(bit) && TestBit(word, bit)) out = static_cast<std::uint16_t>(out | (1u << bit));
    return out;
}

StoreResult<std::vector<JournalRow>> AlarmJournal::recordAlarmWord(const GroupRef& g, std::uint16_t word,
                                                                   const QDateTime& at)
{
    using R = StoreResult<std::vector<JournalRow>>;
    word = journaledBits(word);
    // Most words are the same as last time: read first, and write only for a change.
    auto s = readState(g.tsId, g.groupId);
    if (!s) return R::failure(s.error);
    // An unknown group goes on even with a word of 0: it gets its state row, though perhaps no
    // journal row.
    if (s.value.known && s.value.raised == word) return R::success({});
    // Rows and state are committed together. If only one of them were stored, the next comparison
    // would repeat an event or lose it.
    store::WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    s = readState(g.tsId, g.groupId);  // another program may have written meanwhile
    if (!s) return R::failure(s.error);
    // Compared with the second reading: if another program has journaled the same word by now, no
    // bits differ and no row is added twice.
    auto rows = alarmRows(g, s.value.raised, word, at);
    for (auto& r : rows)
        if (auto st = insert(r); !st) return R::failure(st.error);
    s.value.raised = word;
    if (auto st = writeState(g.tsId, g.groupId, s.value); !st) return R::failure(st.error);
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(std::move(rows));
}

StoreResult<std::vector<JournalRow>> AlarmJournal::recordLink(const GroupRef& g, bool linked, const QDateTime& at)
{
    using R = StoreResult<std::vector<JournalRow>>;
    auto s = readState(g.tsId, g.groupId);
    if (!s) return R::failure(s.error);
    // An empty optional equals neither true nor false, so a group never judged before always goes
    // on to the write.
    if (s.value.linked == linked) return R::success({});
    store::WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    s = readState(g.tsId, g.groupId);
    if (!s) return R::failure(s.error);
    std::vector<JournalRow> rows;
    // A group seen for the first time is expected to answer: only its failure is news.
    const bool change = s.value.linked ? *s.value.linked != linked : !linked;
    if (change) {
        JournalRow r;
        r.time = at;
        r.group = g;
        r.bit = kLinkBit;
        r.kind = kLinkKind;
        r.state = linked ? JournalState::Linked : JournalState::Unlinked;
        r.text = linkText(g, linked);
        if (auto st = insert(r); !st) return R::failure(st.error);
        rows.push_back(std::move(r));
    }
    // Stored even when no row was added, so that the next equal report ends at the first reading.
    s.value.linked = linked;
    if (auto st = writeState(g.tsId, g.groupId, s.value); !st) return R::failure(st.error);
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(std::move(rows));
}

StoreResult<bool> AlarmJournal::collectRaised(int tsId, int groupId, int bit)
{
    // The last row written is the state (by id: a clock set back must not make an older row count).
    store::Statement q(db_, "SELECT state FROM alarm_journal WHERE ts_id = ?1 AND group_id = ?2 AND bit = ?3"
                            " AND kind = ?4 ORDER BY id DESC LIMIT 1");
    if (!q.error().empty()) return StoreResult<bool>::failure(q.error());
    q.bind(1, std::int64_t{tsId});
    q.bind(2, std::int64_t{groupId});
    q.bind(3, std::int64_t{bit});
    q.bind(4, std::string(kCollectKind));
    const int rc = q.step();
    // Any other state, or one that can't be parsed, counts as not raised.
    if (rc == SQLITE_ROW) return StoreResult<bool>::success(parseState(q.columnText(0)) == JournalState::Raised);
    // No row yet means that the collection has never failed for this group and kind.
    if (rc == SQLITE_DONE) return StoreResult<bool>::success(false);
    return StoreResult<bool>::failure(db_.failure("cannot read the journal"));
}

// Journals a collection alarm only when it turns: repeated failures add nothing after the first,
// and a success adds a cleared row only if the last row was raised.
StoreResult<std::vector<JournalRow>> AlarmJournal::recordCollect(const GroupRef& g, store::HistoryKind kind,
                                                                 std::string_view title, bool failing,
                                                                 const QDateTime& at)
{
    using R = StoreResult<std::vector<JournalRow>>;
    const int bit = collectBit(kind);
    auto raised = collectRaised(g.tsId, g.groupId, bit);
    if (!raised) return R::failure(raised.error);
    if (raised.value == failing) return R::success({});
    store::WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    raised = collectRaised(g.tsId, g.groupId, bit);  // another program may have written meanwhile
    if (!raised) return R::failure(raised.error);
    // Unlike the alarm word there is no state row to refresh here, so the method can leave without
    // a commit.
    if (raised.value == failing) return R::success({});
    JournalRow r;
    r.time = at;
    r.group = g;
    r.bit = bit;
    r.kind = kCollectKind;
    r.state = failing ? JournalState::Raised : JournalState::Cleared;
    r.text = collectText(g, title, failing);
    if (auto st = insert(r); !st) return R::failure(st.error);
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success({std::move(r)});
}

// The newest row of each key for one kind of alarm. Rows come in id order and each overwrites the
// one before it, so the highest id stays, whatever the clock said.
StoreResult<LastRows> AlarmJournal::lastRows(std::string_view kind)
{
    using R = StoreResult<LastRows>;
    store::Statement q(db_, std::string("SELECT ") + kColumns + " FROM alarm_journal WHERE kind = ?1 ORDER BY id");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, std::string(kind));
    LastRows out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        JournalRow r = readRow(q);
        const AlarmKey k{r.group.tsId, r.group.groupId, r.bit};
        out[k] = std::move(r);
    }
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the journal"));
    return R::success(std::move(out));
}

// Lets the caller decide which rows to add from the last ones of its kind. decide runs twice when
// there is something to write, and the first result is thrown away, so it must depend on its
// argument and have no effects that count double.
StoreResult<std::vector<JournalRow>> AlarmJournal::recordRows(std::string_view kind, const RowsDecision& decide)
{
    using R = StoreResult<std::vector<JournalRow>>;
    // Most judgements change nothing: read first, and write only for a change.
    auto last = lastRows(kind);
    if (!last) return R::failure(last.error);
    if (decide(last.value).empty()) return R::success({});
    store::WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    last = lastRows(kind);
    if (!last) return R::failure(last.error);
    // Decided again on rows read inside the transaction; the answer may now be empty if another
    // program was faster.
    auto rows = decide(last.value);
    for (auto& r : rows) {
        // Overrides whatever kind the caller set: a row under another kind would not be found by
        // lastRows next time, and the same change would be journaled again.
        r.kind = std::string(kind);
        if (auto st = insert(r); !st) return R::failure(st.error);
    }
    if (rows.empty()) return R::success({});
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(std::move(rows));
}

StoreResult<RaisedCollections> AlarmJournal::raisedCollections() { return raisedOf(kCollectKind); }

StoreResult<RaisedHealth> AlarmJournal::raisedHealth() { return raisedOf(kHealthKind); }

// Replays the rows of a kind from oldest to newest: raised puts the key in, any other state takes
// it out. Raised, cleared, raised leaves the key in the set.
StoreResult<std::set<AlarmKey>> AlarmJournal::raisedOf(std::string_view kind)
{
    using R = StoreResult<std::set<AlarmKey>>;
    store::Statement q(db_, "SELECT ts_id, group_id, bit, state FROM alarm_journal WHERE kind = ?1 ORDER BY id");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, std::string(kind));
    std::set<AlarmKey> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const AlarmKey k{static_cast<int>(q.columnInt(0)), static_cast<int>(q.columnInt(1)),
                         static_cast<int>(q.columnInt(2))};
        if (parseState(q.columnText(3)) == JournalState::Raised)
            out.insert(k);
        else
            out.erase(k);
    }
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the journal"));
    return R::success(std::move(out));
}

// One entry per group with a state row, also where the word is 0; a group missing from the map has
// never been stored.
StoreResult<RaisedBits> AlarmJournal::raisedBits()
{
    store::Statement q(db_, "SELECT ts_id, group_id, raised_bits FROM alarm_state");
    if (!q.error().empty()) return StoreResult<RaisedBits>::failure(q.error());
    RaisedBits out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        out[{static_cast<int>(q.columnInt(0)), static_cast<int>(q.columnInt(1))}] =
            static_cast<std::uint16_t>(q.columnInt(2));
    if (rc != SQLITE_DONE) return StoreResult<RaisedBits>::failure(db_.failure("cannot read the alarm state"));
    return StoreResult<RaisedBits>::success(std::move(out));
}

StoreResult<std::vector<JournalRow>> AlarmJournal::query(const JournalFilter& f)
{
    using R = StoreResult<std::vector<JournalRow>>;
    const Where w = whereOf(f);
    std::string sql = std::string("SELECT ") + kColumns + " FROM alarm_journal" + w.sql;
    // The bracketed condition is 1 or 0 in SQLite, so descending order puts the waiting rows on
    // top, then the newest. The id settles rows of the same second, which keeps pages stable.
    // Without waitingFirst the rows come in the order they were written.
    sql += f.waitingFirst ? " ORDER BY (state = 'raised' AND acked_at IS NULL) DESC, time DESC, id DESC"
                          : " ORDER BY id";
    // A limit of 0 or less returns all rows and ignores the offset. Limit 50 with offset 100 gives
    // rows 101 to 150; a negative offset counts as 0.
    if (f.limit > 0) sql += " LIMIT " + std::to_string(f.limit) + " OFFSET " + std::to_string(std::max(0, f.offset));
    store::Statement q(db_, sql);
    if (!q.error().empty()) return R::failure(q.error());
    w.bind(q);
    std::vector<JournalRow> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) rows.push_back(readRow(q));
    // The loop also ends on an error; the rows read until then are dropped, so a partial list is
    // never taken for the whole.
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot read the journal"));
    return R::success(std::move(rows));
}

StoreResult<std::optional<JournalRow>> AlarmJournal::row(std::int64_t id)
{
    using R = StoreResult<std::optional<JournalRow>>;
    store::Statement q(db_, std::string("SELECT ") + kColumns + " FROM alarm_journal WHERE id = ?1");
    if (!q.error().empty()) return R::failure(q.error());
    q.bind(1, id);
    const int rc = q.step();
    if (rc == SQLITE_ROW) return R::success(readRow(q));
    // An id without a row is a successful answer with nothing in it, apart from a failed read.
    if (rc == SQLITE_DONE) return R::success(std::nullopt);
    return R::failure(db_.failure("cannot read the journal"));
}

StoreResult<std::vector<JournalCount>> AlarmJournal::counts(const JournalFilter& f)
{
    using R = StoreResult<std::vector<JournalCount>>;
    Where w = whereOf(f);
    // Counts beginnings only: an alarm that was raised and cleared counts once. It joins the
    // filter's own state by AND, so a filter on cleared rows finds nothing.
    w.addPlain("state IN ('raised', 'unlinked')");
    // Rows keep the station name of their time, so one ts_id can carry several names; MAX picks
    // one and keeps the group to a single line per kind.
    store::Statement q(db_, "SELECT ts_id, MAX(station), kind, COUNT(*) AS n FROM alarm_journal" + w.sql +
                                " GROUP BY ts_id, kind ORDER BY n DESC, ts_id, kind");
    if (!q.error().empty()) return R::failure(q.error());
    w.bind(q);
    std::vector<JournalCount> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        out.push_back({static_cast<int>(q.columnInt(0)), std::string(q.columnText(1)), std::string(q.columnText(2)),
                       static_cast<int>(q.columnInt(3))});
    if (rc != SQLITE_DONE) return R::failure(db_.failure("cannot count the journal"));
    return R::success(std::move(out));
}

// Marks the given rows as acknowledged in one transaction and returns the ids that really changed.
// Ids that are unknown, not raised or already acknowledged are left out of the result without an
// error.
StoreResult<std::vector<std::int64_t>> AlarmJournal::acknowledge(const std::vector<std::int64_t>& ids,
                                                                 const std::string& user, const std::string& note,
                                                                 const QDateTime& at)
{
    using R = StoreResult<std::vector<std::int64_t>>;
    store::WriteTransaction tx(db_);
    if (!tx.begun()) return R::failure(tx.begun().error);
    // The condition keeps the first acknowledgement: a second user can't overwrite the name, time
    // and note.
    store::Statement q(db_, "UPDATE alarm_journal SET acked_by = ?1, acked_at = ?2, note = ?3"
                            " WHERE id = ?4 AND state = 'raised' AND acked_at IS NULL");
    if (!q.error().empty()) return R::failure(q.error());
    std::vector<std::int64_t> done;
    for (auto id : ids) {
        // One prepared statement serves all ids; it has to be reset before new values can be
        // bound.
        q.reset();
        q.bind(1, user);
        q.bind(2, timeText(at));
        q.bind(3, note);
        q.bind(4, id);
        if (q.step() != SQLITE_DONE) return R::failure(db_.failure("cannot acknowledge row " + std::to_string(id)));
        // A step that ends well may still have matched no row; only the change count tells.
        if (sqlite3_changes(db_.handle()) > 0) done.push_back(id);
    }
    if (auto st = tx.commit(); !st) return R::failure(st.error);
    return R::success(std::move(done));
}

StoreResult<std::vector<std::int64_t>> AlarmJournal::acknowledgeGroup(int tsId, int groupId, const std::string& user,
                                                                      const std::string& note, const QDateTime& at)
{
    using R = StoreResult<std::vector<std::int64_t>>;
    JournalFilter f;
    f.tsId = tsId;
    f.groupId = groupId;
    f.waitingOnly = true;
    // Read before the transaction of acknowledge starts. A row acknowledged by someone else in
    // between is skipped there, and one raised in between is not in the list and goes on waiting.
    auto rows = query(f);
    if (!rows) return R::failure(rows.error);
    std::vector<std::int64_t> ids;
    for (const auto& r : rows.value) ids.push_back(r.id);
    return acknowledge(ids, user, note, at);
}

}  // namespace bm::journal
