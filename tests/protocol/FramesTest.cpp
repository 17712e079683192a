/*
 * Pins down the layouts of request and reply frames, starting with the hex and CRC helpers, going
 * on to the requests built as text, and ending with the checks that match a reply to its request.
 * Requests are upper-case hex text while replies are raw bytes, so the reply tests build their
 * bytes with plainReadReply or textToBytes and append the address trailer where the extended form
 * is wanted. The table of read cases starts from a good reply, damages it in different ways, and
 * states for the plain and the extended check separately whether it must pass.
 */
#include <gtest/gtest.h>

#include "platform/OperationLogs.h"
#include "protocol/Frames.h"
#include "support/ReplyFrames.h"
#include "support/TempRoot.h"

using namespace bm;

using bmtest::plainReadReply;

namespace {

// `plain` with the extended trailer: start address, 7E E7.
Bytes Extended(Bytes plain, std::uint16_t addr)
{
    // The address goes high byte first, so 0x01C8 becomes 01 C8, the reverse of the CRC's byte
    // order.
    plain.push_back(static_cast<std::uint8_t>(addr >> 8));
    plain.push_back(static_cast<std::uint8_t>(addr & 0xFF));
    plain.push_back(0x7E);
    plain.push_back(0xE7);
    return plain;
}

}  // namespace

// `crc` is written in frame order, low byte first: the single byte 01 has the CRC 807E and appears
// as "7E80". The empty text gives "FFFF", the value the CRC starts from.
struct CrcCase {
    const char* text;
    const char* crc;
};

// GoogleTest prints parameters through this function; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const CrcCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CrcVectors : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcVectors, MatchesTheKnownValue) { EXPECT_EQ(CrcText(GetParam().text), GetParam().crc); }

INSTANTIATE_TEST_SUITE_P(Frames, CrcVectors,
                         ::testing::Values(CrcCase{"120301C80001", "06AB"}, CrcCase{"120601DCF0F0", "0F2B"},
                                           CrcCase{"12 03 01 c8 00 01", "06AB"},
                                           CrcCase{"12-03:01C8 0001xyz", "06AB"},
                                           // an odd last digit is a byte of its own
                                           CrcCase{"1", "7E80"}, CrcCase{"", "FFFF"}));

TEST(Frames, OddLastDigitIsAByteOfItsOwnInTheCrc)
{
    // The lone last 0 counts as the byte 00, so both texts give five equal bytes. Dropping the
    // digit would give the CRC of "120301C8" instead, which the second check rules out.
    EXPECT_EQ(CrcText("120301C80"), CrcText("120301C800"));
    EXPECT_NE(CrcText("120301C8"), CrcText("120301C80"));
}

TEST(Frames, Hex4AndHex2WriteAtLeastTheirDigitsInUpperCase)
{
    EXPECT_EQ(Hex4(60813), "ED8D");
    EXPECT_EQ(Hex4(600), "0258");
    // The width is a minimum: a value too large for four digits comes out longer instead of being
    // cut, which is why the request builders have to check their ranges.
    EXPECT_EQ(Hex4(0x12345), "12345");
    EXPECT_EQ(Hex2(0xFA), "FA");
    EXPECT_EQ(Hex2(5), "05");
    EXPECT_EQ(Hex2(256), "100");
}

TEST(Frames, RequestTextsCarryUnitGroupFunctionAddressCountAndCrc)
{
    // Unit and group share the first byte, one hex digit each: 1 and 2 give 12. Then come function
    // 03, address 456 as 01C8, count 0001 and the CRC.
    EXPECT_EQ(readRequest(1, 2, 456, 1), "120301C8000106AB");
    EXPECT_EQ(writeRequest(1, 2, 476), "120601DCF0F00F2B");
    EXPECT_EQ(readRequest(15, 15, 0xFFFF, 125).substr(0, 12), "FF03FFFF007D");
}

TEST(Frames, RequestsThatWouldBreakTheFieldLayoutAreRefused)
{
    // Unit and group have one hex digit each, so 16 would need a second digit and shift every
    // field after it. Address and count have four digits, so 65536 (10000) and 70000 (11170) are
    // too wide.
    EXPECT_THROW(readRequest(16, 1, 0, 1), FrameLayoutError);
    EXPECT_THROW(readRequest(1, 16, 0, 1), FrameLayoutError);
    EXPECT_THROW(readRequest(-1, 1, 0, 1), FrameLayoutError);
    EXPECT_THROW(readRequest(1, 1, 65536, 1), FrameLayoutError);
    EXPECT_THROW(readRequest(1, 1, -1, 1), FrameLayoutError);  // "no tie-bar" address of types 2 and 5
    EXPECT_THROW(readRequest(1, 1, 0, 70000), FrameLayoutError);
}

