#pragma once
// The GSM modem's serial line: 8 data bits, no parity, 1 stop bit, no flow control, DTR and
// RTS raised. Owned and used by one thread; every wait can be cut short by a StopSignal.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "alerts/StopSignal.h"

namespace bm {

struct ModemPortError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ModemPort {
public:
    static constexpr std::size_t kMaxBurst = 1024;

    ModemPort() = default;
    ~ModemPort();
    ModemPort(const ModemPort&) = delete;
    ModemPort& operator=(const ModemPort&) = delete;

    // Opens device at baud. False (with LastError) when the device cannot be opened or does
    // not take the baud rate.
    bool open(const std::string& device, int baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& lastError() const { return lastError_; }

    // Writes all bytes. Throws ModemPortError when the line fails or takes no byte for
    // stuckAfter (the port is closed then, so the next open check reopens it), or when stop is
    // raised before everything went out.
    void write(std::string_view bytes, const StopSignal& stop,
               std::chrono::milliseconds stuckAfter = std::chrono::seconds(10));

    // Waits d while handing what the modem sends to onReceive in bursts (a burst ends after
    // readInterval of silence, at kMaxBurst bytes, or when the wait ends). A line that never falls
    // silent is read at most kMaxBurst bytes per readInterval, so a babbling modem costs no more
    // than a quiet one. False when stop was raised.
    bool wait(std::chrono::milliseconds d, std::chrono::milliseconds readInterval, const StopSignal& stop,
              const std::function<void(std::string_view)>& onReceive);

private:
    int fd_ = -1;
    std::string device_;
    std::string lastError_;
};

}  // namespace bm
