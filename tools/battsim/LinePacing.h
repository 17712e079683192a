#pragma once
// A serial line of a given speed as its far end sees it. A pseudo-terminal carries bytes at once;
// with this the replies take as long as on a real line: each byte arrives one character time (11
// bits) after the one before it, and is handed over in bursts of up to 8 bytes, as a UART's receive
// FIFO does, the last byte of every reply as soon as it has arrived. Sans-IO: times in nanoseconds
// of a steady clock.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "SimFrame.h"

namespace bsim {

class LinePacing {
public:
    static constexpr int kBitsPerChar = 11;
    static constexpr std::size_t kFifoBurst = 8;

    explicit LinePacing(int baud);

    int baud() const { return baud_; }
    std::int64_t charNs() const { return charNs_; }
    // Nanoseconds n characters take on the line.
    std::int64_t charsNs(std::size_t n) const { return static_cast<std::int64_t>(n) * charNs_; }
    // A reply ready to go at readyNs; it follows whatever is still on the line.
    void queue(std::span<const std::uint8_t> bytes, std::int64_t readyNs);
    // The bytes handed over by nowNs, in line order.
    Bytes take(std::int64_t nowNs);
    // When take() next has something; nullopt while nothing is on the line.
    std::optional<std::int64_t> nextNs() const;

private:
    struct Burst {
        std::int64_t atNs;
        Bytes bytes;
    };
    int baud_;
    std::int64_t charNs_;
    std::int64_t lineFreeNs_ = 0;
    std::deque<Burst> bursts_;
};

}  // namespace bsim
