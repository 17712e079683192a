#include "store/HistoryStoreWriter.h"

#include <QThread>

namespace bm::store {

HistoryStoreWriter::HistoryStoreWriter(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)), thread_(new QThread), worker_(new QObject)
{
    thread_->setObjectName("HistoryStoreWriter");
    worker_->moveToThread(thread_);
    thread_->start();
}

HistoryStoreWriter::~HistoryStoreWriter()
{
    // Queued behind every put already submitted, so they all run before the thread ends.
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            store_.reset();
            thread_->quit();
        },
        Qt::QueuedConnection);
    thread_->wait();
    delete worker_;
    delete thread_;
}

quint64 HistoryStoreWriter::submit(HistoryKind kind, int tsId, int groupId, std::vector<StoredRecord> records)
{
    const quint64 ticket = nextTicket_++;
    ++pending_;
    ++queued_;
    auto batch = std::make_shared<const std::vector<StoredRecord>>(std::move(records));
    QMetaObject::invokeMethod(
        worker_,
        [this, ticket, kind, tsId, groupId, batch] {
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
        },
        Qt::QueuedConnection);
    return ticket;
}

}  // namespace bm::store
