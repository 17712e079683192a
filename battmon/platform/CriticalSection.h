#pragma once
#include <mutex>

namespace bm {

// Owns one lock; Enter/Leave as the shared structures use it, lock/unlock for std::lock_guard.
class TCriticalSectionDefined {
public:
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::mutex m_;
};

}  // namespace bm
