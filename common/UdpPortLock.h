#pragma once
// An advisory lock on a station's UDP port number, held while a program of this system has its
// endpoint bound there. The endpoints share the address (the simulator and the tests bind beside
// them), so only this lock keeps two of our programs from taking each other's replies.
#include <string>

namespace common {

class UdpPortLock {
public:
    UdpPortLock() = default;
    ~UdpPortLock() { release(); }
    UdpPortLock(const UdpPortLock&) = delete;
    UdpPortLock& operator=(const UdpPortLock&) = delete;

    // Holds the lock for `port`, giving up one held for another port first; holding it already
    // costs nothing. Within one process the lock is shared. When another process holds it, this
    // fails and holder() names that program and its pid.
    bool acquire(int port);
    void release();
    int port() const { return port_; }  // 0 while nothing is held
    // Why acquire failed, for developers: what, where, who.
    const std::string& error() const { return error_; }
    // The other holder ("battmon (pid 1234)"); empty unless acquire failed because of one.
    const std::string& holder() const { return holder_; }

private:
    int port_ = 0;
    std::string error_;
    std::string holder_;
};

// The folder of the lock files: $BATTMON_LOCK_DIR when set, else the system's temporary folder.
std::string lockFolder();

}  // namespace common
