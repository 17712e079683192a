// The register backup on the exchange cycle with a fake clock: a simulated unit answers every
// block from its register memory, with the faults a line has.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>

#include "backup/BackupFiles.h"
#include "backup/DeviceBackup.h"
#include "protocol/Frames.h"
#include "support/ReplyFrames.h"

using namespace bm;

namespace {

// Runs whole register backups against a simulated unit, without a real line or real time. In Rig,
// run() moves the fake clock to the next reply or engine deadline, apply() carries out the
// engine's actions, answer() queues the unit's reply to a send, and follow() turns the backup's
// next step into an engine call. Faults are set by send index before run(); afterwards the tests
// read the sends, messages and final state. Register values are derived from their addresses, so a
// misplaced block shows.
std::uint16_t registerValue(int addr) { return static_cast<std::uint16_t>(addr * 7 + 3); }

LinkTarget Serial() { return {"COM3", 4002, 9600, 0, 1, 2}; }
LinkTarget Udp(int type = 0) { return {"127.0.0.2", 4002, 0, type, 1, 2, "127.0.0.2"}; }

// What the unit does with the n-th request it gets (from 0).
enum class Fault { None, BadCrc, Silent, Short, Exception };

// The engine and the backup, driven by a fake clock; the unit answers 5 ms after each send.
struct Rig {
    explicit Rig(LinkTarget t) : target(t), engine(deviceBackupOptions(why), t), backup(t) {}

    LinkTarget target;
    // Has to stay above engine, whose construction hands it to deviceBackupOptions. It is shared
    // so that the reason for a refused reply can be read after the run.
    std::shared_ptr<std::string> why = std::make_shared<std::string>();
    ExchangeEngine engine;
    DeviceBackup backup;
    Millis now{0};
    std::vector<std::pair<long, std::string>> sent;
    std::vector<std::string> messages;
    std::map<int, Fault> faults;  // by send index
    std::optional<int> silentFrom;  // every send from this one on goes unanswered
    std::deque<std::pair<Millis, Bytes>> replies;
    DeviceBackup::Step::Kind finished = DeviceBackup::Step::None;

    // Complete and Failed end the exchange here. After GaveUp the engine is not told to end: its
    // own timeout led there, and it has no deadline left.
    void follow(const DeviceBackup::Step& s)
    {
        if (s.kind == DeviceBackup::Step::Send)
            apply(engine.start(now, s.request, kTagBackupBlock));
        else if (s.kind != DeviceBackup::Step::None) {
            finished = s.kind;
            if (s.kind != DeviceBackup::Step::GaveUp) apply(engine.end(now, false));
        }
    }

    // Plays the outside world for each action, then passes the action to the backup, whose step
    // may start the next exchange. So apply and follow call each other. The link opens at once.
    void apply(const Actions& actions)
    {
        for (const Action& a : actions) {
            if (std::holds_alternative<act::OpenLink>(a)) {
                apply(engine.linkOpened(now));
            } else if (auto* t = std::get_if<act::Transmit>(&a)) {
                const int n = static_cast<int>(sent.size());
                sent.emplace_back(static_cast<long>(now.count()), t->request);
                answer(n, t->request);
            } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
                messages.push_back(m->notice.caption + "|" + m->notice.text);
            }
            follow(backup.handle(a));
        }
    }

    void answer(int n, const std::string& request)
    {
        const Fault f = faults.count(n) ? faults[n] : Fault::None;
        if (f == Fault::Silent || (silentFrom && n >= *silentFrom)) return;
        const Bytes req = textToBytes(request);
        const int slave = req[0];
        const int addr = req[2] * 256 + req[3];
        const int count = req[4] * 256 + req[5];
        std::vector<std::uint16_t> words;
        for (int i = 0; i < (f == Fault::Short ? 60 : count); ++i) words.push_back(registerValue(addr + i));
        Bytes reply;
        const bool plain = isSerialLink(target) || usesPlainReadOverUdp(target.EquiType);
        // An exception reply is function code 3 with its top bit set, 0x83, and one code byte. Its
        // CRC is valid, low byte first, so it gets past the CRC check.
        if (f == Fault::Exception) {
            reply = {static_cast<std::uint8_t>(slave), 0x83, 0x02};
            const std::uint16_t crc = bmtest::testCrc(reply);
            reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
            reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        } else {
            reply = plain ? bmtest::plainReadReply(slave, words) : bmtest::extendedReadReply(slave, addr, words);
        }
        if (f == Fault::BadCrc) reply = bmtest::corrupted(reply);
        replies.emplace_back(now + Millis(5), reply);
    }

