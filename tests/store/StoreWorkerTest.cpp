// The one thread that writes History.db: every holder's tasks in the order handed over, what is
// queued runs before the thread ends, and a task that throws is logged without stopping the next.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "store/StoreWorker.h"
#include "support/TempRoot.h"

using namespace bm::store;

namespace {

struct Seen {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    StoreWorker::Task note(int n)
    {
        return [this, n] {
            std::lock_guard lock(m);
            order.push_back(n);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(StoreWorker, OneWorkerPerFile_EveryHoldersTasksOnItsThreadInTheOrderHandedOver)
{
    bmtest::TempRoot root;
    const auto history = StoreWorker::forFile(root / "History.db");
    const auto journal = StoreWorker::forFile(root / "Data/../History.db");
    ASSERT_EQ(history.get(), journal.get());
    const auto other = StoreWorker::forFile(root / "Other.db");
    EXPECT_NE(other.get(), history.get());

    Seen seen;
    for (int i = 0; i < 200; ++i) (i % 3 ? history : journal)->post(seen.note(i));
    // A task that flushes its own worker does not wait for itself.
    journal->post([&] { journal->flush(); });
    journal->post(seen.note(200));
    history->flush();
    EXPECT_EQ(history->queued(), 0);

    ASSERT_EQ(seen.order.size(), 201u);
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(seen.order[i], i);
    for (const auto t : seen.threads) {
        EXPECT_EQ(t, seen.threads.front());
        EXPECT_NE(t, std::this_thread::get_id());
    }
}

TEST(StoreWorker, TheLastHolderLettingGo_RunsEverythingQueued_ThenTheFileGetsAFreshWorker)
{
    bmtest::TempRoot root;
    auto worker = StoreWorker::forFile(root / "History.db");
    std::weak_ptr<StoreWorker> held = worker;
    // Holds the rest back until the last holder has let go, so they are still queued then.
    worker->post([held] {
        while (!held.expired()) std::this_thread::yield();
    });
    int ran = 0;
    for (int i = 0; i < 50; ++i) worker->post([&ran] { ++ran; });
    worker.reset();
    EXPECT_EQ(ran, 50);

    auto again = StoreWorker::forFile(root / "History.db");
    bool fresh = false;
    again->post([&fresh] { fresh = true; });
    again->flush();
    EXPECT_TRUE(fresh);
}

TEST(StoreWorker, ATaskThatThrowsIsSaidInTheGlobalLog_AndTheNextOneRuns)
{
    bmtest::TempRoot root;
    StoreWorker worker;
    Seen seen;
    worker.post([] { throw std::runtime_error("disk on fire"); });
    worker.post([] { throw 7; });
    worker.post(seen.note(1));
    worker.flush();
    EXPECT_EQ(seen.order, std::vector<int>{1});
    const std::string log = bmtest::globalLogText();
    EXPECT_EQ(bmtest::occurrences(log, "StoreWorker: a task failed: disk on fire"), 1u) << log;
    EXPECT_EQ(bmtest::occurrences(log, "StoreWorker: a task failed"), 2u) << log;
}

}  // namespace
