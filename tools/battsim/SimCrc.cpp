/*
 * Computes the checksum one byte at a time from a 256-entry table built at compile time, so no
 * set-up call is needed first.
 */
#include "SimCrc.h"

#include <array>

namespace bsim {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[n] = static_cast<std::uint16_t>(c);
    }
    return t;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t modbusCrc(const std::uint8_t* data, std::size_t size)
{
    // Empty input returns this start value, 0xFFFF, unchanged.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu]);
    return crc;
}

}  // namespace bsim
