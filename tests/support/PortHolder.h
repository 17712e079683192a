#pragma once
// Another program of this system holding a station's UDP port lock for the length of a test:
// porthold, started with the test's own lock folder. It lets go when the object goes.
#include <QProcess>

namespace bmtest {

class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool holding() const { return holding_; }
    qint64 pid() const { return proc_.processId(); }
    // Ends it with SIGKILL: its lock file stays behind, as after a crash.
    void kill();

private:
    QProcess proc_;
    bool holding_ = false;
};

// Whether another program could take the lock of `port` now (porthold takes it and lets go).
bool portLockFree(int port);

}  // namespace bmtest
