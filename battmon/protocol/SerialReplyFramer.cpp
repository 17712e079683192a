/*
 * Cuts the bytes of a serial line into replies, guided by the last request. sent() notes the
 * address, function and, where it can, the reply length; received() adds bytes to buf_ and tests
 * after each one whether a frame ends there. Once one does, later bytes gather as a tail, put out
 * as skipped at a gap, the next request or a full chunk. No clock runs here: the caller passes the
 * time in and must call timeout() once deadline() has passed.
 */
#include "protocol/SerialReplyFramer.h"

#include <algorithm>

namespace bm {

namespace {

constexpr std::uint8_t kReadFunction = 0x03;
constexpr std::uint8_t kWriteFunction = 0x06;
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::size_t kExceptionLength = 5;
constexpr std::size_t kWriteEchoLength = 8;
constexpr int kMaxReadCount = 125;

}  // namespace

SerialReplyFramer::Micros SerialReplyFramer::rtuSilence() const
{
    if (baud_ <= 0) return kReplyGapLimit;
    // 3.5 characters: 38.5 bit times, rounded up to whole microseconds.
    constexpr std::int64_t bitsTimesMillion = 35 * kBitsPerChar * 100'000;
    // The constant is 38.5 times a million, so the quotient is in microseconds, and adding baud_ -
    // 1 rounds it up: 9600 baud gives 4011, while 115200 gives 335 and is raised to the 2000
    // minimum.
    const Micros chars{(bitsTimesMillion + baud_ - 1) / baud_};
    return std::max(chars, kMinRtuSilence);
}

void SerialReplyFramer::reset()
{
    expecting_ = false;
    length_.reset();
    buf_.clear();
    tail_.clear();
    inTail_ = false;
}

SerialReplyFramer::Outputs SerialReplyFramer::sent(ByteView request)
{
    Outputs out;
    if (inTail_ && !tail_.empty()) out.push_back({true, std::move(tail_)});
    reset();
    if (request.size() < 2) return out;
    expecting_ = true;
    address_ = request[0];
    function_ = request[1];
    if (function_ == kReadFunction && request.size() >= 6) {
        const int count = (request[4] << 8) | request[5];
        if (count >= 1 && count <= kMaxReadCount) {
            // Ten registers give a byte count of 20 and a length of 25; the limit of 125 gives
            // 250, which still fits one byte.
            byteCount_ = static_cast<std::uint8_t>(2 * count);
            length_ = 5 + std::size_t{byteCount_};
        }
    } else if (function_ == kWriteFunction) {
        length_ = kWriteEchoLength;
    }
    return out;
}

bool SerialReplyFramer::wholeAtEnd() const
{
    if (!expecting_) return false;
    const std::size_t n = buf_.size();
    const auto crcGood = [&](std::size_t at, std::size_t len) {
        const std::uint16_t crc = crc16(ByteView(buf_.data() + at, len - 2));
        return buf_[at + len - 2] == (crc & 0xFF) && buf_[at + len - 1] == (crc >> 8);
    };
    // The candidate frame is counted back from the newest byte, and its head is compared first so
    // that the CRC is computed only on a likely match.
    if (length_ && n >= *length_) {
        const std::size_t at = n - *length_;
        if (buf_[at] == address_ && buf_[at + 1] == function_ &&
            (function_ != kReadFunction || buf_[at + 2] == byteCount_) && crcGood(at, *length_))
            return true;
    }
    if (n >= kExceptionLength) {
        const std::size_t at = n - kExceptionLength;
        if (buf_[at] == address_ && buf_[at + 1] == (function_ | kExceptionFlag) && crcGood(at, kExceptionLength))
            return true;
    }
    return false;
}

void SerialReplyFramer::takeTail(Outputs& out, ByteView bytes)
{
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    if (tail_.size() >= kMaxChunk) {
        out.push_back({true, std::move(tail_)});
        tail_.clear();
    }
}

SerialReplyFramer::Outputs SerialReplyFramer::received(Micros now, ByteView bytes)
{
    Outputs out;
    if (bytes.empty()) return out;
    lastByte_ = now;
    if (inTail_) {
        takeTail(out, bytes);
        return out;
    }
    // Byte by byte: the reply ends with its last byte, and whatever came in the same read after it
    // is its tail.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        buf_.push_back(bytes[i]);
        if (wholeAtEnd()) {
            out.push_back({false, std::move(buf_)});
            buf_.clear();
            inTail_ = true;
            takeTail(out, bytes.subspan(i + 1));
            return out;
        }
        if (buf_.size() >= kMaxChunk) {
            out.push_back({false, std::move(buf_)});
            buf_.clear();
        }
    }
    return out;
}

std::optional<SerialReplyFramer::Micros> SerialReplyFramer::deadline() const
{
    if (inTail_) return lastByte_ + kReplyGapLimit;
    if (!buf_.empty()) return lastByte_ + (length_ ? kReplyGapLimit : rtuSilence());
    return std::nullopt;
}

SerialReplyFramer::Outputs SerialReplyFramer::timeout(Micros now)
{
    Outputs out;
    const auto due = deadline();
    // A timer that fires early, or after new bytes have moved the deadline, ends nothing.
    if (!due || *due > now) return out;
    if (inTail_) {
        if (!tail_.empty()) out.push_back({true, std::move(tail_)});
        tail_.clear();
        // The request stays in force: later bytes fill buf_ again and are tested against the same
        // expected frame.
        inTail_ = false;
    } else {
        out.push_back({false, std::move(buf_)});
        buf_.clear();
    }
    return out;
}

}  // namespace bm
