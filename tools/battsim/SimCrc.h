#pragma once
// battsim's own CRC-16/MODBUS. Written apart from battmon's protocol code on purpose: the simulator is
// the peer that checks battmon's frames, so it must not share a fault with them.
#include <cstddef>
#include <cstdint>

namespace bsim {

// Table-driven CRC-16/MODBUS (poly 0x8005 reflected, init 0xFFFF, no final xor).
std::uint16_t modbusCrc(const std::uint8_t* data, std::size_t size);

}  // namespace bsim
