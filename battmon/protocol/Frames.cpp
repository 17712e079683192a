/*
 * Builds request frames as hex text and decides whether received bytes answer them. A request is
 * put together digit by digit with its CRC at the end, and textToBytes turns such text into bytes.
 * Going the other way, the reply predicates render the parts they need as upper-case hex and
 * compare them with the request text, so both sides must use the same letter case. The plain and
 * extended forms differ by four trailing bytes, and the equipment type picks between them over
 * UDP. Both CRC routines share one table and one step function.
 */
#include "protocol/Frames.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "protocol/uConst.h"

namespace bm {
namespace {

// The -1 for a character that is not a hex digit is what lets the text parsers skip separators and
// hexNumber reject bad input.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits [from, from + n) of t, 1-based as the checks count them; empty when out of range.
std::string_view digits(std::string_view t, std::size_t from, std::size_t n)
{
    // Zero is tested first because from - 1 would wrap around in unsigned arithmetic.
    if (from == 0 || from - 1 + n > t.size()) return {};
    return t.substr(from - 1, n);
}

// One bad character makes the whole result -1, but empty text yields 0. Callers must therefore
// check the length themselves, as readHeadMatches does.
long hexNumber(std::string_view digits)
{
    long v = 0;
    for (char c : digits) {
        int h = hexValue(c);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Four digits are two bytes: the address byte and the function code. Text shorter than that never
// matches.
bool sameHead(std::string_view t, std::string_view request)
{
    return t.size() >= 4 && request.size() >= 4 && t.substr(0, 4) == request.substr(0, 4);
}

// Rules 1 and 2 of both read forms: slave address and function, then the byte count.
bool readHeadMatches(std::string_view t, std::string_view request)
{
    if (!sameHead(t, request)) return false;
    long count = hexNumber(digits(request, 9, 4));
    if (count < 0 || digits(request, 9, 4).size() != 4) return false;
    // Registers are two bytes each, so a request for 0002 registers expects the byte count "04".
    // From 128 registers on, the doubled value needs three digits ("100") and cannot equal the
    // two-digit field, so the reply is refused.
    return Hex2(static_cast<std::uint32_t>(2 * count)) == digits(t, 5, 2);
}

}  // namespace

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Upper-case hex of value with at least `width` digits ("%0*X").
std::string hexAtLeast(std::uint32_t value, int width)
{
    // Eight digits hold the largest 32-bit value; a width above 8 would run past the buffer.
    char buf[8];
    int n = 0;
    // The body runs before the test so that zero still produces a digit. Digits come out lowest
    // first, hence the reversed copy at the end.
    do {
        buf[n++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < width) buf[n++] = '0';
    return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}

void appendHexByte(std::string& s, std::uint8_t b)
{
    s.push_back(kHexDigits[b >> 4]);
    s.push_back(kHexDigits[b & 0xF]);
}

}  // namespace

std::string Hex4(std::uint32_t value) { return hexAtLeast(value, 4); }

std::string Hex2(std::uint32_t value) { return hexAtLeast(value, 2); }

// The CRC travels low byte first. At least three bytes are required, so there is always one byte
// for the CRC to cover.
bool crcTrails(ByteView frame)
{
    const std::size_t n = frame.size();
    if (n < 3) return false;
    const std::uint16_t crc = crc16(frame.first(n - 2));
    return frame[n - 2] == (crc & 0xFF) && frame[n - 1] == (crc >> 8);
}

namespace {

// CRC-16/MODBUS (reflected polynomial A001) a byte at a time.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> t{};
    // Each entry is the register after byte b has been shifted through all eight bits, which lets
    // crcStep replace eight shifts with one lookup.
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t reg = static_cast<std::uint16_t>(b);
        for (int i = 0; i < 8; ++i)
            reg = (reg & 1u) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : static_cast<std::uint16_t>(reg >> 1);
        t[b] = reg;
    }
    return t;
}();

std::uint16_t crcStep(std::uint16_t reg, std::uint8_t b)
{
    return static_cast<std::uint16_t>((reg >> 8) ^ kCrcTable[(reg ^ b) & 0xFF]);
}

}  // namespace

std::uint16_t crc16(ByteView bytes)
{
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : bytes) reg = crcStep(reg, b);
    return reg;
}