TEST(Frames, TextToBytesSkipsNonHexAndDropsAnOddLastDigit)
{
    // The space is skipped and the unpaired C is lost, unlike in CrcText, where a single digit
    // still counts.
    EXPECT_EQ(textToBytes("1203 01C"), (Bytes{0x12, 0x03, 0x01}));
    EXPECT_EQ(textToBytes("abcdef"), (Bytes{0xAB, 0xCD, 0xEF}));
    EXPECT_TRUE(textToBytes("x").empty());
}

TEST(Frames, HexOfBytesClampsToTheData)
{
    const Bytes b{0x01, 0xAB, 0xFF};
    // The last argument is the index of the last byte, inclusive, not a length: 0 to 2 gives three
    // bytes. An end beyond the data stops at the last byte.
    EXPECT_EQ(HexOfBytes(b, 0, 2), "01ABFF");
    EXPECT_EQ(HexOfBytes(b, 1, 1), "AB");
    EXPECT_EQ(HexOfBytes(b, 2, 10), "FF");
    EXPECT_EQ(HexOfBytes(Bytes{}, 0, 0), "");
}

TEST(Frames, CrcTrailsWhenTheLastTwoBytesAreTheCrcLowByteFirst)
{
    const Bytes good = plainReadReply(0x12, {0x0011});
    EXPECT_TRUE(crcTrails(good));
    Bytes swapped = good;
    // Exchanging the two CRC bytes proves the order matters; this works because the two bytes
    // differ in this reply.
    std::swap(swapped[good.size() - 1], swapped[good.size() - 2]);
    EXPECT_FALSE(crcTrails(swapped));
    EXPECT_TRUE(crcTrails(Bytes{0x12, 0x3F, 0x4D}));  // CRC of the single byte 12: 4D3F
    EXPECT_FALSE(crcTrails(Bytes{0x3F, 0x4D}));
    EXPECT_FALSE(crcTrails(Bytes{}));
}

TEST(Frames, TestBitAndLow15)
{
    EXPECT_TRUE(TestBit(0x8000, 15));
    EXPECT_FALSE(TestBit(0x7FFF, 15));
    EXPECT_TRUE(TestBit(0x0011, 4));
    // Bits are numbered from 0 to 15, so bit 16 reads as clear even when the whole word is set.
    EXPECT_FALSE(TestBit(0xFFFF, 16));
    EXPECT_EQ(Low15(0x8123), 0x0123);
}

// --- reply checks -------------------------------------------------------------------------

namespace {

const std::string kRead1 = "120301C8000106AB";  // unit 1, group 2, one register at 456

// `request` stays text because the checks take it in that form. The two flags are separate
// answers, so a reply can be refused by both checks.
struct CheckCase {
    const char* name;
    Bytes reply;
    std::string request;
    bool plainRead, extendedRead;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::vector<CheckCase> readCases()
{
    const Bytes good = plainReadReply(0x12, {0x0011});
    Bytes badCrc = good;
    badCrc.back() ^= 0xFF;
    Bytes wrongSlave = plainReadReply(0x13, {0x0011});
    Bytes wrongCount = plainReadReply(0x12, {1, 2});
    Bytes lengthLies = good;
    // Index 5 lies just behind the two data bytes, so the byte count still says 2 while three
    // bytes stand before the CRC.
    lengthLies.insert(lengthLies.begin() + 5, 0x00);  // one byte more than the byte count says
    // 125 registers are 250 bytes, which the count byte can hold as FA. 128 registers are 256
    // bytes, or 100 in hex, which no single byte can equal.
    const std::string req125 = readRequest(1, 2, 0x0A70, 125);
    const std::string req128 = readRequest(1, 2, 0x0A70, 128);
    std::vector<std::uint16_t> words125(125, 0x0C80);
    std::vector<std::uint16_t> words128(128, 0x0C80);
    Bytes wrongAddr = Extended(good, 0x01C9);
    return {
        {"plain good", good, kRead1, true, false},
        {"bad crc", badCrc, kRead1, false, false},
        {"wrong slave", wrongSlave, kRead1, false, false},
        {"wrong byte count", wrongCount, kRead1, false, false},
        {"length disagrees with byte count", lengthLies, kRead1, false, false},
        {"extended good", Extended(good, 0x01C8), kRead1, false, true},
        {"extended with the address of another request", wrongAddr, kRead1, false, false},
        {"extended with bad crc", Extended(badCrc, 0x01C8), kRead1, false, false},
        {"125 registers expect FA", plainReadReply(0x12, words125), req125, true, false},
        {"128 registers never match", plainReadReply(0x12, words128), req128, false, false},
        {"empty", Bytes{}, kRead1, false, false},
        {"one byte", Bytes{0x12}, kRead1, false, false},
        {"four bytes", Bytes{0x12, 0x03, 0x02, 0x00}, kRead1, false, false},
        {"eight bytes claiming more", Bytes{0x12, 0x03, 0xFA, 0, 0, 0, 0, 0}, kRead1, false, false},
        // The address is compared as text: only the upper-case request text names it.
        {"plain against a lower-case request", good, "120301c8000106ab", true, false},
        {"extended against a lower-case request", Extended(good, 0x01C8), "120301c8000106ab", false, false},
    };
}

}  // namespace

class ReadChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ReadChecks, AcceptOnlyTheirOwnForm)
{
    const auto& c = GetParam();
    EXPECT_EQ(isPlainReadReply(c.reply, c.request), c.plainRead);
    EXPECT_EQ(isExtendedReadReply(c.reply, c.request), c.extendedRead);
}

