#pragma once
// The simulated communication unit: routes each request to its group by slave address, lets the
// group answer, and applies the group's injected faults to the reply. Sans-IO: bytes and time in,
// replies (with their delay and the port to send them from) out.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Scenario.h"
#include "SimFrame.h"
#include "SimGroup.h"

namespace bsim {

enum class Link { Udp, Serial };

struct Outgoing {
    Bytes bytes;
    int delayMs = 0;         // real milliseconds to wait before sending
    bool otherPort = false;  // send from another port than the one the request came to (UDP)
};

struct Exchange {
    std::optional<Request> request;
    std::string note;  // what happened, for the request log
    std::vector<Outgoing> replies;
};

// Gap after which the next byte on the serial line starts a new frame.
inline constexpr std::int64_t kSerialGapMs = 100;
// Gap between a reply and its duplicate on the serial line, so the peer sees two replies.
inline constexpr int kSerialDuplicateGapMs = 150;

class Station {
public:
    Station(const Scenario& scenario, ClockSeconds clockStart);

    Exchange handle(std::span<const std::uint8_t> bytes, Link link, std::int64_t realMs);

    SimGroup* find(int unit, int group);
    std::int64_t simMs(std::int64_t realMs) const;
    std::size_t groupCount() const { return groups_.size(); }

private:
    std::map<int, std::unique_ptr<SimGroup>> groups_;  // by slave address
    double timeScale_;
};

// Cuts the serial byte stream into 8-byte requests: a gap of more than kSerialGapMs drops a partial
// frame, and bytes that cannot begin a request (bad CRC, unknown function) are skipped one by one.
class SerialFramer {
public:
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes, std::int64_t ms);
    std::size_t skipped() const { return skipped_; }

private:
    Bytes buf_;
    std::int64_t lastMs_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace bsim