// Computes the CRC of the bytes the text spells, not of its characters, and returns it low byte
// first, ready to append: "010300000001" gives "840A". Characters that are not hex digits are
// skipped, even between the two digits of a byte.
std::string CrcText(std::string_view text)
{
    std::uint16_t reg = 0xFFFF;
    const auto feed = [&reg](std::uint8_t b) { reg = crcStep(reg, b); };
    int high = -1;  // the first digit of a byte still waiting for its second
    for (char c : text) {
        const int h = hexValue(c);
        if (h < 0) continue;
        if (high < 0) {
            high = h;
        } else {
            feed(static_cast<std::uint8_t>(high * 16 + h));
            high = -1;
        }
    }
    // A leftover single digit counts as a byte of its own, so a final "5" is fed as 05.
    // textToBytes drops such a digit instead.
    if (high >= 0) feed(static_cast<std::uint8_t>(high));
    std::string out;
    out.reserve(4);
    appendHexByte(out, static_cast<std::uint8_t>(reg & 0xFF));
    appendHexByte(out, static_cast<std::uint8_t>(reg >> 8));
    return out;
}

// Both ends are inclusive. A last index past the end is clamped, while an empty view, a reversed
// range or a start past the end gives empty text.
std::string HexOfBytes(ByteView bytes, std::size_t first, std::size_t last)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    if (bytes.empty() || first > last || first >= bytes.size()) return s;
    if (last >= bytes.size()) last = bytes.size() - 1;
    s.reserve((last - first + 1) * 2);
    for (std::size_t i = first; i <= last; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0xF]);
    }
    return s;
}

std::string HexOfBytes(ByteView bytes) { return bytes.empty() ? std::string() : HexOfBytes(bytes, 0, bytes.size() - 1); }

Bytes textToBytes(std::string_view text)
{
    Bytes out;
    out.reserve(text.size() / 2);
    int high = -1;
    for (char c : text) {
        const int h = hexValue(c);
        if (h < 0) continue;
        if (high < 0) {
            high = h;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + h));
            high = -1;
        }
    }
    return out;
}

// Unit and group share the first byte of a frame, one hex digit each: unit 1, group 2 becomes
// "12". The limit also keeps the kHexDigits lookups in Request in range.
bool fitsFrameLayout(int unit, int group) { return unit >= 0 && unit <= 15 && group >= 0 && group <= 15; }

namespace {

// Throws FrameLayoutError before any text is built, so an out-of-range value is never cut down to
// fit. A finished request is always 16 digits: address byte, function, register address, count or
// value, and CRC.
std::string Request(int unit, int group, const char* function, int addr, long countOrValue)
{
    if (!fitsFrameLayout(unit, group))
        throw FrameLayoutError("控制单元地址和电池组号须在0到15之间(CTRLM_Addr=" + std::to_string(unit) +
                               ",BatGroupID=" + std::to_string(group) + ")");
    if (addr < 0 || addr > 0xFFFF)
        throw FrameLayoutError("register address out of range: " + std::to_string(addr));
    if (countOrValue < 0 || countOrValue > 0xFFFF)
        throw FrameLayoutError("register count out of range: " + std::to_string(countOrValue));
    std::string text;
    text.reserve(16);
    text.push_back(kHexDigits[unit]);
    text.push_back(kHexDigits[group]);
    text += function;
    text += Hex4(static_cast<std::uint32_t>(addr));
    text += Hex4(static_cast<std::uint32_t>(countOrValue));
    text += CrcText(text);
    return text;
}

}  // namespace

std::string readRequest(int unit, int group, int addr, int count) { return Request(unit, group, "03", addr, count); }

std::string writeRequest(int unit, int group, int addr, std::uint16_t value)
{
    return Request(unit, group, "06", addr, value);
}

bool isWriteRequest(std::string_view request) { return request.size() >= 4 && request.substr(2, 2) == "06"; }

// The read rules compare the reply's hex text with the request's; only the head of that text
// (address, function, byte count) and the words they name are made, not the whole reply's.
bool isPlainReadReply(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 5) return false;
    if (!readHeadMatches(HexOfBytes(reply, 0, 2), request)) return false;
    // Three head bytes, the data and two CRC bytes: a byte count of 4 means exactly 9 bytes.
    // Shorter or longer input is refused.
    if (n - 1 != std::size_t{reply[2]} + 4) return false;
    return crcTrails(reply);
}

