#include <gtest/gtest.h>

#include "LinePacing.h"

using bsim::Bytes;
using bsim::LinePacing;

namespace {

Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

}  // namespace

TEST(LinePacing, CharacterTimeIsElevenBitsAtTheLineSpeed)
{
    EXPECT_EQ(LinePacing(9600).charNs(), 1'145'833);
    EXPECT_EQ(LinePacing(115200).charNs(), 95'486);
    EXPECT_EQ(LinePacing(9600).charsNs(15), 15 * 1'145'833);
}

// 15 bytes at 9600 baud: bursts of 8 as the FIFO fills, the last 7 as soon as the last has arrived.
TEST(LinePacing, ReplyArrivesInFifoBurstsAndEndsWhenItsLastByteIsOnTheLine)
{
    LinePacing line(9600);
    const std::int64_t c = line.charNs();
    const Bytes reply = counting(15);
    line.queue(reply, 1000);
    EXPECT_EQ(line.nextNs(), 1000 + 8 * c);
    EXPECT_TRUE(line.take(1000 + 8 * c - 1).empty());
    EXPECT_EQ(line.take(1000 + 8 * c), Bytes(reply.begin(), reply.begin() + 8));
    EXPECT_EQ(line.nextNs(), 1000 + 15 * c);
    EXPECT_EQ(line.take(1000 + 15 * c), Bytes(reply.begin() + 8, reply.end()));
    EXPECT_EQ(line.nextNs(), std::nullopt);
}

TEST(LinePacing, ReplyReadyWhileTheLineIsBusy_FollowsTheOneBefore)
{
    LinePacing line(115200);
    const std::int64_t c = line.charNs();
    line.queue(counting(5), 0);
    line.queue(Bytes{0xAA, 0xBB}, 2 * c);  // ready while the first is still going out
    EXPECT_EQ(line.take(5 * c), counting(5));
    EXPECT_EQ(line.nextNs(), 7 * c);
    line.queue(Bytes{0xCC}, 100 * c);  // the line was idle: it starts when ready
    EXPECT_EQ(line.take(1000 * c), (Bytes{0xAA, 0xBB, 0xCC}));
}

TEST(LinePacing, LateTake_HandsOverEverythingDueInLineOrder)
{
    LinePacing line(9600);
    const Bytes reply = counting(255);
    line.queue(reply, 0);
    EXPECT_EQ(line.take(line.charsNs(255)), reply);
    EXPECT_EQ(line.nextNs(), std::nullopt);
}
