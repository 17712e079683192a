// A program killed in the middle of a put: after reopening, every record set is whole or
// absent, every set reported as committed is there, and the file is intact.
#include <gtest/gtest.h>

#include <QProcess>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "store/HistoryStore.h"
#include "support/TempRoot.h"

using namespace bm::store;

namespace {

TEST(StoreKill, KilledPutLeavesNoHalfRecordSet)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    constexpr int kSetSize = 720, kRounds = 6;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    // battmon has the file open all along, as it would while battctl is killed.
    HistoryStore watcher;
    ASSERT_TRUE(watcher.open(file));

    std::set<int> committed;
    for (int round = 0; round < kRounds; ++round) {
        QProcess child;
        child.start(QString::fromStdString((bmtest::binDir() / "store_put_child").string()),
                    {QString::fromStdString(file.string()), QString::number(round * 1000), QString::number(kSetSize)});
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        // Let it commit a few sets, then kill it at a random moment of the next ones: it spends
        // nearly all its time inside a put.
        const int before = std::uniform_int_distribution<int>(1, 3)(rng);
        int seen = 0;
        while (seen < before) {
            if (!child.canReadLine() && !child.waitForReadyRead(10000)) break;
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("committed ")) {
                    committed.insert(line.mid(10).toInt());
                    ++seen;
                }
            }
        }
        ASSERT_EQ(seen, before) << child.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("committed ")) committed.insert(line.mid(10).toInt());
        }
        auto mid = watcher.range(HistoryKind::Vol, 1, 1);
        ASSERT_TRUE(mid) << mid.error;
        EXPECT_EQ(mid.value.size() % kSetSize, 0u) << "after round " << round;
    }

    HistoryStore reopened;
    ASSERT_TRUE(reopened.open(file));
    auto check = reopened.checkIntegrity();
    EXPECT_TRUE(check) << check.error;
    auto all = reopened.range(HistoryKind::Vol, 1, 1);
    ASSERT_TRUE(all) << all.error;
    std::map<int, int> perSet;
    for (const auto& r : all.value) ++perSet[r.record.value("set").toInt()];
    for (const auto& [set, n] : perSet) EXPECT_EQ(n, kSetSize) << "set " << set << " is half there";
    for (int set : committed) EXPECT_EQ(perSet.count(set), 1u) << "committed set " << set << " is missing";
    // A set killed after its commit but before its line got out is there without a line.
    EXPECT_GE(perSet.size(), committed.size());
}

}  // namespace