// An extended read reply is a plain one followed by four bytes, the first two of which repeat the
// register address asked for. With a byte count of 4 it has 13 bytes: the CRC covers bytes 0 to 6
// and sits in 7 and 8, the address in 9 and 10. The last two bytes are not compared.
bool isExtendedReadReply(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 9) return false;
    if (!readHeadMatches(HexOfBytes(reply, 0, 2), request)) return false;
    if (n - 1 != std::size_t{reply[2]} + 8) return false;
    if (digits(request, 5, 4) != HexOfBytes(reply, n - 4, n - 3)) return false;
    return crcTrails(reply.first(n - 4));
}

bool isPlainWriteEcho(ByteView reply, std::string_view request)
{
    const std::string t = HexOfBytes(reply);
    // An echo must repeat the request digit for digit, its CRC included, so no separate CRC test
    // is needed.
    return sameHead(t, request) && t.size() == request.size() && t == request;
}

bool isExtendedWriteEcho(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 12) return false;
    const std::string t = HexOfBytes(reply);
    // The first 16 digits must be the request itself and eight more follow. At 12 bytes, 2 * n - 7
    // is 17, the 1-based position just after the echo, where the register address is repeated.
    return sameHead(t, request) && t.size() == request.size() + 8 &&
           std::string_view(t).substr(0, request.size()) == request &&
           digits(request, 5, 4) == digits(t, 2 * n - 7, 4);
}

bool usesPlainReadOverUdp(int equipmentType) { return traitsOf(equipmentType).plainReadOverUdp; }
bool usesPlainWriteOverUdp(int equipmentType) { return traitsOf(equipmentType).plainWriteOverUdp; }

std::string sendLogText(std::string_view request) { return " Send:" + std::string(request); }
std::string revDataLogText(ByteView reply) { return " RevData:" + HexOfBytes(reply); }
std::string skippedLogText(ByteView bytes) { return " Skipped:" + HexOfBytes(bytes); }
std::string droppedLogText(ByteView reply) { return " Dropped:" + HexOfBytes(reply); }

// Lists the places in a chunk where a plain reply to this request could sit, going by its first
// two bytes and its length alone. The CRC is not tested, so the spans are candidates, and they may
// overlap because the scan moves on one byte at a time.
std::vector<FrameSpan> plainReplySpans(ByteView chunk, std::string_view request)
{
    // A flood of look-alike bytes must not turn one reply into thousands of checks.
    constexpr std::size_t kMaxSpans = 8;
    std::vector<FrameSpan> spans;
    const Bytes head = textToBytes(request.substr(0, std::min<std::size_t>(request.size(), 4)));
    if (head.size() < 2) return spans;
    const bool write = head[1] == 0x06;
    const std::size_t n = chunk.size();
    for (std::size_t s = 0; s + 2 < n && spans.size() < kMaxSpans; ++s) {
        if (chunk[s] != head[0] || chunk[s + 1] != head[1]) continue;
        // A write echo has a fixed 8 bytes; a read reply takes its length from its own count byte.
        // The loop bound keeps that byte inside the chunk.
        const std::size_t len = write ? 8 : static_cast<std::size_t>(chunk[s + 2]) + 5;
        // Drops candidates that run past the end, and the one that is the whole chunk. In a
        // 12-byte chunk, a reply at offset 3 with count 4 needs 9 bytes and just fits.
        if (len > n - s || (s == 0 && len == n)) continue;
        spans.push_back({s, len});
    }
    return spans;
}

bool CheckPlainReadReply(ByteView reply, std::string_view request) { return isPlainReadReply(reply, request); }

bool CheckReadReply(ByteView reply, std::string_view request, int equipmentType)
{
    return usesPlainReadOverUdp(equipmentType) ? isPlainReadReply(reply, request) : isExtendedReadReply(reply, request);
}

bool CheckPlainWriteEcho(ByteView reply, std::string_view request) { return isPlainWriteEcho(reply, request); }

bool CheckWriteEcho(ByteView reply, std::string_view request, int equipmentType)
{
    return usesPlainWriteOverUdp(equipmentType) ? isPlainWriteEcho(reply, request) : isExtendedWriteEcho(reply, request);
}

}  // namespace bm
