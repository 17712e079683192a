/*
 * Checks how LinkEngine pairs datagrams with the request that was sent. sent() notes the unit's
 * address, arms the engine and returns the log line; received() then sorts each datagram by
 * sender, port, length and ending. A complete reply from the unit disarms the engine, while
 * fragments and datagrams from elsewhere leave it waiting. A wrong CRC does not reject a reply but
 * marks it and adds a note.
 */
#include <gtest/gtest.h>

#include "unittool/LinkEngine.h"

using namespace ut;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A complete read reply of 11 bytes: slave, function 03, byte count 2, value 12 34, CRC 74 F0,
// register address 01 DC and the ending 7E E7.
const Bytes kReadReply{0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0xDC, 0x7E, 0xE7};
// A write echo of 12 bytes: the eight-byte frame with value F0 F0, then the register address and
// the same ending.
const Bytes kTestEcho{0x11, 0x06, 0x01, 0xDC, 0xF0, 0xF0, 0x0F, 0x18, 0x01, 0xDC, 0x7E, 0xE7};

LinkEngine Armed()
{
    LinkEngine e;
    e.sent(readRequest(0x11, 0x01, 0xDC), "127.0.0.2", "t0");
    return e;
}

}  // namespace

TEST(UnittoolLink, SendGivesTheSendLogLineAndArms)
{
    LinkEngine e;
    // A new engine listens for nothing until its first send.
    EXPECT_FALSE(e.armed());
    const LogRow row = e.sent(readRequest(0x11, 0x01, 0xDC), "127.0.0.2", "2024/5/6 7:08:09");
    EXPECT_EQ(row.time, "2024/5/6 7:08:09");
    EXPECT_EQ(row.ip, "127.0.0.2");
    EXPECT_EQ(row.length, "8");
    EXPECT_EQ(row.content, "11 03 01 DC 00 01 46 9C ");
    EXPECT_TRUE(e.armed());
    EXPECT_EQ(e.expectedSender(), "127.0.0.2");
}

TEST(UnittoolLink, NineByteDatagram_IsLoggedAndKeepsTheHandlerArmed_ThenTheCompleteReplyIsRead)
{
    LinkEngine e = Armed();
    // These are the first nine bytes of kReadReply, without the ending.
    const Reception first = e.received({0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0xDC}, "127.0.0.2", 4002, "t1");
    EXPECT_EQ(first.kind, ReplyKind::Logged);
    EXPECT_EQ(first.row.length, "9");
    EXPECT_EQ(first.row.content, "11 03 02 12 34 74 F0 01 DC ");
    EXPECT_TRUE(e.armed());

    // Each datagram is judged by itself: the logged length is 11, not 20, so the earlier nine
    // bytes are not joined to it.
    const Reception second = e.received(kReadReply, "127.0.0.2", 4002, "t2");
    EXPECT_EQ(second.kind, ReplyKind::ReadValue);
    EXPECT_EQ(second.row.ip, "127.0.0.2");
    EXPECT_EQ(second.row.length, "11");
    EXPECT_EQ(second.high, 0x12);
    EXPECT_EQ(second.low, 0x34);
    EXPECT_FALSE(e.armed());
}

TEST(UnittoolLink, AfterACompleteReplyNothingMoreIsLoggedUntilTheNextSend)
{
    LinkEngine e = Armed();
    ASSERT_EQ(e.received(kReadReply, "127.0.0.2", 4002, "t").kind, ReplyKind::ReadValue);
    // The first reply disarmed the engine, so an identical repeat is dropped without a log entry.
    EXPECT_EQ(e.received(kReadReply, "127.0.0.2", 4002, "t").kind, ReplyKind::Ignored);
    e.sent(readRequest(0x11, 0x01, 0xDC), "127.0.0.2", "t");
    EXPECT_EQ(e.received(kReadReply, "127.0.0.2", 4002, "t").kind, ReplyKind::ReadValue);
}

TEST(UnittoolLink, DatagramsFromAnotherAddressAreNotLogged)
{
    LinkEngine e = Armed();
    EXPECT_EQ(e.received(kReadReply, "127.0.0.3", 4002, "t").kind, ReplyKind::Ignored);
    // Our own request looped back arrives from port 4002 of another loopback address.
    EXPECT_EQ(e.received(kReadReply, "127.0.0.1", 4002, "t").kind, ReplyKind::Ignored);
    EXPECT_TRUE(e.armed());
    // An empty sender must not count as a match on an engine that has sent nothing.
    EXPECT_EQ(LinkEngine().received(kReadReply, "", 4002, "t").kind, ReplyKind::Ignored);
}

