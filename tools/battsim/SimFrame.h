#pragma once
// The control unit's side of the frames: a request as it arrives (8 bytes) and the replies it sends,
// in the plain Modbus form or the extended form some equipment types use over UDP (the plain frame,
// then the request's start address and the bytes 7E E7).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kRequestSize = 8;
inline constexpr std::uint8_t kRead = 0x03;
inline constexpr std::uint8_t kWrite = 0x06;
inline constexpr std::uint16_t kMaxReadCount = 125;

struct Request {
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t addr = 0;
    std::uint16_t countOrValue = 0;
    Bytes raw;  // the 8 bytes as received
    int unit() const { return slave >> 4; }
    int group() const { return slave & 0x0F; }
};

// An 8-byte read or write request with a good CRC; nullopt for anything else.
std::optional<Request> parseRequest(std::span<const std::uint8_t> bytes);

enum class Form { Plain, Extended };

struct ReplyFrame {
    Bytes bytes;
    std::size_t crcAt = 0;  // index of the CRC's low byte, for the bad-CRC fault
};

ReplyFrame readReply(const Request& req, std::span<const std::uint16_t> words, Form form);
ReplyFrame writeEcho(const Request& req, Form form);
// Modbus exception (function | 0x80, code), e.g. code 3 for a count outside 1..125.
ReplyFrame exceptionReply(const Request& req, std::uint8_t code, Form form);

// Which form a reply takes over UDP for an equipment type (types 1 and 10 read plain, type 1 writes
// plain); over a serial line every reply is plain.
Form udpReadForm(int equipmentType);
Form udpWriteForm(int equipmentType);

std::string hexOf(std::span<const std::uint8_t> bytes);

}  // namespace bsim
