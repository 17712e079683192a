/*
 * Checks the thread loop shared by the alert workers: drain() must start a pass and wait for a
 * complete one, and stop() must wake every kind of pause. The tests use pauses of an hour, so a
 * wake-up that fails shows as a failed or hanging test and not as a slow one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "alerts/AlertWorker.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

// A worker whose passes the test scripts: complete or not, and an optional pause inside.
class ScriptedWorker final : public AlertWorker {
public:
    explicit ScriptedWorker(std::chrono::milliseconds idle) : AlertWorker("ScriptedWorker", idle) {}
    // Stops the thread while this class is still whole, since the thread calls the Pass() override
    // and uses the atomics below.
    ~ScriptedWorker() override { stop(); }

    std::atomic<bool> complete{true};
    std::atomic<bool> pauseInPass{false};
    std::atomic<int> passes{0};
    std::atomic<bool> inPause{false};
    std::atomic<bool> pauseCutShort{false};

protected:
    bool Pass() override
    {
        ++passes;
        if (pauseInPass) {
            inPause = true;
            // Pause returns false when it is cut short, which is how the tests see that stop()
            // reached it.
            if (!Pause(1h)) pauseCutShort = true;
            return false;
        }
        return complete;
    }
};

TEST(AlertWorker, DrainStartsAPassAtOnceInsteadOfAfterTheIdlePause)
{
    ScriptedWorker w(1h);
    w.start();
    EXPECT_TRUE(w.drain(1min));
    const auto after = w.passesCompleted();
    EXPECT_TRUE(w.drain(1min));
    EXPECT_GT(w.passesCompleted(), after) << "a second drain needs a pass that began after it";
}

TEST(AlertWorker, DrainIsFalseWhilePassesCannotComplete)
{
    ScriptedWorker w(1ms);
    // Passes keep running but report false, so drain must time out. Once they report true the same
    // worker drains.
    w.complete = false;
    w.start();
    EXPECT_FALSE(w.drain(50ms));
    EXPECT_GT(w.passes.load(), 0);
    w.complete = true;
    EXPECT_TRUE(w.drain(1min));
}

TEST(AlertWorker, DrainEndsWhenCancelled)
{
    ScriptedWorker w(1h);
    w.pauseInPass = true;
    w.start();
    std::stop_source cancel;
    auto drained = std::async(std::launch::async, [&] { return w.drain(1h, cancel.get_token()); });
    while (!w.inPause) std::this_thread::yield();
    cancel.request_stop();
    EXPECT_FALSE(drained.get());
}

TEST(AlertWorker, StopWakesThePauseInsideAPassAndEndsADrain)
{
    auto w = std::make_unique<ScriptedWorker>(1h);
    w->pauseInPass = true;
    w->start();
    auto drained = std::async(std::launch::async, [&] { return w->drain(1h); });
    while (!w->inPause) std::this_thread::yield();
    w->stop();
    EXPECT_TRUE(w->pauseCutShort);
    EXPECT_FALSE(drained.get());
    // The woken pass ends and no further one may begin.
    EXPECT_EQ(w->passes.load(), 1);
}

TEST(AlertWorker, StopWakesTheIdlePause)
{
    ScriptedWorker w(1h);
    w.start();
    while (w.passesStarted() == 0) std::this_thread::yield();
    w.stop();
    EXPECT_EQ(w.passes.load(), 1);
}

}  // namespace
