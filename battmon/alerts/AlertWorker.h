#pragma once
// The thread behind an alert manager: passes over its queue with an idle pause between them,
// stopped promptly from any wait, and a drain that lets a caller wait until every text queued
// before the call has been dealt with by one whole pass.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "alerts/StopSignal.h"

namespace bm {

class AlertWorker {
public:
    AlertWorker(std::string name, std::chrono::milliseconds idle);
    virtual ~AlertWorker();
    AlertWorker(const AlertWorker&) = delete;
    AlertWorker& operator=(const AlertWorker&) = delete;

    void start();
    // Asks the thread to end and wakes it, without waiting for it.
    void requestStop();
    // Asks the thread to end, wakes it from whatever it waits on and joins it. Idempotent.
    // Derived classes call it first in their destructor, while their members still exist.
    void stop();

    // Waits until a pass that began after this call has gone over every text it found, or the
    // worker stopped, or timeout passed, or cancel was requested. Cuts the idle pause short so
    // the pass begins at once. True only when such a pass completed.
    bool drain(std::chrono::milliseconds timeout, std::stop_token cancel = {});

    // Passes begun and passes that completed (went over every text they found).
    std::uint64_t passesStarted() const;
    std::uint64_t passesCompleted() const;

protected:
    // One pass over the queue; true when every text found at its start was dealt with, false
    // when it gave up early (no modem, stop asked).
    virtual bool Pass() = 0;
    // Run on the worker thread before the first pass and after the last one.
    virtual void begin() {}
    virtual void End() {}

    const StopSignal& stopping() const { return stop_; }
    // Pacing pause; false when stopping.
    bool Pause(std::chrono::milliseconds d) const { return stop_.waitFor(d); }

private:
    void run();
    bool guarded(const std::function<bool()>& step);

    std::string name_;
    std::chrono::milliseconds idle_;
    StopSignal stop_;
    mutable std::mutex m_;
    std::condition_variable_any cv_;
    bool kick_ = false;
    bool finished_ = false;
    std::uint64_t started_ = 0;
    std::uint64_t lastCompleted_ = 0;
    std::thread thread_;
};

}  // namespace bm