TEST(UnittoolLink, FromTheUnitsAddressButAnotherPort_IsRecordedWithItsPortButNotUsed)
{
    LinkEngine e = Armed();
    const Reception r = e.received(kReadReply, "127.0.0.2", 4001, "t");
    EXPECT_EQ(r.kind, ReplyKind::OtherPort);
    EXPECT_EQ(r.row.ip, "127.0.0.2:4001");
    EXPECT_EQ(r.row.length, "11");
    EXPECT_EQ(r.row.content, hexBytesText(kReadReply.data(), kReadReply.size()));
    EXPECT_EQ(r.row.note, "收到来自端口 4001 的数据（控制单元的端口为 4002），未作为回复采用，已记入通讯记录。");
    // The unit's own reply may still come.
    EXPECT_TRUE(e.armed());
    EXPECT_EQ(e.received(kReadReply, "127.0.0.2", 4002, "t").kind, ReplyKind::ReadValue);
    // Once the unit's own reply has disarmed the engine, a datagram from another port is ignored
    // too, no longer recorded.
    EXPECT_EQ(e.received(kReadReply, "127.0.0.2", 4001, "t").kind, ReplyKind::Ignored);
}

TEST(UnittoolLink, TheSenderIsComparedAsAnAddress_NotAsTheTextTyped)
{
    LinkEngine e;
    e.sent(readRequest(0x11, 0x01, 0xDC), "127.0.30.01", "t");
    // The sender begins with the typed text but its last part is not 1, so a prefix comparison
    // would wrongly accept it. The next sender differs as text yet is the same address as
    // 127.0.30.01.
    EXPECT_EQ(e.received(kReadReply, "127.0.30.010", 4002, "t").kind, ReplyKind::Ignored);
    EXPECT_EQ(e.received(kReadReply, "127.0.30.1", 4002, "t").kind, ReplyKind::ReadValue);
}

TEST(UnittoolLink, TheResistanceTestEchoGivesItsValueBytes)
{
    LinkEngine e = Armed();
    // The engine was armed by a read request, so the kind comes from the reply's own bytes and not
    // from what was sent.
    const Reception r = e.received(kTestEcho, "127.0.0.2", 4002, "t");
    EXPECT_EQ(r.kind, ReplyKind::TestEcho);
    EXPECT_EQ(r.high, 0xF0);
    EXPECT_EQ(r.low, 0xF0);
    EXPECT_FALSE(e.armed());
}

TEST(UnittoolLink, TheEchoOfAnotherWriteIsCompleteButShowsNothing)
{
    LinkEngine e = Armed();
    const Reception r =
        e.received({0x11, 0x06, 0x01, 0xC8, 0x12, 0x34, 0x06, 0x2F, 0x01, 0xC8, 0x7E, 0xE7}, "127.0.0.2", 4002, "t");
    // Register 01C8 with value 12 34 is not the resistance test, so the kind carries no result to
    // show. The reply still ends the wait.
    EXPECT_EQ(r.kind, ReplyKind::Complete);
    EXPECT_EQ(r.row.length, "12");
    EXPECT_FALSE(e.armed());
}

struct CompleteCase {
    Bytes bytes;
    bool complete;
};

// Prints length and expectation in failure messages, since the bytes themselves would be hard to
// read there.
void PrintTo(const CompleteCase& c, std::ostream* os)
{
    *os << c.bytes.size() << " bytes" << (c.complete ? " complete" : " incomplete");
}

class CompleteReplyCase : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteReplyCase, IsElevenOrTwelveBytesEnding7EE7)
{
    EXPECT_EQ(isCompleteReply(GetParam().bytes), GetParam().complete);
}

