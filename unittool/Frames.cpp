/*
 * Builds 8-byte request frames and converts between bytes and hexadecimal text. Both request
 * builders fill the first six bytes and leave the last two to AppendCrc16. HexTextToBytes never
 * rejects its input, so firstByte and slaveAddressOf return nullopt only when the text is too
 * short for one byte.
 */
#include "Frames.h"

#include <cctype>

namespace ut {
namespace {

std::uint8_t nibble(char c)
{
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;
}

}  // namespace

RStrToByte HexTextToBytes(std::string_view text)
{
    RStrToByte r;
    // Integer division drops an odd last character: "ABC" gives one byte, AB.
    r.count = static_cast<std::int32_t>(text.size() / 2);
    r.bytes.reserve(static_cast<std::size_t>(r.count));
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        r.bytes.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
    return r;
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void AppendCrc16(Frame& buf)
{
    // Bytes 0 to 5 must be final before this; changing one later makes the CRC stale.
    const std::uint16_t crc = crc16(buf.data(), 6);
    buf[6] = static_cast<std::uint8_t>(crc & 0xFF);
    buf[7] = static_cast<std::uint8_t>(crc >> 8);
}

Frame readRequest(std::uint8_t slave, std::uint8_t addrH, std::uint8_t addrL)
{
    // 0x00, 0x01 asks for one register; the two zeros are placeholders for the CRC.
    Frame f{slave, 0x03, addrH, addrL, 0x00, 0x01, 0, 0};
    AppendCrc16(f);
    return f;
}

Frame writeRequest(std::uint8_t slave, std::uint8_t addrH, std::uint8_t addrL, std::uint8_t valueH,
                   std::uint8_t valueL)
{
    Frame f{slave, 0x06, addrH, addrL, valueH, valueL, 0, 0};
    AppendCrc16(f);
    return f;
}

std::optional<std::uint8_t> firstByte(std::string_view text)
{
    const RStrToByte r = HexTextToBytes(text);
    if (r.count < 1) return std::nullopt;
    return r.bytes[0];
}

std::optional<std::uint8_t> slaveAddressOf(std::string_view unitText, std::string_view groupText)
{
    // Only the first two characters of the joined text matter.
    return firstByte(std::string(unitText) + std::string(groupText));
}

std::string Hex2(std::uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 0x0F]};
}

std::string hexBytesText(const std::uint8_t* data, std::size_t n)
{
    std::string s;
    // Three characters per byte, the blank after the last one included.
    s.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        s += Hex2(data[i]);
        s += ' ';
    }
    return s;
}

std::string trim(std::string_view s)
{
    // Blanks and control characters, as the original's Trim removes them.
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace ut
