// Puts on the writer's thread: results come back as signals, in order, and a failure never
// stops the puts after it.
#include <gtest/gtest.h>

#include <QThread>

#include "StoreFixture.h"
#include "store/HistoryStoreWriter.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::store;
using bmtest::at;
using bmtest::groupviRecord;

namespace {

// Records lie ten minutes apart and carry their index as the current, so no two are alike. A count
// of 720 covers five whole days: 720 * 600 s = 432000 s.
std::vector<StoredRecord> walk(int count)
{
    std::vector<StoredRecord> out;
    const QDateTime start = at("2026-12-14 00:00:00");
    for (int i = 0; i < count; ++i) out.push_back({start.addSecs(600 * i), groupviRecord(53.0, i)});
    return out;
}

struct Reports {
    std::vector<std::pair<quint64, int>> finished;
    std::vector<std::pair<quint64, QString>> failed;

    explicit Reports(HistoryStoreWriter& w)
    {
        // With no context object, the lambda runs directly in the thread that emits the signal. It
        // captures this, so a Reports must stay where it was built. It is destroyed before the
        // writer declared ahead of it, so a test using one waits until all its puts have reported.
        QObject::connect(&w, &HistoryStoreWriter::finished, [this](quint64 t, int n) { finished.push_back({t, n}); });
        QObject::connect(&w, &HistoryStoreWriter::failed,
                         [this](quint64 t, const QString& e) { failed.push_back({t, e}); });
    }
    // Both outcomes count, so a wait ends however the put turned out, and the checks after it tell
    // which.
    std::size_t count() const { return finished.size() + failed.size(); }
};

TEST(HistoryStoreWriter, PutsRunOffTheCallersThreadAndReportInOrder)
{
    bmtest::TempRoot root;
    HistoryStoreWriter writer;
    Reports reports(writer);
    const auto t1 = writer.submit(HistoryKind::GroupVi, 1, 1, walk(720));
    const auto t2 = writer.submit(HistoryKind::GroupVi, 1, 2, walk(10));
    EXPECT_NE(t1, t2);
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 2; }));
    // Checks order as well as content: the 720-record put must report ahead of the 10-record one,
    // each with the ticket submit() returned for it.
    EXPECT_EQ(reports.finished, (std::vector<std::pair<quint64, int>>{{t1, 720}, {t2, 10}}));
    EXPECT_TRUE(reports.failed.empty());
    EXPECT_EQ(writer.pending(), 0);

    // A separate connection does the reading, so the records must be in the file and not just
    // reported.
    HistoryStore reader;
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.range(HistoryKind::GroupVi, 1, 1).value.size(), 720u);
}

TEST(HistoryStoreWriter, SubmitReturnsWhileAnotherProgramHoldsTheFile)
{
    bmtest::TempRoot root;
    HistoryStoreWriter writer;
    Reports reports(writer);
    // Waited for, so that the database exists before the second connection opens and locks it.
    writer.submit(HistoryKind::GroupVi, 1, 1, walk(1));
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 1; }));

    StoreDb battctl;
    ASSERT_TRUE(battctl.open(root / "History.db"));
    // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none before its first
    // write.
    ASSERT_TRUE(battctl.exec("BEGIN IMMEDIATE"));
    writer.submit(HistoryKind::GroupVi, 1, 1, walk(720));  // waits on the worker, not here
    EXPECT_EQ(writer.pending(), 1);
    // While the lock is held the put must neither finish nor fail: a worker that gave up this
    // early would report a failure and bring the count to 2.
    EXPECT_FALSE(bmtest::runUntil([&] { return reports.count() == 2; }, 200));
    ASSERT_TRUE(battctl.exec("COMMIT"));
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.finished.size(), 2u);
}

TEST(HistoryStoreWriter, FileThatCannotOpenFailsEachPutUntilItCan)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "History.db", std::string(4096, 'x'));
    HistoryStoreWriter writer;
    Reports reports(writer);
    const auto bad = writer.submit(HistoryKind::Vol, 1, 1, walk(3));
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 1; }));
    ASSERT_EQ(reports.failed.size(), 1u);
    EXPECT_EQ(reports.failed[0].first, bad);
    EXPECT_TRUE(reports.failed[0].second.contains("not a database")) << reports.failed[0].second.toStdString();

    // Somebody moves the damaged file away; the next walk's put opens afresh.
    std::filesystem::rename(root / "History.db", root / "History.db.bad");
    const auto good = writer.submit(HistoryKind::Vol, 1, 1, walk(3));
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.finished, (std::vector<std::pair<quint64, int>>{{good, 3}}));
}

TEST(HistoryStoreWriter, RefusedPutFailsAndTheNextOneIsStored)
{
    bmtest::TempRoot root;
    HistoryStoreWriter writer;
    Reports reports(writer);
    auto records = walk(5);
    // The invalid time sits at index 3, and the message counts from one, hence "record 4 of 5".
    records[3].time = QDateTime();
    writer.submit(HistoryKind::Tmpr, 1, 1, records);
    writer.submit(HistoryKind::Tmpr, 1, 1, walk(5));
    ASSERT_TRUE(bmtest::runUntil([&] { return reports.count() == 2; }));
    ASSERT_EQ(reports.failed.size(), 1u);
    EXPECT_TRUE(reports.failed[0].second.contains("record 4 of 5")) << reports.failed[0].second.toStdString();
    EXPECT_EQ(reports.finished.size(), 1u);
}

TEST(HistoryStoreWriter, DestroyingTheWriterFinishesWhatWasSubmitted)
{
    bmtest::TempRoot root;
    {
        HistoryStoreWriter writer;
        // Nothing is waited for, so the destructor at the end of the scope has to see the queued
        // puts stored before it returns. A group for each put shows which one is missing.
        for (int g = 1; g <= 5; ++g) writer.submit(HistoryKind::GroupVi, 1, g, walk(100));
    }
    HistoryStore reader;
    ASSERT_TRUE(reader.open());
    for (int g = 1; g <= 5; ++g) EXPECT_EQ(reader.range(HistoryKind::GroupVi, 1, g).value.size(), 100u) << g;
}

}  // namespace
