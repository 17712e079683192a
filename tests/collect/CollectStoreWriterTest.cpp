// A collection's store work on the file's store worker with a real History.db of a temporary
// program root: the caller never waits for it, the answers come back queued on the caller's
// thread, the collection alarm goes out through the journal writer, and a store that cannot be
// written is a counted failure with its reason.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <future>

#include "collect/CollectStoreWriter.h"
#include "journal/JournalWriter.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using store::HistoryKind;

namespace {

const journal::GroupRef kGroup{3, 2, "三号站", "2#电池组"};

QDateTime at(int minute) { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)).addSecs(minute * 60); }

collect::CollectEnd endOf(bool ok, int minute, std::vector<store::StoredRecord> records = {})
{
    collect::CollectEnd e;
    e.group = kGroup;
    e.kind = HistoryKind::GroupVi;
    e.at = at(minute);
    e.ok = ok;
    e.error = ok ? "" : "读取7次失败!";
    e.records = std::move(records);
    return e;
}

std::vector<store::StoredRecord> records(int n)
{
    std::vector<store::StoredRecord> out;
    for (int i = 0; i < n; ++i) out.push_back({at(-n + i), QJsonObject{{"voltage", 53.5}, {"current", i * 0.1}}});
    return out;
}

struct Writers {
    std::filesystem::path file;
    journal::JournalWriter journal;
    collect::CollectStoreWriter store;
    std::vector<journal::JournalRow> journaled;
    explicit Writers(const bmtest::TempRoot& root)
        : file(root / "History.db"), journal(file, {}), store(file, journal)
    {
        QObject::connect(&journal, &journal::JournalWriter::journaled, [this](const std::vector<journal::JournalRow>& r) {
            journaled.insert(journaled.end(), r.begin(), r.end());
        });
    }
    collect::CollectSettled settle(collect::CollectEnd e)
    {
        std::optional<collect::CollectSettled> out;
        QObject context;
        store.settle(std::move(e), &context, [&](collect::CollectSettled s) { out = std::move(s); });
        EXPECT_FALSE(out);  // never at once
        EXPECT_TRUE(bmtest::runUntil([&] { return out.has_value(); }));
        return out.value_or(collect::CollectSettled{});
    }
};

// The file may grow no further than it is now, as on a full disk, while the object lives.
class DiskFull {
public:
    // `file` closed by all, so that it holds every page: its size over the page size of its header.
    explicit DiskFull(const std::filesystem::path& file)
    {
        const std::string bytes = bmtest::readFileBytes(file);
        EXPECT_GE(bytes.size(), 100u);
        const unsigned field = static_cast<unsigned char>(bytes.at(16)) << 8 | static_cast<unsigned char>(bytes.at(17));
        const std::size_t pageSize = field == 1 ? 65536 : field;
        setenv("BATTMON_TEST_STORE_MAX_PAGES", std::to_string(bytes.size() / pageSize).c_str(), 1);
    }
    ~DiskFull() { unsetenv("BATTMON_TEST_STORE_MAX_PAGES"); }
};

}  // namespace

