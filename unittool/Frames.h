#pragma once
// The tool's own request frames: one read or one write of a single register, built as 8 bytes
// with a CRC-16/MODBUS appended low byte first.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ut {

using Frame = std::array<std::uint8_t, 8>;

// Result of the hexadecimal conversion: `count` bytes.
struct RStrToByte {
    std::int32_t count = 0;
    std::vector<std::uint8_t> bytes;
};

// Two characters per byte; characters that are no hexadecimal digit count as 0 and an odd
// last character is ignored ("1z" gives 10 hex).
RStrToByte HexTextToBytes(std::string_view text);

std::uint16_t crc16(const std::uint8_t* data, std::size_t n);
// CRC over bytes 0..5 into bytes 6 (low) and 7 (high).
void AppendCrc16(Frame& buf);

Frame readRequest(std::uint8_t slave, std::uint8_t addrH, std::uint8_t addrL);
Frame writeRequest(std::uint8_t slave, std::uint8_t addrH, std::uint8_t addrL, std::uint8_t valueH,
                   std::uint8_t valueL);

// First byte of the hexadecimal conversion of `text`; nullopt when the text gives no byte
// (empty or a single character).
std::optional<std::uint8_t> firstByte(std::string_view text);
// Slave address: the unit number text followed by the group number text, read as hexadecimal
// (unit 1, group 2 give 12 hex).
std::optional<std::uint8_t> slaveAddressOf(std::string_view unitText, std::string_view groupText);

// Each byte as two upper-case hexadecimal digits followed by one blank.
std::string hexBytesText(const std::uint8_t* data, std::size_t n);
std::string Hex2(std::uint8_t b);

std::string trim(std::string_view s);

}  // namespace ut
