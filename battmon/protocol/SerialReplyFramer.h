#pragma once
// Where a serial reply ends. The line has no framing but its timing, so the request says what to
// wait for: a reply is whole as soon as a frame of the length the request asks for has arrived (a
// read: address, function, byte count, the data and the CRC; a write: its 8-byte echo; either: the
// 5-byte exception reply) with its head and CRC right, wherever in the bytes it ends; noise before
// it stays with it, for the reply check to skip. Bytes no request gives a length to end after the
// Modbus RTU silence (3.5 characters of 11 bits at the line's speed, at least 2 ms); a reply that
// stops half way ends after 100 ms, the longest gap inside one reply. What follows a whole reply
// before the next request, with no such gap, still belongs to it and is skipped, as if it had come
// in the same read. Sans-IO: bytes and the time in, replies out, one deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Frames.h"

namespace bm {

class SerialReplyFramer {
public:
    using Micros = std::chrono::microseconds;  // since an arbitrary, fixed origin
    static constexpr Micros kReplyGapLimit{100'000};
    static constexpr Micros kMinRtuSilence{2'000};
    static constexpr int kBitsPerChar = 11;
    // The longest reply: 125 registers (3 + 250 + 2 bytes).
    static constexpr std::size_t kMaxFrame = 255;
    // A line that never falls silent is handed on in chunks of this size: a whole reply with as
    // much noise before it fits.
    static constexpr std::size_t kMaxChunk = 2 * kMaxFrame;

    struct Output {
        bool skipped = false;  // a tail after a whole reply (comm log only); else a reply to hand on
        Bytes bytes;
    };
    using Outputs = std::vector<Output>;

    // The line's speed in baud; 0 or less: unknown, and bytes of unknown length wait 100 ms.
    void setBaud(int baud) { baud_ = baud; }
    Micros rtuSilence() const;

    // A request went out (its bytes, CRC included). What was still coming belongs to no reply and
    // is dropped, but a tail after a whole reply is skipped as before.
    Outputs sent(ByteView request);
    Outputs received(Micros now, ByteView bytes);
    // Ends what is due at `now`.
    Outputs timeout(Micros now);
    std::optional<Micros> deadline() const;
    // The port closed: everything pending goes, and no request is outstanding.
    void reset();

    // The length of the reply the last request asks for; none when it cannot be known.
    std::optional<std::size_t> expectedLength() const { return length_; }

private:
    bool wholeAtEnd() const;
    void takeTail(Outputs& out, ByteView bytes);

    int baud_ = 0;
    bool expecting_ = false;       // a request went out: its address and function are known
    std::uint8_t address_ = 0;
    std::uint8_t function_ = 0;
    std::optional<std::size_t> length_;
    std::uint8_t byteCount_ = 0;   // a read reply's byte count
    Bytes buf_;                    // the reply so far
    bool inTail_ = false;          // a whole reply went out; what comes now is its tail
    Bytes tail_;
    Micros lastByte_{0};
};

}  // namespace bm
