/*
 * Runs a derived class's passes on one thread: begin, then Pass and an idle wait in turn until a
 * stop is raised, then End. Passes are numbered, and drain compares those numbers to know when a
 * late enough pass is done. The mutex guards the counters and flags, and one condition variable
 * serves both the idle thread and the draining callers.
 */
#include "alerts/AlertWorker.h"

#include <exception>

#include "platform/OperationLogs.h"

namespace bm {

AlertWorker::AlertWorker(std::string name, std::chrono::milliseconds idle) : name_(std::move(name)), idle_(idle) {}

AlertWorker::~AlertWorker() { stop(); }

void AlertWorker::start()
{
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void AlertWorker::requestStop()
{
    {
        // Raised under the mutex so the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard lk(m_);
        stop_.raise();
    }
    cv_.notify_all();
}

void AlertWorker::stop()
{
    requestStop();
    // A thread cannot join itself, hence the id check.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard lk(m_);
    finished_ = true;
    cv_.notify_all();
}

void AlertWorker::run()
{
    guarded([this] {
        begin();
        return true;
    });
    while (!stop_.Raised()) {
        std::uint64_t pass;
        {
            std::lock_guard lk(m_);
            pass = ++started_;
            // Cleared as the pass begins, so a kick that arrives during the pass still cancels the
            // idle wait after it.
            kick_ = false;
        }
        const bool complete = guarded([this] { return Pass(); });
        {
            std::lock_guard lk(m_);
            // A pass that gave up or threw leaves the number alone, so drain keeps waiting for a
            // later one.
            if (complete) lastCompleted_ = pass;
        }
        cv_.notify_all();
        if (stop_.Raised()) break;
        std::unique_lock lk(m_);
        cv_.wait_for(lk, idle_, [this] { return kick_ || stop_.Raised(); });
    }
    guarded([this] {
        End();
        return true;
    });
    {
        std::lock_guard lk(m_);
        finished_ = true;
    }
    cv_.notify_all();
}

bool AlertWorker::guarded(const std::function<bool()>& step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        // Nothing catches a worker's exceptions further up: they go to the global log.
        WriteGlobalLog("ClassName:" + name_ + "," + e.what());
    } catch (...) {
        WriteGlobalLog("ClassName:" + name_ + ",unknown exception");
    }
    return false;
}

bool AlertWorker::drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lk(m_);
    // A pass already running may have looked at the queue before the caller's text arrived. With
    // pass 5 running the target is 6.
    const std::uint64_t target = started_ + 1;
    kick_ = true;
    cv_.notify_all();
    cv_.wait_until(lk, cancel, deadline, [&] { return lastCompleted_ >= target || finished_; });
    return lastCompleted_ >= target;
}

std::uint64_t AlertWorker::passesStarted() const
{
    std::lock_guard lk(m_);
    return started_;
}

std::uint64_t AlertWorker::passesCompleted() const
{
    std::lock_guard lk(m_);
    return lastCompleted_;
}

}  // namespace bm
