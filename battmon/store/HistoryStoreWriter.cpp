#include "store/HistoryStoreWriter.h"

namespace bm::store {

HistoryStoreWriter::HistoryStoreWriter(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)), worker_(StoreWorker::forFile(file_))
{
}

HistoryStoreWriter::~HistoryStoreWriter()
{
    // Queued behind every put already submitted, so they all run before the writer goes.
    worker_->post([this] { store_.reset(); });
    worker_->flush();
}

quint64 HistoryStoreWriter::submit(HistoryKind kind, int tsId, int groupId, std::vector<StoredRecord> records)
{
    const quint64 ticket = nextTicket_++;
    ++pending_;
    ++queued_;
    auto batch = std::make_shared<const std::vector<StoredRecord>>(std::move(records));
    worker_->post([this, ticket, kind, tsId, groupId, batch] {
        StoreStatus st;
        if (!store_ || !store_->isOpen()) {
            store_ = std::make_unique<HistoryStore>();
            st = store_->open(file_);
        }
        if (st) st = store_->put(kind, tsId, groupId, *batch);
        if (--queued_ == 0) store_.reset();
        const int count = static_cast<int>(batch->size());
        const QString error = QString::fromStdString(st.error);
        // Back on the owner's thread; dropped by Qt if the writer is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, count, error] {
                --pending_;
                if (error.isEmpty())
                    emit finished(ticket, count);
                else
                    emit failed(ticket, error);
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

}  // namespace bm::store