TEST(CollectStoreWriter, StoreWorkWaitsForTheWorker_NotTheCaller_AnswersComeOnTheCallersThread)
{
    bmtest::TempRoot root;
    Writers w(root);
    // Hold the worker: whatever the writer hands over waits behind this.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    w.store.worker().post([open] { open.wait(); });

    QObject context;
    std::optional<store::StoreResult<QDateTime>> newest;
    std::optional<collect::CollectSettled> settled;
    QThread* answeredOn = nullptr;
    w.store.newestTime(HistoryKind::GroupVi, 3, 2, &context, [&](store::StoreResult<QDateTime> r) { newest = r; });
    w.store.settle(endOf(true, 1, records(3)), &context, [&](collect::CollectSettled s) {
        settled = std::move(s);
        answeredOn = QThread::currentThread();
    });
    EXPECT_EQ(w.store.pending(), 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(newest);
    EXPECT_FALSE(settled);
    {  // nothing was put on this thread meanwhile (no ASSERT while the worker is held)
        store::HistoryStore reader;
        EXPECT_TRUE(reader.open(w.file));
        EXPECT_TRUE(reader.range(HistoryKind::GroupVi, 3, 2).value.empty());
    }

    gate.set_value();
    ASSERT_TRUE(bmtest::runUntil([&] { return settled.has_value(); }));
    ASSERT_TRUE(newest);
    EXPECT_TRUE(newest->ok()) << newest->error;
    EXPECT_FALSE(newest->value.isValid());  // nothing kept before
    EXPECT_TRUE(settled->ok) << settled->error;
    EXPECT_EQ(settled->kept, 3);
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_EQ(w.store.pending(), 0);
    store::HistoryStore reader;
    ASSERT_TRUE(reader.open(w.file));
    EXPECT_EQ(reader.range(HistoryKind::GroupVi, 3, 2).value.size(), 3u);

    // The journal writer's connection serves the worker only.
    auto off = w.journal.recordCollectOnWorker(kGroup, HistoryKind::GroupVi, "组压电流历史记录", true, at(2));
    EXPECT_FALSE(off);
}

TEST(CollectStoreWriter, FailingAsOftenAsSet_TheAlarmGoesOutAsTheJournalWritersRows)
{
    bmtest::TempRoot root;
    Writers w(root);
    w.store.setFailuresToSay(2);
    EXPECT_EQ(w.settle(endOf(false, 1)).failures, 1);
    const auto second = w.settle(endOf(false, 2));
    EXPECT_EQ(second.failures, 2);
    ASSERT_EQ(second.journaled.size(), 1u);
    ASSERT_TRUE(bmtest::runUntil([&] { return w.journaled.size() == 1; }));
    EXPECT_EQ(w.journaled[0].kind, "采集");
    EXPECT_EQ(w.journaled[0].state, journal::JournalState::Raised);
    EXPECT_EQ(w.journaled[0].text, "三号站-2#电池组 采集 组压电流历史记录 连续失败");
    EXPECT_TRUE(w.settle(endOf(false, 3)).journaled.empty());

    const auto ok = w.settle(endOf(true, 4));
    EXPECT_TRUE(ok.ok);
    ASSERT_TRUE(bmtest::runUntil([&] { return w.journaled.size() == 2; }));
    EXPECT_EQ(w.journaled[1].state, journal::JournalState::Cleared);
}

TEST(CollectStoreWriter, DiskFull_RecordsNotKeptIsAFailureWithItsReason_CountedInTheStatus)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    {  // a group collected once, then every connection closed
        store::HistoryStore history;
        store::CollectStatus status;
        journal::AlarmJournal journal;
        ASSERT_TRUE(history.open(file));
        ASSERT_TRUE(status.open(file));
        ASSERT_TRUE(journal.open(file));
        ASSERT_TRUE(history.put(HistoryKind::GroupVi, 3, 2, records(1)));
        ASSERT_TRUE(status.recordSuccess(3, 2, HistoryKind::GroupVi, at(0), 1));
    }
    DiskFull full(file);
    Writers w(root);
    const auto out = w.settle(endOf(true, 1, records(720)));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.kept, 0);
    EXPECT_NE(out.error.find("full"), std::string::npos) << out.error;
    EXPECT_EQ(out.failures, 1);
    store::CollectStatus status;
    ASSERT_TRUE(status.open(file));
    const auto row = status.row(3, 2, HistoryKind::GroupVi).value;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->failures, 1);
    EXPECT_EQ(row->lastError, out.error);
    EXPECT_EQ(row->keptTotal, 1);
}

TEST(CollectStoreWriter, AContextGoneBeforeTheAnswer_NoCall_TheWorkIsDoneAllTheSame)
{
    bmtest::TempRoot root;
    Writers w(root);
    bool called = false;
    {
        QObject context;
        w.store.settle(endOf(true, 1, records(2)), &context, [&](collect::CollectSettled) { called = true; });
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return w.store.pending() == 0; }));
    EXPECT_FALSE(called);
    store::HistoryStore reader;
    ASSERT_TRUE(reader.open(w.file));
    EXPECT_EQ(reader.range(HistoryKind::GroupVi, 3, 2).value.size(), 2u);
}
