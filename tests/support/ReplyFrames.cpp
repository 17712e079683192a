/*
 * Builds the replies a unit gives to a register read, plain or extended, and can spoil their
 * checksum. The extended form appends to a finished plain frame, so its CRC does not cover the
 * address and the trailer.
 */
#include "support/ReplyFrames.h"

namespace bmtest {

std::uint16_t testCrc(const bm::Bytes& b)
{
    std::uint16_t crc = 0xFFFF;
    for (auto byte : b) {
        crc ^= byte;
        // The Modbus CRC-16, low bit first: 0xA001 is the polynomial 0x8005 with its bits
        // reversed.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

bm::Bytes plainReadReply(int slave, const std::vector<std::uint16_t>& words)
{
    // The count is in bytes and has one byte to sit in, so 127 words (254) is the most a frame can
    // carry.
    bm::Bytes b{static_cast<std::uint8_t>(slave), 0x03, static_cast<std::uint8_t>(2 * words.size())};
    for (auto w : words) {
        b.push_back(static_cast<std::uint8_t>(w >> 8));
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    const auto crc = testCrc(b);
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

bm::Bytes extendedReadReply(int slave, int addr, const std::vector<std::uint16_t>& words)
{
    bm::Bytes b = plainReadReply(slave, words);
    b.push_back(static_cast<std::uint8_t>(addr >> 8));
    b.push_back(static_cast<std::uint8_t>(addr & 0xFF));
    b.push_back(0x7E);
    b.push_back(0xE7);
    return b;
}

bm::Bytes corrupted(bm::Bytes b)
{
    // The CRC's high byte is the last byte of a plain frame and the 5th from the end of an extended one.
    const bool extended = b.size() >= 4 && b[b.size() - 2] == 0x7E && b.back() == 0xE7;
    b[extended ? b.size() - 5 : b.size() - 1] ^= 0xFF;
    return b;
}

}  // namespace bmtest