INSTANTIATE_TEST_SUITE_P(Frames, ReadChecks, ::testing::ValuesIn(readCases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "plain good" becomes "plain_good". Names must still
                             // differ after the replacement.
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Frames, ShortRepliesFailWithoutReadingOutsideTheData)
{
    // Every prefix of a good reply, in a buffer of exactly its own size (ASan/valgrind would see
    // a read past it).
    const Bytes good = Extended(plainReadReply(0x12, {0x0011}), 0x01C8);
    // The loop stops one short of the full length, because the complete reply is a valid extended
    // read.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes part(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(isExtendedReadReply(part, kRead1)) << n;
        EXPECT_FALSE(isExtendedWriteEcho(part, kRead1)) << n;
    }
}

TEST(Frames, UdpChecksChooseTheFormByEquipmentType)
{
    const Bytes plain = plainReadReply(0x12, {0x0011});
    const Bytes ext = Extended(plain, 0x01C8);
    // Equipment types 1 and 10 answer reads in the plain form; the other types tried here use the
    // extended one.
    for (int type : {1, 10}) {
        EXPECT_TRUE(CheckReadReply(plain, kRead1, type)) << type;
        EXPECT_FALSE(CheckReadReply(ext, kRead1, type)) << type;
    }
    for (int type : {0, 2, 3, 5, 6}) {
        EXPECT_FALSE(CheckReadReply(plain, kRead1, type)) << type;
        EXPECT_TRUE(CheckReadReply(ext, kRead1, type)) << type;
    }
}

TEST(Frames, WriteEchoesPlainOnlyForType1OverUdpAndType10IsExtended)
{
    const std::string req = writeRequest(1, 2, 476);
    const Bytes echo = textToBytes(req);
    Bytes extEcho = echo;
    // 476 is 0x01DC, so the trailer repeats the address of the write request.
    for (auto b : {0x01, 0xDC, 0x7E, 0xE7}) extEcho.push_back(static_cast<std::uint8_t>(b));

    EXPECT_TRUE(CheckPlainWriteEcho(echo, req));
    EXPECT_FALSE(CheckPlainWriteEcho(extEcho, req));
    EXPECT_TRUE(CheckWriteEcho(echo, req, 1));
    EXPECT_FALSE(CheckWriteEcho(extEcho, req, 1));
    for (int type : {0, 2, 3, 5, 6, 10}) {
        EXPECT_TRUE(CheckWriteEcho(extEcho, req, type)) << type;
        EXPECT_FALSE(CheckWriteEcho(echo, req, type)) << type;
    }
    Bytes wrongAddr = extEcho;
    // The plain echo is eight bytes long, so index 9 is the low byte of the trailer's address.
    wrongAddr[9] = 0xDD;
    EXPECT_FALSE(CheckWriteEcho(wrongAddr, req, 0));
    Bytes changed = echo;
    // Index 5 is the low byte of the written value F0F0; an echo must return the value unchanged.
    changed[5] = 0xF1;
    EXPECT_FALSE(CheckPlainWriteEcho(changed, req));
}

TEST(Frames, LogTextsOfSendAndReceive)
{
    EXPECT_EQ(sendLogText("120301C8000106AB"), " Send:120301C8000106AB");
    EXPECT_EQ(revDataLogText(Bytes{0x12, 0xAB}), " RevData:12AB");
}
