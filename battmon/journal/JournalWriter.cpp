/*
 * Turns calls from the sweep and from users into jobs for the file's store worker. A job opens the
 * journal if needed, writes to it and posts the outcome back as signals on the writer's own
 * thread; alarm words also update a map of raised bits that is saved beside the journal. The
 * journal, the failure flags and that map need no lock because they are used on the worker alone,
 * while the job counter is atomic since both sides use it. Code already on the worker has two
 * entry points that run at once instead of posting.
 */
#include "journal/JournalWriter.h"

#include <cstdio>

#include "journal/RaisedBitsFile.h"
#include "platform/OperationLogs.h"

namespace bm::journal {

// file_ is declared before worker_, so it is already filled when forFile() reads it; the parameter
// has been moved from by then.
JournalWriter::JournalWriter(std::filesystem::path file, TextQueue queueText, QObject* parent)
    : QObject(parent), file_(std::move(file)), queueText_(std::move(queueText)),
      worker_(store::StoreWorker::forFile(file_))
{
}

JournalWriter::~JournalWriter()
{
    // Behind every job already handed over, so they all run before the writer goes.
    worker_->post([this] {
        if (raisedDirty_) writeRaised();
        journal_.reset();
    });
    // The job above uses this object, so the destructor must not return before it has run.
    worker_->flush();
}

// pending_ counts a job from hand-over until its end, so a running job that sees 1 knows no other
// waits. If three words without texts are handed over before the first runs, their jobs see 3, 2
// and 1, and changed bits are written once, by the last.
template <class F>
void JournalWriter::post(F job)
{
    ++pending_;
    worker_->post([this, job = std::move(job)]() mutable {
        job();
        if (raisedDirty_ && pending_ == 1) writeRaised();
        --pending_;
    });
}

// A journal that is not open after a failed try is replaced by a new object at the next job.
std::string JournalWriter::ensureOpen()
{
    if (journal_ && journal_->isOpen()) return {};
    journal_ = std::make_unique<AlarmJournal>();
    auto st = journal_->open(file_);
    return st.error;
}

namespace {

// Also where whoever runs battctl poll or watches battmon's output sees it.
void say(const std::string& line)
{
    WriteGlobalLog(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

// Speaks only when the state changes: the outcomes ok, failed, failed, ok give one line at the
// second and one at the fourth.
void JournalWriter::noteOutcome(const std::string& error)
{
    if (!failing_ && !error.empty())
        say("AlarmJournal: the journal is not being written (alarm changes are not kept in it; their texts are "
            "still sent): " + error);
    if (failing_ && error.empty()) say("AlarmJournal: " + file_.string() + " is written again");
    failing_ = !error.empty();
}

void JournalWriter::keepRaised(const GroupRef& g, std::uint16_t word, bool now)
{
    const std::pair<int, int> key{g.tsId, g.groupId};
    const std::uint16_t bits = journaledBits(word);
    raised_[key] = bits;
    // Read once, at the first word. A missing or unreadable file counts as empty, so the group
    // below is taken as changed and the file is written anew.
    if (!raisedOnDisk_) {
        auto read = readRaisedBitsFile(raisedBitsFileOf(file_));
        raisedOnDisk_ = read && read.value ? *read.value : RaisedBits{};
    }
    const auto it = raisedOnDisk_->find(key);
    // A group the file does not name is a change even with bits 0. Equal bits do not clear the
    // flag, since another group's change may still be unwritten.
    if (it == raisedOnDisk_->end() || it->second != bits) raisedDirty_ = true;
    if (raisedDirty_ && now) writeRaised();
}

void JournalWriter::writeRaised()
{
    const auto file = raisedBitsFileOf(file_);
    auto st = mergeIntoRaisedBitsFile(file, raised_);
    if (st) {
        raisedOnDisk_ = std::move(st.value);
        raisedDirty_ = false;
        if (raisedFailing_) WriteGlobalLog("AlarmJournal: " + file.string() + " is written again");
        raisedFailing_ = false;
        return;
    }
    // A file left behind would outrank the journal at the next start with bits older than its own.
    std::error_code ec;
    const bool removed = std::filesystem::remove(file, ec) && !ec;
    // raisedDirty_ stays set, so a later job tries again, and raised_ still holds the groups
    // handed to this writer.
    raisedOnDisk_ = RaisedBits{};
    if (!raisedFailing_) WriteGlobalLog("AlarmJournal: " + st.error + (removed ? " (removed)" : ""));
    raisedFailing_ = true;
}

void JournalWriter::report(std::vector<JournalRow> rows, const std::string& error)
{
    QMetaObject::invokeMethod(
        this,
        [this, rows = std::move(rows), error = QString::fromStdString(error)] {
            if (!error.isEmpty()) emit failed(error);
            if (!rows.empty()) emit journaled(rows);
        },
        Qt::QueuedConnection);
}

void JournalWriter::alarmWord(GroupRef g, std::uint16_t word, QDateTime at, std::vector<std::string> texts)
{
    post([this, g = std::move(g), word, at, texts = std::move(texts)] {
        std::string error = ensureOpen();
        std::vector<JournalRow> rows;
        if (error.empty()) {
            auto r = journal_->recordAlarmWord(g, word, at);
            if (r)
                rows = std::move(r.value);
            else
                error = r.error;
        }
        noteOutcome(error);
        if (!error.empty() && !texts.empty()) {
            std::string what;
            for (const auto& t : texts) what += (what.empty() ? "" : ", ") + t;
            WriteGlobalLog("AlarmJournal: not journaled (" + what + "): " + error);
        }
        // With texts the bits are saved now; without, the write may wait until no other job is
        // pending.
        keepRaised(g, word, !texts.empty());
        // After the commit: a text is queued only once its row is safe (or the journal failed
        // and said so above) and the bits it tells of are kept.
        for (const auto& t : texts)
            if (queueText_) queueText_(t);
        report(std::move(rows), error);
    });
}

void JournalWriter::linkState(GroupRef g, bool linked, QDateTime at)
{
    post([this, g = std::move(g), linked, at] {
        std::string error = ensureOpen();
        std::vector<JournalRow> rows;
        if (error.empty()) {
            auto r = journal_->recordLink(g, linked, at);
            if (r)
                rows = std::move(r.value);
            else
                error = r.error;
        }
        noteOutcome(error);
        report(std::move(rows), error);
    });
}

store::StoreResult<std::vector<JournalRow>> JournalWriter::recordCollectOnWorker(const GroupRef& g,
                                                                                store::HistoryKind kind,
                                                                                std::string_view title, bool failing,
                                                                                const QDateTime& at)
{
    using R = store::StoreResult<std::vector<JournalRow>>;
    if (!worker_->isWorkerThread()) return R::failure("AlarmJournal: a collection alarm handed over off the store worker");
    std::string error = ensureOpen();
    R r = error.empty() ? journal_->recordCollect(g, kind, title, failing, at) : R::failure(error);
    noteOutcome(r.error);
    report(r.value, r.error);
    return r;
}

JournalWork JournalWriter::journalOnWorker(const std::function<JournalWork(AlarmJournal&)>& use)
{
    if (!worker_->isWorkerThread()) return {{}, {}, "AlarmJournal: journal work handed over off the store worker"};
    JournalWork w;
    w.error = ensureOpen();
    // The result of `use` replaces w whole, its error included; after a failed open `use` is not
    // called and only the error is reported.
    if (w.error.empty()) w = use(*journal_);
    noteOutcome(w.error);
    for (const auto& t : w.texts)
        if (queueText_) queueText_(t);
    report(w.rows, w.error);
    return w;
}

void JournalWriter::acknowledge(std::vector<std::int64_t> ids, std::string user, std::string note)
{
    post([this, ids = std::move(ids), user = std::move(user), note = std::move(note)] {
        // The lambda is called only when ensureOpen() gave no error, so it can rely on journal_.
        // The time recorded is that of the job, not of the request.
        finishAck(ensureOpen(), [&] { return journal_->acknowledge(ids, user, note, QDateTime::currentDateTime()); });
    });
}

void JournalWriter::acknowledgeGroup(int tsId, int groupId, std::string user, std::string note)
{
    post([this, tsId, groupId, user = std::move(user), note = std::move(note)] {
        finishAck(ensureOpen(),
                  [&] { return journal_->acknowledgeGroup(tsId, groupId, user, note, QDateTime::currentDateTime()); });
    });
}

// A failure here is logged each time and leaves the failing streak alone. acknowledged is emitted
// even then, with no ids, after failed.
template <class F>
void JournalWriter::finishAck(std::string error, F run)
{
    std::vector<std::int64_t> ids;
    if (error.empty()) {
        auto r = run();
        if (r)
            ids = std::move(r.value);
        else
            error = r.error;
    }
    if (!error.empty()) WriteGlobalLog("AlarmJournal: acknowledgement not kept: " + error);
    QMetaObject::invokeMethod(
        this,
        [this, ids = std::move(ids), error = QString::fromStdString(error)] {
            if (!error.isEmpty()) emit failed(error);
            emit acknowledged(ids);
        },
        Qt::QueuedConnection);
}

void JournalWriter::flush() { worker_->flush(); }

}  // namespace bm::journal
