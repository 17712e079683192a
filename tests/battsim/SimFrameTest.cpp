// battsim's frames against battmon's: requests built by battmon, replies checked by battmon's own
// checks. A fault on either side shows up here.
#include <gtest/gtest.h>

#include "SimCrc.h"
#include "SimFrame.h"
#include "SimTestUtil.h"
#include "Station.h"
#include "protocol/Frames.h"

using namespace bsim;
using bsimtest::kClock;

namespace {

// battmon's builders return requests as hexadecimal text, while the simulator takes bytes.
Bytes requestBytes(const std::string& text) { return bm::textToBytes(text); }

// Puts each type on a unit of its own, numbered 1 to 7 in the order of the list, as group 1. The
// fixture's unit() repeats the list and must keep the same order.
Scenario oneGroupOfEachType()
{
    Scenario s;
    int unit = 1;
    for (int t : {0, 1, 2, 3, 5, 6, 10}) {
        GroupConfig g;
        g.unit = unit++;
        g.group = 1;
        g.type = t;
        // These configurations do not come from scenario text, so the sizes have to be filled in
        // here before a Station is built.
        resolveSizes(g);
        s.groups.push_back(g);
    }
    return s;
}

}  // namespace

TEST(SimCrc, MatchesKnownFramesAndBattmonsCrc)
{
    // Slave byte 0x12 is unit 1, group 2; then function 03, register 0x01C8 = 456 and a count of
    // 1.
    const Bytes a = requestBytes("120301C80001");
    EXPECT_EQ(modbusCrc(a.data(), a.size()), 0xAB06);  // sent as 06 AB
    const Bytes b = requestBytes("120601DCF0F0");
    EXPECT_EQ(modbusCrc(b.data(), b.size()), 0x2B0F);
    Bytes data;
    // The data grows by one byte per round, so both CRC routines are compared at every length from
    // 1 to 300.
    for (int i = 0; i < 300; ++i) {
        data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        ASSERT_EQ(modbusCrc(data.data(), data.size()), bm::crc16(data)) << "length " << data.size();
    }
}

