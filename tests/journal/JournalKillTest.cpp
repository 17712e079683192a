// A program killed in the middle of a sweep's journal writes: after reopening, no group has
// half of its rows, and every text that reached the queue has its row.
#include <gtest/gtest.h>

#include <QProcess>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "journal/AlarmJournal.h"
#include "support/TempRoot.h"

using namespace bm::journal;

namespace {

TEST(JournalKill, KilledWriterLeavesNoHalfChange_AndNoQueuedTextWithoutItsRow)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    // The seed fixes the draws below but not the timing of the two processes, so running a seed
    // again repeats the waits, not the exact moment of the kill.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::set<std::pair<int, std::string>> queued;

    for (int round = 0; round < 4; ++round) {
        QProcess child;
        // Rounds start at groups 1, 10001, 20001 and 30001. The ranges must not overlap, or a
        // group written in two rounds would upset the count of two rows.
        child.start(QString::fromStdString((bmtest::binDir() / "journal_kill_child").string()),
                    {QString::fromStdString(file.string()), QString::number(round * 10000 + 1)});
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        const int before = std::uniform_int_distribution<int>(2, 8)(rng);
        auto take = [&] {
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine().trimmed());
                if (!line.startsWith("queued ")) continue;
                // In "queued 12 TEXT" the number starts at 7 and the search finds the space at 9,
                // so mid(7, 2) is "12". Later spaces stay in the text.
                const int sp = line.indexOf(' ', 7);
                queued.insert({line.mid(7, sp - 7).toInt(), line.mid(sp + 1).toStdString()});
            }
        };
        std::size_t start = queued.size();
        while (queued.size() < start + static_cast<std::size_t>(before)) {
            if (!child.canReadLine() && !child.waitForReadyRead(10000)) break;
            take();
        }
        ASSERT_GE(queued.size(), start + static_cast<std::size_t>(before)) << child.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        // Lines printed just before the kill are still in the pipe, and their rows must be in the
        // file too.
        take();
    }

    AlarmJournal j;
    ASSERT_TRUE(j.open(file));
    auto check = j.checkIntegrity();
    EXPECT_TRUE(check) << check.error;
    auto rows = j.query({});
    ASSERT_TRUE(rows) << rows.error;
    std::map<int, int> perGroup;
    std::set<std::pair<int, std::string>> journaled;
    for (const auto& r : rows.value) {
        ++perGroup[r.group.groupId];
        journaled.insert({r.group.groupId, r.text});
    }
    // A group with no rows is missing from the map and passes: its change was lost whole.
    for (const auto& [g, n] : perGroup) EXPECT_EQ(n, 2) << "group " << g << " has half of its change";
    for (const auto& q : queued) EXPECT_EQ(journaled.count(q), 1u) << "queued without its row: " << q.second;
    // More rows than texts is allowed, since the kill can fall between commit and print.
    EXPECT_GE(journaled.size(), queued.size());
}

}  // namespace