// The false cases break one condition at a time: a last byte of E6, nine bytes with the right
// ending, 13 bytes with a stray 00 after the ending, 13 bytes with the right ending, and nothing
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteReplyCase,
    ::testing::Values(CompleteCase{kReadReply, true}, CompleteCase{kTestEcho, true},
                      CompleteCase{{0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0xDC, 0x7E, 0xE6}, false},
                      CompleteCase{{0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x7E, 0xE7}, false},
                      CompleteCase{{0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0x01, 0xDC, 0x7E, 0xE7, 0x00}, false},
                      CompleteCase{{0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0x02, 0x01, 0xDC, 0x7E, 0xE7}, false},
                      CompleteCase{{}, false}));

// The name becomes part of the test's name, so it may hold only letters and digits.
struct CrcCase {
    const char* name;
    Bytes bytes;
    ReplyKind kind;
    const char* note;  // nullptr: the CRC is right
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

// Inverts all bits of one byte, for example 0x74 to 0x8B. The array is taken by value, so the
// shared constants stay intact; the index must lie inside it.
Bytes flipped(Bytes b, std::size_t at)
{
    b[at] ^= 0xFF;
    return b;
}

class ReplyCrc : public ::testing::TestWithParam<CrcCase> {};

TEST_P(ReplyCrc, AWrongCrcIsShownAllTheSame_MarkedAndNoted)
{
    LinkEngine e = Armed();
    const Reception r = e.received(GetParam().bytes, "127.0.0.2", 4002, "t");
    EXPECT_EQ(r.kind, GetParam().kind);
    EXPECT_EQ(r.crcOk, GetParam().note == nullptr);
    EXPECT_EQ(r.row.note, GetParam().note ? GetParam().note : "");
    EXPECT_EQ(r.row.content, hexBytesText(GetParam().bytes.data(), GetParam().bytes.size()));
    // A reply with a wrong CRC still counts as the unit's answer and ends the wait.
    EXPECT_FALSE(e.armed());
}

// Its first eight bytes are the request that writes 12 34 to register 01C8, sent back unchanged.
const Bytes kModifyEcho{0x11, 0x06, 0x01, 0xC8, 0x12, 0x34, 0x06, 0x2F, 0x01, 0xC8, 0x7E, 0xE7};

// In the read reply, indexes 5 and 6 hit the CRC itself, while index 4 spoils the value so that an
// intact CRC no longer fits. In the echoes the CRC sits at 6 and 7. The note depends on the kind,
// because each one leaves something different unconfirmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyCrc,
    ::testing::Values(
        CrcCase{"GoodRead", kReadReply, ReplyKind::ReadValue, nullptr},
        CrcCase{"GoodEcho", kTestEcho, ReplyKind::TestEcho, nullptr},
        CrcCase{"GoodModifyEcho", kModifyEcho, ReplyKind::Complete, nullptr},
        CrcCase{"ReadCrcLow", flipped(kReadReply, 5), ReplyKind::ReadValue,
                "CRC校验失败：所示数值未经校验（标※），不可当作控制单元的寄存器值。"},
        CrcCase{"ReadCrcHigh", flipped(kReadReply, 6), ReplyKind::ReadValue,
                "CRC校验失败：所示数值未经校验（标※），不可当作控制单元的寄存器值。"},
        CrcCase{"ReadValueByte", flipped(kReadReply, 4), ReplyKind::ReadValue,
                "CRC校验失败：所示数值未经校验（标※），不可当作控制单元的寄存器值。"},
        CrcCase{"EchoCrc", flipped(kTestEcho, 6), ReplyKind::TestEcho,
                "CRC校验失败：所示回复未经校验（标※），内阻测试是否已开始无法确认。"},
        CrcCase{"ModifyEchoCrc", flipped(kModifyEcho, 7), ReplyKind::Complete,
                "CRC校验失败：回复未经校验，修改是否成功无法确认。"}),
    [](const ::testing::TestParamInfo<CrcCase>& i) { return std::string(i.param.name); });

TEST(UnittoolLink, AReadReplyWithAWrongCrcStillGivesItsValueBytes)
{
    LinkEngine e = Armed();
    // Only the CRC is spoilt here, so the value bytes must come through as sent.
    const Reception r = e.received(flipped(kReadReply, 5), "127.0.0.2", 4002, "t");
    EXPECT_EQ(r.kind, ReplyKind::ReadValue);
    EXPECT_EQ(r.high, 0x12);
    EXPECT_EQ(r.low, 0x34);
    EXPECT_FALSE(r.crcOk);
}