TEST(SimFrame, ParsesOnlyGoodEightByteRequests)
{
    const auto r = parseRequest(requestBytes(bm::readRequest(1, 2, 456, 1)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->unit(), 1);
    EXPECT_EQ(r->group(), 2);
    EXPECT_EQ(r->function, kRead);
    EXPECT_EQ(r->addr, 456);
    EXPECT_EQ(r->countOrValue, 1);
    Bytes badCrc = requestBytes(bm::readRequest(1, 2, 456, 1));
    // Flips one bit in the last CRC byte and leaves the rest of the request intact.
    badCrc[7] ^= 1;
    EXPECT_FALSE(parseRequest(badCrc));
    Bytes seven = requestBytes(bm::readRequest(1, 2, 456, 1));
    seven.pop_back();
    EXPECT_FALSE(parseRequest(seven));
    // The CRC appended below is correct, low byte first, so the function code alone must cause the
    // refusal.
    Bytes other = requestBytes("120401C80001");  // function 04
    const auto crc = modbusCrc(other.data(), other.size());
    other.push_back(crc & 0xFF);
    other.push_back(crc >> 8);
    EXPECT_FALSE(parseRequest(other));
}

struct FormCase {
    int type;
    Link link;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << "type" << c.type << (c.link == Link::Udp ? "_udp" : "_serial");
}

class SimFrameForms : public ::testing::TestWithParam<FormCase> {
protected:
    SimFrameForms() : station_(oneGroupOfEachType(), kClock) {}
    int unit() const
    {
        const std::vector<int> types{0, 1, 2, 3, 5, 6, 10};
        // Units count from 1: type 5 is at index 4 and therefore on unit 5, type 10 on unit 7.
        return static_cast<int>(std::find(types.begin(), types.end(), GetParam().type) - types.begin()) + 1;
    }
    Station station_;
};

TEST_P(SimFrameForms, ReadRepliesPassBattmonsCheckOfTheLink)
{
    const auto c = GetParam();
    // From a single register up to 125, the largest count that is answered with data.
    for (int count : {1, 2, 6, 125}) {
        const std::string req = bm::readRequest(unit(), 1, 600, count);
        const Exchange ex = station_.handle(requestBytes(req), c.link, 0);
        ASSERT_EQ(ex.replies.size(), 1u) << ex.note;
        const Bytes& reply = ex.replies[0].bytes;
        // On the serial link every type replies in the plain form; over UDP the form depends on
        // the type.
        if (c.link == Link::Serial) {
            EXPECT_TRUE(bm::isPlainReadReply(reply, req)) << bm::HexOfBytes(reply);
            // Slave, function, byte count and two CRC bytes make 5, plus two per register: 125
            // registers give 255 bytes.
            EXPECT_EQ(reply.size(), 5u + 2 * count);
        } else {
            const bool plain = bm::usesPlainReadOverUdp(c.type);
            EXPECT_TRUE(plain ? bm::isPlainReadReply(reply, req) : bm::isExtendedReadReply(reply, req))
                << bm::HexOfBytes(reply);
            // The extended form is four bytes longer, and its last two are the 7E E7 checked
            // below.
            EXPECT_EQ(reply.size(), (plain ? 5u : 9u) + 2 * count);
            if (!plain) {
                EXPECT_EQ(reply[reply.size() - 2], 0x7E);
                EXPECT_EQ(reply.back(), 0xE7);
            }
        }
    }
}

TEST_P(SimFrameForms, WriteEchoesPassBattmonsCheckOfTheLink)
{
    const auto c = GetParam();
    const std::string req = bm::writeRequest(unit(), 1, 1000, 0x1234);
    const Exchange ex = station_.handle(requestBytes(req), c.link, 0);
    ASSERT_EQ(ex.replies.size(), 1u) << ex.note;
    const Bytes& reply = ex.replies[0].bytes;
    if (c.link == Link::Serial || bm::usesPlainWriteOverUdp(c.type)) {
        EXPECT_TRUE(bm::isPlainWriteEcho(reply, req)) << bm::HexOfBytes(reply);
    } else {
        EXPECT_TRUE(bm::isExtendedWriteEcho(reply, req)) << bm::HexOfBytes(reply);
        // The extended echo is the whole request followed by the register address again, 1000 =
        // 0x03E8, and 7E E7.
        EXPECT_EQ(bm::HexOfBytes(reply), req + "03E87EE7");
    }
    // The value is kept: reading it back gives it.
    const std::string back = bm::readRequest(unit(), 1, 1000, 1);
    // Reads back over the serial link, whichever link carried the write: both work on the same
    // registers, and the serial reply is always plain.
    const Exchange ex2 = station_.handle(requestBytes(back), Link::Serial, 0);
    ASSERT_EQ(ex2.replies.size(), 1u);
    EXPECT_EQ(bm::replyWord(ex2.replies[0].bytes, 0), 0x1234);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, SimFrameForms,
                         ::testing::ValuesIn([] {
                             // A lambda called on the spot builds the list of 14 cases, seven
                             // types on two links.
                             std::vector<FormCase> v;
                             for (int t : {0, 1, 2, 3, 5, 6, 10})
                                 for (Link l : {Link::Udp, Link::Serial}) v.push_back({t, l});
                             return v;
                         }()));

TEST(SimStation, AnswersUnknownSlavesAndBadFramesWithSilence)
{
    Station station(oneGroupOfEachType(), kClock);
    // No unit 9 exists here. The next request names a unit that does exist but a group that does
    // not, and silence is required for both.
    EXPECT_TRUE(station.handle(requestBytes(bm::readRequest(9, 1, 456, 1)), Link::Udp, 0).replies.empty());
    EXPECT_TRUE(station.handle(requestBytes(bm::readRequest(1, 2, 456, 1)), Link::Udp, 0).replies.empty());
    Bytes bad = requestBytes(bm::readRequest(1, 1, 456, 1));
    // Byte 6 is the first CRC byte, so the frame cannot be parsed and the exchange carries no
    // request.
    bad[6] ^= 0x10;
    const Exchange ex = station.handle(bad, Link::Udp, 0);
    EXPECT_TRUE(ex.replies.empty());
    EXPECT_FALSE(ex.request);
}

TEST(SimStation, ReadsOfNoneOrMoreThan125RegistersGetAnException)
{
    Station station(oneGroupOfEachType(), kClock);
    for (int count : {0, 126}) {
        const Exchange ex = station.handle(requestBytes(bm::readRequest(1, 1, 0, count)), Link::Serial, 0);
        ASSERT_EQ(ex.replies.size(), 1u);
        const Bytes& r = ex.replies[0].bytes;
        ASSERT_EQ(r.size(), 5u);
        // An exception reply returns the function with its top bit set, 0x03 | 0x80 = 0x83,
        // followed by the exception code and the CRC, low byte first.
        EXPECT_EQ(r[1], 0x83);
        EXPECT_EQ(r[2], 0x03);
        EXPECT_EQ(bm::crc16(bm::ByteView(r.data(), 3)), r[3] | r[4] << 8);
    }
}

TEST(SimStation, ReadsPastTheLastRegisterGiveZeros)
{
    Station station(oneGroupOfEachType(), kClock);
    // Registers 0xFFFE and 0xFFFF are the first two words of the reply; words 2 and 3 lie past the
    // end of the address range and must be 0 rather than wrap to register 0.
    const Exchange ex = station.handle(requestBytes(bm::readRequest(1, 1, 0xFFFE, 4)), Link::Serial, 0);
    ASSERT_EQ(ex.replies.size(), 1u);
    EXPECT_EQ(bm::replyWord(ex.replies[0].bytes, 2), 0);
    EXPECT_EQ(bm::replyWord(ex.replies[0].bytes, 3), 0);
}

TEST(SerialFramer, FramesRequestsSplitAcrossReads)
{
    SerialFramer f;
    const Bytes req = requestBytes(bm::readRequest(1, 2, 456, 1));
    // Three bytes are not a full request, so the framer must hold them until the rest arrives 5 ms
    // later.
    EXPECT_TRUE(f.feed(Bytes(req.begin(), req.begin() + 3), 0).empty());
    const auto frames = f.feed(Bytes(req.begin() + 3, req.end()), 5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], req);
    EXPECT_EQ(f.skipped(), 0u);
}

