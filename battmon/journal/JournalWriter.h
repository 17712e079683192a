#pragma once
// The sweep's journal writes, off the UI thread. The sweep hands over a group's alarm word with
// the alarm texts of its changed bits; the file's store worker (store::StoreWorker, shared with
// the history writer) journals the change through a connection of the writer's own and only
// then queues the texts, so no text goes out that is not journaled, and a kill between the two
// loses a text, never a row. Jobs run one after another in the order handed over.
//
// A journal that cannot be written (a damaged file, a full disk, a lock held too long) is said
// on stderr and in the global log when it fails first and when it is written again, and costs
// a global-log line naming the texts it could not journal: the texts are still queued, and the
// next job tries the file again. Nothing here ever stops the sweep or the alerts.
//
// Beside the journal the writer keeps the raised bits of every group it is handed (see
// RaisedBitsFile), written before a changed word's texts are queued, so that a restart knows
// what was sent even when the journal could not keep it.
//
// Destroying the writer finishes the jobs already handed over (the worker's thread ends with its
// last holder).
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/AlarmJournal.h"
#include "store/StoreWorker.h"

namespace bm::journal {

class JournalWriter : public QObject {
    Q_OBJECT
public:
    // `queueText` puts one alarm text into the SMS and e-mail queues (called on the worker).
    using TextQueue = std::function<void(const std::string& text)>;
    explicit JournalWriter(std::filesystem::path file, TextQueue queueText, QObject* parent = nullptr);
    ~JournalWriter() override;

    void alarmWord(GroupRef g, std::uint16_t word, QDateTime at, std::vector<std::string> texts);
    void linkState(GroupRef g, bool linked, QDateTime at);
    // A user acknowledges rows (those raised and not yet acknowledged), or every such row of a group.
    void acknowledge(std::vector<std::int64_t> ids, std::string user, std::string note);
    void acknowledgeGroup(int tsId, int groupId, std::string user, std::string note);
    // For a task of another writer of the same file, run on this writer's worker (a collection's
    // store work): journals a collection alarm at once through this writer's connection (see
    // AlarmJournal::recordCollect), reports its rows as journaled and returns them. No text goes to
    // the SMS and e-mail queues. On the worker only; elsewhere it fails.
    store::StoreResult<std::vector<JournalRow>> recordCollectOnWorker(const GroupRef& g, store::HistoryKind kind,
                                                                      std::string_view title, bool failing,
                                                                      const QDateTime& at);
    // For a task of another part of the program run on this writer's worker (the health
    // alarms): `use` is given this writer's journal (opened when it is not) and returns what it
    // did; its writes done, the texts are queued and the rows reported as journaled. On the
    // worker only; elsewhere it fails.
    JournalWork journalOnWorker(const std::function<JournalWork(AlarmJournal& journal)>& use);
    // Waits until every job handed over so far is done (tests, and programs about to end).
    void flush();
    int pending() const { return pending_.load(); }
    const std::filesystem::path& file() const { return file_; }
    store::StoreWorker& worker() const { return *worker_; }

signals:
    // Rows were added (delivered on the thread that owns the writer).
    void journaled(const std::vector<bm::journal::JournalRow>& rows);
    void acknowledged(const std::vector<std::int64_t>& ids);
    void failed(const QString& error);

private:
    template <class F>
    void post(F job);
    // Opens the file when it is not open yet; the failure, else empty.
    std::string ensureOpen();
    void report(std::vector<JournalRow> rows, const std::string& error);
    // A failing journal is logged once per streak (and for every text it could not journal),
    // not at every word the sweep reads.
    void noteOutcome(const std::string& error);
    template <class F>
    void finishAck(std::string error, F run);
    // The group's journaled bits as its texts go out; written at once when `now`, else when
    // no job waits.
    void keepRaised(const GroupRef& g, std::uint16_t word, bool now);
    void writeRaised();

    std::filesystem::path file_;
    TextQueue queueText_;
    std::shared_ptr<store::StoreWorker> worker_;
    std::unique_ptr<AlarmJournal> journal_;  // touched only on the worker
    std::atomic<int> pending_{0};
    bool failing_ = false;  // worker only
    // Worker only: the bits of the groups handed over, the file as last read or written, and
    // whether the file lags behind.
    RaisedBits raised_;
    std::optional<RaisedBits> raisedOnDisk_;
    bool raisedDirty_ = false;
    bool raisedFailing_ = false;
};

}  // namespace bm::journal
