#pragma once
// Request texts, CRC and reply checks of the control-unit protocol. Requests are upper-case hex
// text until the moment they are sent; replies are checked as bytes against the pending text.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Upper-case hex with at least four (two) digits; more only when the value needs them.
std::string Hex4(std::uint32_t value);
std::string Hex2(std::uint32_t value);

// CRC-16/MODBUS of the bytes the hex text denotes (non-hex characters skipped, an odd last digit
// is a byte of its own), as four digits low byte first.
std::string CrcText(std::string_view text);
std::uint16_t crc16(ByteView bytes);

// Do the last two bytes hold the CRC of the others, low byte first? False below 3 bytes.
bool crcTrails(ByteView frame);

// Two upper-case digits per byte of bytes[first..last] (inclusive).
std::string HexOfBytes(ByteView bytes, std::size_t first, std::size_t last);
std::string HexOfBytes(ByteView bytes);

// Hex digits to bytes, two digits a byte, non-hex characters skipped, an odd last digit dropped.
Bytes textToBytes(std::string_view text);

// A request whose unit or group number does not fit one hex digit, or whose address or count
// does not fit four, would no longer have the frame's field layout; it is refused.
class FrameLayoutError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Read of `count` holding registers (function 03) / write of one register (function 06),
// CRC included. Throw FrameLayoutError for values outside the layout.
std::string readRequest(int unit, int group, int addr, int count);
std::string writeRequest(int unit, int group, int addr, std::uint16_t value = 0xF0F0);
bool fitsFrameLayout(int unit, int group);

// The reply checks (the exchange cycle writes the " RevData:" line of what it checks).
bool CheckPlainReadReply(ByteView reply, std::string_view request);
bool CheckReadReply(ByteView reply, std::string_view request, int equipmentType);
bool CheckPlainWriteEcho(ByteView reply, std::string_view request);
bool CheckWriteEcho(ByteView reply, std::string_view request, int equipmentType);

// The same checks without the log line, for callers that log on their own.
bool isPlainReadReply(ByteView reply, std::string_view request);
bool isExtendedReadReply(ByteView reply, std::string_view request);
bool isPlainWriteEcho(ByteView reply, std::string_view request);
bool isExtendedWriteEcho(ByteView reply, std::string_view request);
// Which form a reply over UDP takes for an equipment type.
bool usesPlainReadOverUdp(int equipmentType);   // EquipmentTraits::plainReadOverUdp
bool usesPlainWriteOverUdp(int equipmentType);  // EquipmentTraits::plainWriteOverUdp

// Is the request a write (function 06)?
bool isWriteRequest(std::string_view request);

// Where a whole plain reply to `request` may lie inside one serial chunk that holds more than
// that reply (line noise before it, a second reply glued after it): the spans whose first bytes
// are the request's slave address and function and whose length the frame itself gives, in
// order, the whole chunk excluded. Only a check of the span tells whether it is the reply.
struct FrameSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::vector<FrameSpan> plainReplySpans(ByteView chunk, std::string_view request);

// Communication-log texts.
std::string sendLogText(std::string_view request);  // " Send:" + request
std::string revDataLogText(ByteView reply);         // " RevData:" + hex of reply
std::string skippedLogText(ByteView bytes);         // " Skipped:" + hex of bytes
std::string droppedLogText(ByteView reply);         // " Dropped:" + hex: a reply no request awaited

inline bool TestBit(std::uint16_t word, int n) { return n >= 0 && n < 16 && ((word >> n) & 1u) != 0; }
inline std::uint16_t Low15(std::uint16_t word) { return static_cast<std::uint16_t>(word & 0x7FFF); }

// Data word i of a read reply: bytes 3 + 2i (high) and 4 + 2i (low). The caller has checked the
// reply, so the index lies inside it.
inline std::uint16_t replyWord(ByteView reply, std::size_t i)
{
    return static_cast<std::uint16_t>((reply[3 + 2 * i] << 8) | reply[4 + 2 * i]);
}

}  // namespace bm