TEST(SerialFramer, SkipsGarbageUpToTheNextGoodRequest)
{
    SerialFramer f;
    const Bytes a = requestBytes(bm::readRequest(1, 2, 456, 1));
    const Bytes b = requestBytes(bm::writeRequest(3, 4, 476));
    // The last two bytes look like the start of a read request, so the framer cannot settle on
    // them and has to find the good frame behind. The skipped count is these four plus the 0x55
    // between the frames.
    Bytes stream{0x00, 0xFF, 0x12, 0x03};
    stream.insert(stream.end(), a.begin(), a.end());
    stream.push_back(0x55);
    stream.insert(stream.end(), b.begin(), b.end());
    const auto frames = f.feed(stream, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], a);
    EXPECT_EQ(frames[1], b);
    EXPECT_EQ(f.skipped(), 5u);
}

TEST(SerialFramer, DropsAPartialFrameAfterASilence)
{
    SerialFramer f;
    const Bytes req = requestBytes(bm::readRequest(1, 2, 456, 1));
    EXPECT_TRUE(f.feed(Bytes(req.begin(), req.begin() + 5), 0).empty());
    // The pause is longer than the gap, so the five old bytes are dropped and counted as skipped,
    // and these five begin a new frame that the last three complete 1 ms later.
    EXPECT_TRUE(f.feed(Bytes(req.begin(), req.begin() + 5), kSerialGapMs + 1).empty());
    const auto frames = f.feed(Bytes(req.begin() + 5, req.end()), kSerialGapMs + 2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], req);
    EXPECT_EQ(f.skipped(), 5u);
}
