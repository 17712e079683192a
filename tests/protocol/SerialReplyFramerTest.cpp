/*
 * Tests how the framer decides where a serial reply ends, with no port and no real time. A request
 * passed to sent sets the expected length; received bytes then end as a reply when a whole answer
 * is there, when the line has been silent long enough, or when a chunk reaches its size limit.
 * Bytes that trail a whole reply come out marked as skipped. The Line helper drives the framer on
 * a fake clock and sorts its outputs into replies and skipped, so silences can be checked to the
 * microsecond.
 */
#include <gtest/gtest.h>

#include "protocol/SerialReplyFramer.h"
#include "support/ReplyFrames.h"

using namespace bm;
using bmtest::corrupted;
using bmtest::plainReadReply;
using Micros = SerialReplyFramer::Micros;

namespace {

constexpr int kSlave = 0x11;  // unit 1, group 1

Bytes Read(int count) { return textToBytes(readRequest(1, 1, 0x15DE, count)); }
Bytes write() { return textToBytes(writeRequest(1, 1, 0x01DC)); }

// Fifteen bytes in all: unit, function and byte count (0x0A), ten data bytes, two CRC bytes.
Bytes fiveWords() { return plainReadReply(kSlave, {1, 2, 3, 4, 5}); }

// Appends the CRC low byte first, the order Modbus RTU uses on the wire.
Bytes withCrc(Bytes b)
{
    const std::uint16_t crc = bmtest::testCrc(b);
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Converts to whole microseconds and cuts off any fraction: ms(1.146) stands for 1146.
Micros ms(double ms) { return Micros(static_cast<std::int64_t>(ms * 1000)); }

// The framer on a fake clock: bytes fed one at a time or in reads, the deadline followed.
struct Line {
    SerialReplyFramer framer;
    Micros now{1'000'000};
    std::vector<Bytes> replies;
    std::vector<Bytes> skipped;

    explicit Line(int baud = 9600) { framer.setBaud(baud); }
    // Sending, reading and timing out can all yield outputs, so the three pass through here. Order
    // is kept within each list, but not between the two.
    void take(const SerialReplyFramer::Outputs& outs)
    {
        for (const auto& o : outs) (o.skipped ? skipped : replies).push_back(o.bytes);
    }
    void send(const Bytes& request) { take(framer.sent(request)); }
    void read(const Bytes& bytes) { take(framer.received(now, bytes)); }
    // Bytes one by one, `gap` apart; the deadline is served meanwhile.
    void trickle(const Bytes& bytes, Micros gap)
    {
        for (std::uint8_t b : bytes) {
            advance(gap);
            read(Bytes{b});
        }
    }
    // Moves the clock forward and stops at every deadline on the way, so a timeout sees the time
    // it was due and not the end of the step. The deadline is asked for again after each timeout
    // because that call may clear or move it. One that falls exactly on the end of the step is
    // still served, which the one-microsecond checks below rely on.
    void advance(Micros d)
    {
        const Micros until = now + d;
        while (auto due = framer.deadline()) {
            if (*due > until) break;
            now = *due;
            take(framer.timeout(now));
        }
        now = until;
    }
};

}  // namespace

struct LengthCase {
    const char* name;
    Bytes request;
    std::optional<std::size_t> length;
};

TEST(SerialReplyFramer, ExpectedLengthComesFromTheRequest)
{
    // A read of n words is answered by 5 + 2n bytes, so 5 words give 15 and 125 give 255. A write
    // is echoed, 8 bytes. Counts outside 1 to 125 are not valid Modbus reads, so no length is
    // expected for them.
    const std::vector<LengthCase> cases = {
        {"read 1", Read(1), 7},
        {"read 5", Read(5), 15},
        {"read 125", Read(125), 255},
        {"write echo", write(), 8},
        {"read 0 (an exception comes)", Read(0), std::nullopt},
        {"read 126 (an exception comes)", Read(126), std::nullopt},
        {"not a request", Bytes{0xAA}, std::nullopt},
        {"another function", withCrc(Bytes{0x11, 0x10, 0x01, 0xDC, 0x00, 0x01}), std::nullopt},
    };
    for (const auto& c : cases) {
        SerialReplyFramer f;
        f.sent(c.request);
        EXPECT_EQ(f.expectedLength(), c.length) << c.name;
    }
}

TEST(SerialReplyFramer, RtuSilenceIsThreeAndAHalfCharactersOfElevenBits_AtLeastTwoMilliseconds)
{
    // At 9600 baud 38.5 bits take 4010.4 microseconds, rounded up to 4011. At 38400 they take only
    // about 1003, so the floor of 2000 applies.
    const std::vector<std::pair<int, Micros>> cases = {
        {1200, Micros(32'084)}, {4800, Micros(8'021)}, {9600, Micros(4'011)},
        {19200, Micros(2'006)}, {38400, Micros(2'000)}, {115200, Micros(2'000)},
        {0, Micros(100'000)},  // speed unknown: the longest gap
    };
    for (const auto& [baud, silence] : cases) {
        SerialReplyFramer f;
        f.setBaud(baud);
        EXPECT_EQ(f.rtuSilence(), silence) << baud;
    }
}

// A read reply trickling in a byte per character time ends with its last byte, not after a silence.
TEST(SerialReplyFramer, WholeReplyEndsWithItsLastByte)
{
    // The exception is 5 bytes although the request expects 15, so it must be recognised as whole
    // by its own form. The 1.146 ms gap is one 11-bit character at 9600 baud.
    for (const auto& [name, request, reply] :
         std::vector<std::tuple<const char*, Bytes, Bytes>>{{"read", Read(5), fiveWords()},
                                                            {"write echo", write(), write()},
                                                            {"exception", Read(5), withCrc(Bytes{0x11, 0x83, 0x02})},
                                                            {"longest read", Read(125), plainReadReply(kSlave, std::vector<std::uint16_t>(125, 0x0103))}}) {
        Line line;
        line.send(request);
        const Micros start = line.now;
        line.trickle(Bytes(reply.begin(), reply.end() - 1), ms(1.146));
        EXPECT_TRUE(line.replies.empty()) << name;
        line.trickle(Bytes{reply.back()}, ms(1.146));
        ASSERT_EQ(line.replies.size(), 1u) << name;
        EXPECT_EQ(line.replies[0], reply) << name;
        // The clock stands at exactly one gap per byte, 15 gaps for the five-word read, so no
        // silence was waited out.
        EXPECT_EQ(line.now - start, ms(1.146) * static_cast<int>(reply.size())) << name << ": no waiting after it";
    }
}

TEST(SerialReplyFramer, ReplyBehindLineNoise_EndsWithItsLastByteAndKeepsTheNoiseForTheCheck)
{
    Line line;
    line.send(Read(5));
    // 0x11 0x03 looks like the start of a read reply with a byte count of 0xFF; the framer must
    // not settle on it and miss the real reply behind it.
    const Bytes noise{0x00, 0x11, 0x03, 0xFF};  // even a look-alike head
    line.read(noise);
    // Longer than the 4.011 ms RTU silence at 9600 baud, yet the noise is not cut off: with a
    // known length the 100 ms gap counts instead.
    line.advance(ms(5));
    line.read(fiveWords());
    ASSERT_EQ(line.replies.size(), 1u);
    EXPECT_EQ(line.replies[0], cat(noise, fiveWords()));
}

// Cut short, damaged, or of another length: the bytes end after 100 ms without another byte.
TEST(SerialReplyFramer, ReplyThatIsNotWhole_EndsAfterAHundredMillisecondsOfSilence)
{
    const Bytes whole = fiveWords();
    // The CRC is computed afresh for this one, so the byte count is the only thing wrong: it says
    // 8 while ten data bytes follow.
    Bytes wrongCount = whole;
    wrongCount[2] = 8;  // says 4 words
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"cut short", Bytes(whole.begin(), whole.begin() + 9)},
             {"bad CRC", corrupted(fiveWords())},
             {"wrong byte count", withCrc(Bytes(wrongCount.begin(), wrongCount.end() - 2))},
             {"another unit's reply", plainReadReply(0x12, {1, 2, 3, 4, 5})}}) {
        Line line;
        line.send(Read(5));
        line.read(bytes);
        // One microsecond short of the limit; the next step lands exactly on it.
        line.advance(ms(99.999));
        EXPECT_TRUE(line.replies.empty()) << name;
        line.advance(ms(0.001));
        ASSERT_EQ(line.replies.size(), 1u) << name;
        EXPECT_EQ(line.replies[0], bytes) << name;
    }
}

TEST(SerialReplyFramer, PauseShorterThanAHundredMilliseconds_DoesNotSplitAReply)
{
    Line line;
    line.send(Read(5));
    const Bytes reply = fiveWords();
    line.read(Bytes(reply.begin(), reply.begin() + 6));
    line.advance(ms(99));
    line.read(Bytes(reply.begin() + 6, reply.end()));
    ASSERT_EQ(line.replies.size(), 1u);
    EXPECT_EQ(line.replies[0], reply);
}

TEST(SerialReplyFramer, BytesOfUnknownLength_EndAfterTheRtuSilence)
{
    // Three ways to have no expected length: nothing sent, bytes that are no request, and a read
    // whose only answer is an exception.
    for (const auto& [baud, request] : std::vector<std::pair<int, Bytes>>{{9600, Bytes{}},
                                                                         {9600, Bytes{0xAA, 0xBB}},
                                                                         {115200, Read(0)}}) {
        Line line(baud);
        if (!request.empty()) line.send(request);
        // The 1 ms gap stays below both silences, 4.011 ms at 9600 baud and 2 ms at 115200, so the
        // bytes hold together.
        line.trickle(Bytes{0x12, 0x03, 0x02, 0x00}, ms(1));  // a character apart: one reply
        const Micros silence = line.framer.rtuSilence();
        line.advance(silence - Micros(1));
        EXPECT_TRUE(line.replies.empty()) << baud;
        line.advance(Micros(1));
        ASSERT_EQ(line.replies.size(), 1u) << baud;
        EXPECT_EQ(line.replies[0], (Bytes{0x12, 0x03, 0x02, 0x00}));
    }
}

// What follows a whole reply with no 100 ms gap would have come with it in one read: it is
// skipped, never handed on as a reply to the next request.
TEST(SerialReplyFramer, TailOfAWholeReply_IsSkippedAtTheNextSendOrAfterTheSilence)
{
    Line line;
    line.send(Read(5));
    line.read(cat(fiveWords(), Bytes{0xEE}));  // the tail in the same read
    line.advance(ms(60));
    // Comes 60 ms after the stray byte, so the line has not been silent for 100 ms. Even a
    // complete, valid reply joins the tail here.
    line.read(fiveWords());  // a duplicate
    ASSERT_EQ(line.replies.size(), 1u);
    // Sending flushes the tail as one skipped chunk of 16 bytes, the stray byte and the duplicate.
    line.send(Read(5));
    EXPECT_EQ(line.skipped, std::vector<Bytes>{cat(Bytes{0xEE}, fiveWords())});
    EXPECT_EQ(line.replies.size(), 1u);

    Line quiet;
    quiet.send(Read(5));
    quiet.read(fiveWords());
    quiet.advance(ms(50));
    quiet.read(Bytes{0xEE, 0xEF});
    // The silence counts from the last byte received, not from the end of the reply: 149 ms after
    // the reply the tail is still held.
    quiet.advance(ms(99));
    EXPECT_TRUE(quiet.skipped.empty());
    quiet.advance(ms(1));
    EXPECT_EQ(quiet.skipped, std::vector<Bytes>{Bytes({0xEE, 0xEF})});
    EXPECT_EQ(quiet.replies.size(), 1u);
}

TEST(SerialReplyFramer, BytesAfterAHundredMillisecondsOfSilence_AreAReplyAgain)
{
    Line line;
    line.send(Read(5));
    line.read(fiveWords());
    // Past the 100 ms gap the framer no longer skips. As nothing trailed the first reply, no empty
    // skipped chunk appears either.
    line.advance(ms(150));
    line.read(fiveWords());  // a late duplicate: handed on, the cycle checks it as it always did
    ASSERT_EQ(line.replies.size(), 2u);
    EXPECT_TRUE(line.skipped.empty());
}

TEST(SerialReplyFramer, SendDropsAnUnfinishedReply_AndResetDropsEverything)
{
    Line line;
    line.send(Read(5));
    line.read(Bytes{0x11, 0x03, 0x0A});
    // The three bytes of the unfinished reply vanish: they are reported neither as a reply nor as
    // skipped, even after a long silence.
    line.send(Read(5));
    line.advance(ms(200));
    EXPECT_TRUE(line.replies.empty());
    EXPECT_TRUE(line.skipped.empty());

    line.read(cat(fiveWords(), Bytes{0xEE}));
    // Without the reset the pending 0xEE would come out as skipped after 100 ms. The expected
    // length goes too, so a new request is needed to set it.
    line.framer.reset();
    EXPECT_EQ(line.framer.deadline(), std::nullopt);
    EXPECT_EQ(line.framer.expectedLength(), std::nullopt);
    line.advance(ms(200));
    EXPECT_TRUE(line.skipped.empty());
}

TEST(SerialReplyFramer, LineThatNeverFallsSilent_YieldsBoundedChunks)
{
    // Runs once with no whole reply, where the noise comes out as replies, and once behind a whole
    // reply, where it is skipped.
    for (bool afterWholeReply : {false, true}) {
        Line line;
        line.send(Read(5));
        if (afterWholeReply) line.read(fiveWords());
        const Bytes noise(300, 0x55);
        for (int i = 0; i < 20; ++i) {
            // A gap of 1 ms is shorter than any silence the framer waits for, so only the size
            // limit can end a chunk. Twenty reads bring 6000 bytes.
            line.advance(ms(1));
            line.read(noise);
        }
        const auto& chunks = afterWholeReply ? line.skipped : line.replies;
        ASSERT_GE(chunks.size(), 10u);
        // A skipped chunk may pass the limit by up to one read, 300 bytes here, while a reply
        // chunk may not pass it at all.
        for (const auto& c : chunks)
            EXPECT_LE(c.size(), afterWholeReply ? SerialReplyFramer::kMaxChunk + noise.size() : SerialReplyFramer::kMaxChunk);
    }
}