    void run()
    {
        follow(backup.start());
        // The guard keeps a backup that never ends from hanging the test; otherwise the loop stops
        // once there is neither a reply nor a deadline.
        for (int guard = 0; guard < 100000; ++guard) {
            const auto d = engine.nextDeadline();
            // On a tie the reply goes before the deadline, so an answer arriving at the last
            // moment isn't counted as a timeout.
            const bool replyFirst = !replies.empty() && (!d || replies.front().first <= *d);
            if (replyFirst) {
                now = std::max(now, replies.front().first);
                // The reply is copied and removed before it is applied, since applying it can lead
                // to a send that queues another.
                const Bytes b = replies.front().second;
                replies.pop_front();
                apply(isSerialLink(target) ? engine.serialReply(now, b)
                                           : engine.datagram(now, target.PeerAddr, target.Port, b));
            } else if (d) {
                now = std::max(now, *d);
                apply(engine.timeout(now));
            } else {
                break;
            }
        }
    }

    int startOf(std::size_t i) const
    {
        const Bytes b = textToBytes(sent.at(i).second);
        return b[2] * 256 + b[3];
    }
};

// ASSERT and FAIL return from this function, not from the calling test, which goes on. As 7 is
// odd, addr * 7 + 3 gives different addresses different 16-bit values.
void expectEveryRegister(const DeviceBackup& b)
{
    const auto regs = b.registers();
    ASSERT_EQ(regs.size(), static_cast<std::size_t>(kBackupRecords));
    for (int k = 0; k < kBackupRecords; ++k)
        if (regs[k] != registerValue(k)) FAIL() << "register " << k << " holds " << regs[k];
}

}  // namespace

TEST(DeviceBackup, FirstRequestOfUnitOneGroupTwo)
{
    DeviceBackup b(Serial());
    const auto s = b.start();
    ASSERT_EQ(s.kind, DeviceBackup::Step::Send);
    // 12 is unit 1 and group 2, 03 the read function, 0000 the start register and 007D the count,
    // 125.
    EXPECT_EQ(s.request.substr(0, 12), "1203" "0000" "007D");
    EXPECT_EQ(s.request, std::string("1203") + "0000007D" + CrcText("120300000" "07D"));
}

TEST(DeviceBackup, UnitOrGroupNoRequestCarries_FailsAtOnce)
{
    // Unit and group share one byte, four bits each, so 16 has no place in it. start() fails
    // without giving a request.
    DeviceBackup b({"COM3", 4002, 9600, 0, 16, 2});
    EXPECT_EQ(b.start().kind, DeviceBackup::Step::Failed);
    EXPECT_EQ(b.error().rfind("控制单元地址和电池组号须在0到15之间", 0), 0u) << b.error();
}

struct LinkCase {
    std::string name;
    LinkTarget target;
    long firstSend;
    long gap;  // between a reply and the next send
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
class BackupOverLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(BackupOverLink, AllBlocksIn486RequestsEveryRegisterInItsPlace)
{
    Rig r(GetParam().target);
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::Complete);
    ASSERT_EQ(r.sent.size(), static_cast<std::size_t>(kBackupBlocks));
    for (std::size_t i = 0; i < r.sent.size(); ++i) ASSERT_EQ(r.startOf(i), static_cast<int>(i) * 125);
    // 486 blocks of 125 run to register 60749, 250 past the 60500 records; registers() must still
    // return just the records.
    EXPECT_EQ(r.startOf(485), 60625);
    EXPECT_EQ(r.sent[0].first, GetParam().firstSend);
    EXPECT_EQ(r.sent[1].first - r.sent[0].first, 5 + GetParam().gap);
    EXPECT_EQ(r.backup.blocksDone(), kBackupBlocks);
    EXPECT_TRUE(r.messages.empty());
    expectEveryRegister(r.backup);
}

INSTANTIATE_TEST_SUITE_P(
    links, BackupOverLink,
    ::testing::Values(LinkCase{"Serial", Serial(), 80, 50}, LinkCase{"UdpExtendedForm", Udp(0), 50, 50},
                      LinkCase{"UdpPlainFormOfTypeTen", Udp(10), 50, 50}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceBackup, OneBadCrc_SameBlockAgainThenTheNextWithAFreshCount)
{
    Rig r(Serial());
    // Send 100 asks for block 100 and 101 repeats it, so send 102 is block 101, whose own repeat
    // is 103.
    r.faults[100] = Fault::BadCrc;
    r.faults[102] = Fault::BadCrc;
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::Complete);
    ASSERT_EQ(r.sent.size(), static_cast<std::size_t>(kBackupBlocks + 2));
    EXPECT_EQ(r.sent[101].second, r.sent[100].second);
    EXPECT_EQ(r.sent[101].first - r.sent[100].first, 5 + 100);  // the retry delay
    EXPECT_EQ(r.startOf(102), 101 * 125);
    EXPECT_EQ(r.sent[103].second, r.sent[102].second);
    EXPECT_EQ(r.backup.repliesSeen(), kBackupBlocks + 2);
    EXPECT_TRUE(r.messages.empty());
    expectEveryRegister(r.backup);
}

