// Each injected fault, as the station applies it to a reply.
#include <gtest/gtest.h>

#include "SimTestUtil.h"
#include "Station.h"
#include "protocol/Frames.h"

using namespace bsim;
using bsimtest::kClock;

namespace {

// Builds a station with two groups at unit 1. Only group 1.1 carries the fault, so 1.2 can serve
// as the healthy neighbour. The fault text goes into the scenario unchanged, so it may be a list
// such as "short, badcrc:1@1000-".
Station stationWith(const std::string& faults, int type = 0, double timeScale = 1.0)
{
    Scenario s = parseScenario("[group 1.1]\ntype = " + std::to_string(type) + "\nfault = " + faults + "\n[group 1.2]\n");
    s.timeScale = timeScale;
    return Station(s, kClock);
}

// Reads one register, 456, of the given group. The time is the request's in real ms, which the
// station scales before it judges a fault's window.
Exchange Read(Station& st, int group, std::int64_t ms, Link link = Link::Udp)
{
    return st.handle(bm::textToBytes(bm::readRequest(1, group, 456, 1)), link, ms);
}

// The request is rebuilt for group 1, so this can judge only replies of group 1.1.
bool Good(const Bytes& reply) { return bm::isExtendedReadReply(reply, bm::readRequest(1, 1, 456, 1)); }

}  // namespace

TEST(Faults, SilentGroupNeverAnswersWhileItsNeighbourDoes)
{
    Station st = stationWith("silent");
    EXPECT_TRUE(Read(st, 1, 0).replies.empty());
    EXPECT_EQ(Read(st, 1, 0).note, "silent");
    EXPECT_EQ(Read(st, 2, 0).replies.size(), 1u);
}

TEST(Faults, SilentToReadsStillEchoesWrites)
{
    Station st = stationWith("silent:reads");
    EXPECT_TRUE(Read(st, 1, 0).replies.empty());
    const std::string start = bm::writeRequest(1, 1, 478);
    EXPECT_EQ(st.handle(bm::textToBytes(start), Link::Udp, 0).replies.size(), 1u);
    // Reads are the one narrowing accepted here; another word must raise an error instead of
    // yielding a station without the fault.
    EXPECT_THROW(stationWith("silent:writes"), ScenarioError);
}

TEST(Faults, BadCrcSpoilsEveryNthReplyOnly)
{
    Station st = stationWith("badcrc:3");
    std::vector<bool> good;
    // The loop index doubles as the request time, but the fault counts replies: with n = 3, the
    // third and sixth of the seven are spoilt.
    for (int i = 0; i < 7; ++i) good.push_back(Good(Read(st, 1, i).replies.at(0).bytes));
    EXPECT_EQ(good, (std::vector<bool>{true, true, false, true, true, false, true}));
}

TEST(Faults, BadCrcOnEveryReplyOfAWriteEcho)
{
    Station st = stationWith("badcrc:1", 1);
    const std::string req = bm::writeRequest(1, 1, 476);
    const Exchange ex = st.handle(bm::textToBytes(req), Link::Udp, 0);
    ASSERT_EQ(ex.replies.size(), 1u);
    EXPECT_FALSE(bm::isPlainWriteEcho(ex.replies[0].bytes, req));
    // A spoilt echo keeps its full 8 bytes, which tells this fault from a shortened reply.
    EXPECT_EQ(ex.replies[0].bytes.size(), 8u);
}

TEST(Faults, WrongPortMarksUdpRepliesOnly)
{
    Station st = stationWith("wrongport");
    EXPECT_TRUE(Read(st, 1, 0).replies.at(0).otherPort);
    EXPECT_FALSE(Read(st, 1, 0, Link::Serial).replies.at(0).otherPort);
    EXPECT_FALSE(Read(st, 2, 0).replies.at(0).otherPort);
}

TEST(Faults, DelayHoldsTheReplyBack)
{
    Station st = stationWith("delay:250");
    const Exchange ex = Read(st, 1, 0);
    ASSERT_EQ(ex.replies.size(), 1u);
    EXPECT_EQ(ex.replies[0].delayMs, 250);
    EXPECT_TRUE(Good(ex.replies[0].bytes));
}

TEST(Faults, DuplicateSendsTheSameReplyTwiceAndApartOnTheSerialLine)
{
    Station st = stationWith("duplicate");
    const Exchange udp = Read(st, 1, 0);
    ASSERT_EQ(udp.replies.size(), 2u);
    EXPECT_EQ(udp.replies[0].bytes, udp.replies[1].bytes);
    EXPECT_EQ(udp.replies[1].delayMs, 0);
    const Exchange serial = Read(st, 1, 0, Link::Serial);
    ASSERT_EQ(serial.replies.size(), 2u);
    EXPECT_EQ(serial.replies[1].delayMs, kSerialDuplicateGapMs);
}

TEST(Faults, ShortCutsTheLastBytes)
{
    // The badcrc window opens only at 1000 s, so at time 0 the cut alone makes the reply bad.
    // Without a number, short drops 3 of the 11 bytes.
    Station st = stationWith("short, badcrc:1@1000-");
    const Exchange ex = Read(st, 1, 0);
    ASSERT_EQ(ex.replies.size(), 1u);
    EXPECT_EQ(ex.replies[0].bytes.size(), 11u - 3u);
    EXPECT_FALSE(Good(ex.replies[0].bytes));
    Station st2 = stationWith("short:10");
    EXPECT_EQ(Read(st2, 1, 0).replies.at(0).bytes.size(), 1u);
}

TEST(Faults, WindowsLimitAFaultToItsSimulatedSeconds)
{
    // At scale 2, simulated 10 to 20 s are real 5000 to 10000 ms. The start belongs to the window
    // and the end does not: 9999 ms is 19.998 s and still silent, 10000 ms is answered.
    Station st = stationWith("silent@10-20", 0, 2.0);  // real ms run twice as fast
    EXPECT_EQ(Read(st, 1, 4999).replies.size(), 1u);
    EXPECT_TRUE(Read(st, 1, 5000).replies.empty());
    EXPECT_TRUE(Read(st, 1, 9999).replies.empty());
    EXPECT_EQ(Read(st, 1, 10000).replies.size(), 1u);
}
