/*
 * Checks the bytes of the Modbus requests and the text conversions around them. Unit and group
 * text become a slave address, which readRequest and writeRequest put at the head of an eight-byte
 * frame closed by a CRC. Expected frames are written out in full, so a change in byte order or CRC
 * shows at once.
 */
#include <gtest/gtest.h>

#include "unittool/Frames.h"

using namespace ut;

TEST(UnittoolFrames, ReadOfRegister01DC_ForUnit1Group1_IsTheModbusFrameWithCrcLowByteFirst)
{
    const auto slave = slaveAddressOf("1", "1");
    ASSERT_TRUE(slave);
    // Slave 0x11, function 03, register 01DC, a count of one register, then the CRC 0x9C46 with
    // its low byte first.
    EXPECT_EQ(readRequest(*slave, 0x01, 0xDC), (Frame{0x11, 0x03, 0x01, 0xDC, 0x00, 0x01, 0x46, 0x9C}));
}

TEST(UnittoolFrames, WritesCarryTheValueBytes)
{
    // The same frames battmon sends for the resistance test and the alarm-word read of unit 1 group 2.
    EXPECT_EQ(writeRequest(0x12, 0x01, 0xDC, 0xF0, 0xF0), (Frame{0x12, 0x06, 0x01, 0xDC, 0xF0, 0xF0, 0x0F, 0x2B}));
    // In a write, function 06 replaces 03 and the value takes the place of the register count.
    EXPECT_EQ(writeRequest(0x11, 0x01, 0xC8, 0x12, 0x34), (Frame{0x11, 0x06, 0x01, 0xC8, 0x12, 0x34, 0x06, 0x2F}));
    EXPECT_EQ(readRequest(0x12, 0x01, 0xC8), (Frame{0x12, 0x03, 0x01, 0xC8, 0x00, 0x01, 0x06, 0xAB}));
}

TEST(UnittoolFrames, AppendCrc16_CoversOnlyTheFirstSixBytes)
{
    // AA BB stand where the CRC goes. The result equals the CRC of the same read request above, so
    // the old contents do not enter the sum.
    Frame f{0x11, 0x03, 0x01, 0xDC, 0x00, 0x01, 0xAA, 0xBB};
    AppendCrc16(f);
    EXPECT_EQ(f[6], 0x46);
    EXPECT_EQ(f[7], 0x9C);
}

struct HexCase {
    std::string text;
    std::vector<std::uint8_t> bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the text, not a raw dump of the
// struct.
void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HexTextToBytesCase : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTextToBytesCase, GivesTwoDigitsPerByte)
{
    const RStrToByte r = HexTextToBytes(GetParam().text);
    EXPECT_EQ(r.count, static_cast<std::int32_t>(GetParam().bytes.size()));
    EXPECT_EQ(r.bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexTextToBytesCase,
                         ::testing::Values(HexCase{"1z", {0x10}},  // an unknown character counts as 0
                                           HexCase{"", {}},
                                           HexCase{"1", {}},  // an odd last character is ignored
                                           HexCase{"01DC", {0x01, 0xDC}},
                                           HexCase{"fF0a", {0xFF, 0x0A}},
                                           HexCase{"ABC", {0xAB}},
                                           HexCase{"zz", {0x00}}));

TEST(UnittoolFrames, SlaveAddressIsUnitTextThenGroupText)
{
    // The two texts are joined and read as hex, so "1" and "2" give 0x12, not 12.
    EXPECT_EQ(slaveAddressOf("1", "2"), std::optional<std::uint8_t>(0x12));
    EXPECT_EQ(slaveAddressOf("9", "4"), std::optional<std::uint8_t>(0x94));
    EXPECT_EQ(slaveAddressOf("A", "f"), std::optional<std::uint8_t>(0xAF));
    // One digit alone makes no full byte, so there is no address.
    EXPECT_EQ(slaveAddressOf("1", ""), std::nullopt);
    EXPECT_EQ(slaveAddressOf("", ""), std::nullopt);
}

TEST(UnittoolFrames, LogContentIsUpperCaseHexEachFollowedByABlank)
{
    const Frame f = readRequest(0x11, 0x01, 0xDC);
    // The blank also follows the last byte, so eight bytes give 24 characters.
    EXPECT_EQ(hexBytesText(f.data(), f.size()), "11 03 01 DC 00 01 46 9C ");
    EXPECT_EQ(hexBytesText(f.data(), 0), "");
}