TEST(DeviceBackup, SevenBadCrcsOnOneBlock_StopsWithTheMessage)
{
    Rig r(Serial());
    // Sends 40 to 46 are the first attempt at block 40 and its six repeats. The error text counts
    // blocks from 1, hence block 41, starting at register 40 * 125 = 5000.
    for (int i = 40; i < 47; ++i) r.faults[i] = Fault::BadCrc;
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::Failed);
    EXPECT_EQ(r.sent.size(), 47u);
    EXPECT_EQ(r.messages, std::vector<std::string>{"提示|CRC检验失败!"});
    EXPECT_EQ(r.backup.state(), DeviceBackup::State::Failed);
    EXPECT_NE(r.backup.error().find("block 41 (register 5000)"), std::string::npos) << r.backup.error();
    EXPECT_FALSE(r.engine.nextDeadline().has_value());
}

TEST(DeviceBackup, UnitFallsSilentHalfWay_OneResendThenTheTimeout)
{
    Rig r(Udp());
    // Sends 0 to 242 are answered, which makes 243 blocks done. Send 243 and its one repeat, 244,
    // get nothing, so the total is 245.
    r.silentFrom = 243;
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::GaveUp);
    ASSERT_EQ(r.sent.size(), 245u);
    EXPECT_EQ(r.sent[244].second, r.sent[243].second);
    EXPECT_EQ(r.backup.blocksDone(), 243);
    EXPECT_EQ(r.messages, std::vector<std::string>{"|连接超时,请检查连接并关闭窗口重新查看"});
    EXPECT_FALSE(r.engine.nextDeadline().has_value());
    // About 4 s of silence before the resend, 4 more before giving up.
    EXPECT_GE(r.sent[244].first - r.sent[243].first, 3000);
    EXPECT_LE(r.now.count() - r.sent[244].first, 5000);
}

struct ShortCase {
    std::string name;
    LinkTarget target;
    Fault fault;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }
class ShortReply : public ::testing::TestWithParam<ShortCase> {};

// The reply is well formed but holds 60 words, or an exception code, where 125 words are due. It
// must be treated like a bad CRC: send 8 repeats send 7, and the registers end up complete.
TEST_P(ShortReply, PassesItsCrcButIsAskedAgainAndNeverReadPastItsEnd)
{
    Rig r(GetParam().target);
    r.faults[7] = GetParam().fault;
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::Complete);
    EXPECT_EQ(r.sent.size(), static_cast<std::size_t>(kBackupBlocks + 1));
    EXPECT_EQ(r.sent[8].second, r.sent[7].second);
    expectEveryRegister(r.backup);
}

TEST_P(ShortReply, EveryTimeStopsAfterSevenAttempts)
{
    Rig r(GetParam().target);
    // Sends 3 to 9 are seven attempts at block 3. The user sees the CRC message here too; the
    // actual reason is in why.
    for (int i = 3; i < 10; ++i) r.faults[i] = GetParam().fault;
    r.run();
    EXPECT_EQ(r.finished, DeviceBackup::Step::Failed);
    EXPECT_EQ(r.sent.size(), 10u);
    EXPECT_EQ(r.messages, std::vector<std::string>{"提示|CRC检验失败!"});
    EXPECT_NE(r.why->find("fewer than 125 registers"), std::string::npos) << *r.why;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ShortReply,
    ::testing::Values(ShortCase{"SerialSixtyRegisters", Serial(), Fault::Short},
                      ShortCase{"SerialExceptionReply", Serial(), Fault::Exception},
                      ShortCase{"UdpSixtyRegisters", Udp(0), Fault::Short},
                      ShortCase{"UdpPlainSixtyRegisters", Udp(10), Fault::Short}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceBackup, StoppedHalfWay_TakesNothingMore)
{
    DeviceBackup b(Serial());
    b.start();
    b.stop();
    EXPECT_EQ(b.state(), DeviceBackup::State::Stopped);
    // A valid reply for the right unit with all 125 words; after stop() it must not count as a
    // block.
    const auto s = b.handle(act::GoodReply{kTagBackupBlock, bmtest::plainReadReply(0x12, std::vector<std::uint16_t>(125, 1))});
    EXPECT_EQ(s.kind, DeviceBackup::Step::None);
    EXPECT_EQ(b.blocksDone(), 0);
}
