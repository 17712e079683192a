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
#include <string_view>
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
    // Simulated ms since start at this real time: the scaled real time plus every step.
    std::int64_t simMs(std::int64_t realMs) const;
    // The units' clock at this real time.
    ClockSeconds clockAt(std::int64_t realMs) const { return clockStart_ + simMs(realMs) / 1000; }
    // Moves the simulated clock on by `seconds` (at least 0) from now on. The logs catch up at the
    // next request, as they do with a scaled clock.
    void advanceClock(std::int64_t seconds);
    std::size_t groupCount() const { return groups_.size(); }

private:
    std::map<int, std::unique_ptr<SimGroup>> groups_;  // by slave address
    ClockSeconds clockStart_;
    double timeScale_;
    std::int64_t steppedMs_ = 0;
};

// A line of a stepped clock's control input: "advance SECONDS" (a whole number, 0 to 10 years;
// blanks around). nullopt for anything else.
std::optional<std::int64_t> parseAdvance(std::string_view line);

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
