/*
 * Runs each store task of a collection on the file's worker thread and brings its answer back to
 * the thread that owns the writer. Both public calls go through `post`, which counts the task,
 * queues the work and returns the result as a queued call. The two connections live on the worker
 * alone: a task opens them when needed, and the last one waiting closes them.
 */
#include "collect/CollectStoreWriter.h"

#include <QPointer>

#include "journal/JournalWriter.h"

namespace bm::collect {

CollectStoreWriter::CollectStoreWriter(std::filesystem::path file, journal::JournalWriter& journal, QObject* parent)
    : QObject(parent), file_(std::move(file)), journal_(journal), worker_(store::StoreWorker::forFile(file_))
{
}

CollectStoreWriter::~CollectStoreWriter()
{
    // Behind every task already handed over, so they all run before the writer goes.
    worker_->post([this] {
        history_.reset();
        status_.reset();
    });
    worker_->flush();
}

// Creates both objects before it opens either, so `settle` may dereference them even when this
// returns an error.
std::string CollectStoreWriter::ensureOpen()
{
    if (!history_) history_ = std::make_unique<store::HistoryStore>();
    if (!status_) status_ = std::make_unique<store::CollectStatus>();
    if (!history_->isOpen())
        if (auto st = history_->open(file_); !st) return st.error;
    if (!status_->isOpen())
        if (auto st = status_->open(file_); !st) return st.error;
    return {};
}

template <class T, class Work>
void CollectStoreWriter::post(QObject* context, Done<T> done, Work work)
{
    // `pending_` falls when the answer arrives on the owner's thread, `queued_` as soon as the
    // work has run on the worker. With two tasks queued, the first leaves `queued_` at 1 and the
    // connections open; the second brings it to 0 and closes them.
    ++pending_;
    ++queued_;
    // Made here, on the owner's thread, and looked at only there.
    auto deliver = [watched = context != nullptr, ctx = QPointer<QObject>(context), done = std::move(done)](T r) {
        // A QPointer is null both for no context and for one destroyed; `watched` tells them
        // apart, so a caller without a context still gets its answer.
        if (!watched || ctx) done(std::move(r));
    };
    worker_->post([this, work = std::move(work), deliver = std::move(deliver)]() mutable {
        T result = work();
        if (--queued_ == 0) {
            history_.reset();
            status_.reset();
        }
        // Dropped by Qt if the writer is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, deliver = std::move(deliver), result = std::move(result)]() mutable {
                --pending_;
                deliver(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void CollectStoreWriter::newestTime(store::HistoryKind kind, int tsId, int groupId, QObject* context,
                                    Done<store::StoreResult<QDateTime>> done)
{
    post<store::StoreResult<QDateTime>>(context, std::move(done), [this, kind, tsId, groupId] {
        if (auto error = ensureOpen(); !error.empty()) return store::StoreResult<QDateTime>::failure(error);
        return readNewestTime(*history_, kind, tsId, groupId);
    });
}

void CollectStoreWriter::settle(CollectEnd end, QObject* context, Done<CollectSettled> done)
{
    post<CollectSettled>(context, std::move(done), [this, end = std::move(end)]() mutable {
        // A walk that had already failed keeps its own reason; only a good one takes the store's
        // error. The settling goes on either way, so the failure can still be counted and
        // journaled.
        if (auto error = ensureOpen(); !error.empty() && end.ok) {
            end.ok = false;
            end.error = error;
        }
        CollectStoreSide side{*history_, *status_,
                              [this](const journal::GroupRef& g, store::HistoryKind kind, bool failing,
                                     const QDateTime& at) {
                                  return journal_.recordCollectOnWorker(g, kind, collectKindTitle(kind), failing, at);
                              },
                              failuresToSay_.load()};
        return settleCollection(side, end);
    });
}

}  // namespace bm::collect
