#pragma once
// Reply frames of a control unit, built here with a plain CRC loop of their own, not through the
// frame helpers under test, so a fault there cannot hide behind the same fault here.
#include <cstdint>
#include <vector>

#include "protocol/Frames.h"

namespace bmtest {

std::uint16_t testCrc(const bm::Bytes& b);
// Address, 03, byte count, the words high byte first, CRC low byte first.
bm::Bytes plainReadReply(int slave, const std::vector<std::uint16_t>& words);
// The plain reply, then the start address and the 7E E7 trailer.
bm::Bytes extendedReadReply(int slave, int addr, const std::vector<std::uint16_t>& words);
bm::Bytes corrupted(bm::Bytes b);  // the CRC's high byte flipped

}  // namespace bmtest
