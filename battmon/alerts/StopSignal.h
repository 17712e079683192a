#pragma once
// A one-way "stop now" flag that every wait of a worker can be woken by: condition-style
// waits through WaitFor, and poll()-based I/O waits through fd(), which becomes readable once
// the signal is raised.
#include <atomic>
#include <chrono>

namespace bm {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Idempotent; wakes every present and future waiter.
    void raise();
    bool Raised() const { return raised_.load(); }
    // Readable (POLLIN) once raised; never read from, so it stays readable.
    int fd() const { return fd_; }
    // True when the whole duration passed, false as soon as the signal is raised.
    bool waitFor(std::chrono::milliseconds d) const;

private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

}  // namespace bm
