/*
 * Drives the exchange engine through a harness with a simulated clock, so timings are checked to
 * the millisecond without real waiting. Engine calls return actions; the harness applies them,
 * records sends, message boxes and time-stamped action lines, and lets a test inject replies,
 * failed opens or failed writes. A typical test starts a request, advances the clock to a chosen
 * moment, delivers a reply or leaves silence, then checks what was recorded. Parameterised tables
 * hold the rules that differ by window kind, link or equipment type. Smaller tests cover address
 * parsing and the reply check of the capacity test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineHarness.h"
#include "protocol/ExchangeEngine.h"
#include "platform/Gbk.h"
#include "platform/OperationLogs.h"
#include "protocol/Frames.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::EngineHarness;

namespace {

// Fields are positional: address text, port 4002, serial speed 9600, equipment type, then 1 and 2,
// the same pair the request constants are built with. Both helpers fill in port and speed, because
// the address text alone decides which kind of link it is.
LinkTarget Udp(int type = 0) { return {"127.0.0.2", 4002, 9600, type, 1, 2}; }
LinkTarget Serial(int type = 0) { return {"COM3", 4002, 9600, type, 1, 2}; }
const std::string kHead = readRequest(1, 2, 600, 2);
// Starts at 2672, the first word in the reply to kHead, and asks for 125 words, so a reply to it
// must carry 125 words to pass.
const std::string kNext = readRequest(1, 2, 2672, 125);

// The same two words in both link forms. Only the extended form carries the register address 600;
// the plain one has nothing that ties it to a particular register.
Bytes goodHead(bool serial) { return serial ? bmtest::plainReadReply(0x12, {2672, 2}) : bmtest::extendedReadReply(0x12, 600, {2672, 2}); }

// Gives the times of send attempts, not of successful sends: the harness records a send even while
// sendFails is set, and several tests below count on that.
std::vector<long> sendTimes(const EngineHarness& h)
{
    std::vector<long> t;
    for (const auto& s : h.sent) t.push_back(s.atMs);
    return t;
}

// Runs until nothing is due any more (or the clock passes limitMs), answering every send with `reply`.
void answerEverySend(EngineHarness& h, const Bytes& reply, bool serial, long limitMs = 120000)
{
    std::size_t answered = 0;
    // One step may only open a port or let a tick pass, so a reply is given only when the number
    // of sends has grown. Each send thus gets one answer, and a resend caused by that answer is
    // picked up on a later step.
    while (h.now.count() < limitMs && h.step()) {
        if (h.sent.size() > answered) {
            answered = h.sent.size();
            // The reply arrives at the same clock time as the send, so the gaps between sends
            // measured by callers are purely the engine's own waits.
            serial ? h.serial(reply) : h.datagram(reply);
        }
    }
}

}  // namespace

struct LinkCase {
    std::string addr;
    bool serial;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << '"' << c.addr << '"'; }
class SerialLinkTest : public ::testing::TestWithParam<LinkCase> {};
TEST_P(SerialLinkTest, FirstThreeCharactersUpperCasedDecide)
{
    EXPECT_EQ(isSerialLink(GetParam().addr), GetParam().serial);
}
// The bare prefix "COM" is enough, two characters are too few, and a leading space is not trimmed,
// so " COM3" does not count as serial.
INSTANTIATE_TEST_SUITE_P(Cases, SerialLinkTest,
                         ::testing::Values(LinkCase{"COM3", true}, LinkCase{"com3", true}, LinkCase{"cOm12", true},
                                           LinkCase{"COM", true}, LinkCase{"CO", false}, LinkCase{" COM3", false},
                                           LinkCase{"127.0.0.2", false}, LinkCase{"", false}));

TEST(ExchangeEngine, GoodReply_IsHandedOverOnceAndNothingMoreIsSent)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.start(kHead, "LogStartAddr");
    // The send falls due 50 ms after the start, so 49 and 50 pin the delay from both sides.
    h.advanceTo(49);
    EXPECT_TRUE(h.sent.empty());
    h.advanceTo(50);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].request, kHead);
    h.advanceTo(60);
    h.datagram(goodHead(false));
    // Recorded actions read as time, action name and details, so this one line checks the moment,
    // the number of good replies and the tag together.
    EXPECT_EQ(h.actionsNamed("GoodReply"), std::vector<std::string>{"60 GoodReply LogStartAddr"});
    // A good reply leaves it to the caller to start the next request or end the conversation.
    // After end, a full minute passes without a resend or a time-out box.
    h.apply(h.engine.end(h.now));
    h.advanceTo(60000);
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(h.messages.empty());
}

TEST(ExchangeEngine, BadCrcOnEveryReply_GivesExactlySevenSendsThenTheFailureBox)
{
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), serial ? Serial() : Udp());
        h.start(kHead, "LogStartAddr");
        answerEverySend(h, bmtest::corrupted(goodHead(serial)), serial);
        // One first send and six retries; the seventh bad reply ends the request instead of
        // causing an eighth send.
        ASSERT_EQ(h.sent.size(), 7u);
        for (const auto& s : h.sent) EXPECT_EQ(s.request, kHead);
        const long first = serial ? 80 : 50;  // serial writes 30 ms after the port is found open
        // The reply costs no time, so the gap is the retry wait alone: 100 ms over UDP, and 100 +
        // 30 = 130 ms over serial, where the pause before the write is kept although the port is
        // already open.
        for (std::size_t i = 1; i < h.sent.size(); ++i) EXPECT_EQ(h.sent[i].atMs - h.sent[i - 1].atMs, serial ? 130 : 100);
        EXPECT_EQ(h.sent[0].atMs, first);
        EXPECT_EQ(h.messages, std::vector<std::string>{"提示|读取7次失败!"});
        EXPECT_EQ(h.engine.phase(), ExchangePhase::Failed);
        EXPECT_EQ(h.actionsNamed("Retrying").size(), 6u);
        EXPECT_FALSE(h.engine.nextDeadline().has_value());  // no time-out message follows
    }
}

TEST(ExchangeEngine, SixBadRepliesThenAGoodOne_TheConversationGoesOn)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.start(kHead, "LogStartAddr");
    int replies = 0;
    std::size_t answered = 0;
    while (h.step() && replies < 7) {
        if (h.sent.size() > answered) {
            answered = h.sent.size();
            // Replies one to six are corrupted and the seventh is good, which is the last chance
            // before the request would fail.
            h.datagram(++replies < 7 ? bmtest::corrupted(goodHead(false)) : goodHead(false));
        }
    }
    EXPECT_EQ(h.sent.size(), 7u);
    EXPECT_EQ(h.actionsNamed("GoodReply").size(), 1u);
    // The count stands at 7 after six bad replies and one good one, so it is not the number of bad
    // replies.
    EXPECT_EQ(h.engine.state().RetryCount, 7);
    EXPECT_TRUE(h.messages.empty());
}

TEST(ExchangeEngine, SilentStation_GetsOneResendAfterFourTicksThenTheTimeoutMessageOnce)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(7999);
    // Ticks come once a second. The fourth, at 4000, prepares the resend, which goes out after the
    // usual 50 ms at 4050; the eighth, at 8000, gives up.
    EXPECT_EQ(sendTimes(h), (std::vector<long>{50, 4050}));
    EXPECT_TRUE(h.messages.empty());
    h.advanceTo(8000);
    EXPECT_EQ(h.messages, std::vector<std::string>{"|连接超时,请检查连接并关闭窗口重新查看"});
    // A long further wait shows that giving up is final: neither a third send nor a second box
    // appears.
    h.advanceTo(120000);
    EXPECT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.engine.phase(), ExchangePhase::GaveUp);
}

TEST(ExchangeEngine, ReplyFromTheRightAddressButAnotherPort_IsIgnoredAndResentAfterFourTicks)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(60);
    // Right address with the wrong port, then the right port with the wrong address. Both parts
    // must match, or the datagram neither counts as an arrival nor stops the silence watch.
    h.datagram(goodHead(false), "127.0.0.2", 4003);
    h.datagram(goodHead(false), "127.0.0.1", 4002);  // our own request looping back on loopback
    EXPECT_TRUE(h.actionsNamed("ReplyArrived").empty());
    EXPECT_FALSE(h.engine.state().Replied);
    h.advanceTo(4100);
    EXPECT_EQ(sendTimes(h), (std::vector<long>{50, 4050}));
    // Sent from the harness's default address and port, this answers the resend and shows that the
    // ignored datagrams did no lasting harm.
    h.datagram(goodHead(false));
    EXPECT_EQ(h.actionsNamed("GoodReply").size(), 1u);
}

namespace {

// The communication log written under `root` so far.
std::string CommLog(const bmtest::TempRoot& root)
{
    std::string log;
    // The folder may not exist when nothing has been logged, and directory_iterator would throw on
    // a missing path.
    if (std::filesystem::exists(root / "Log"))
        for (const auto& f : std::filesystem::directory_iterator(root / "Log")) log += bmtest::readFileBytes(f.path());
    return log;
}

// Two reads of one record each, as a log walk sends them, and their replies in the form the
// link and the equipment type take.
const std::string kRec1 = readRequest(1, 2, 700, 10);
const std::string kRec2 = readRequest(1, 2, 710, 10);
// In the plain form the address is left out, so two replies of the same length differ only in
// their fill word. Callers must pass different fills to tell them apart.
Bytes recordReply(const LinkTarget& t, int addr, std::uint16_t fill)
{
    const std::vector<std::uint16_t> words(10, fill);
    const bool plain = isSerialLink(t) || usesPlainReadOverUdp(t.EquiType);
    return plain ? bmtest::plainReadReply(0x12, words) : bmtest::extendedReadReply(0x12, addr, words);
}

}  // namespace

struct DuplicateCase {
    std::string name;
    int type;
    bool serial;
};
void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }
class DuplicatedReply : public ::testing::TestWithParam<DuplicateCase> {};

// A station that answers twice: the copy arrives while the next request waits to be sent. It
// answers nothing (a plain frame carries no register address, so the next request's check could
// not tell it from its own answer) and is dropped with a line in the communication log.
TEST_P(DuplicatedReply, CopyBeforeTheNextSend_AnswersNothingAndIsLogged)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    setCommLogEnabled(true);
    const LinkTarget t = c.serial ? Serial(c.type) : Udp(c.type);
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::EventOrder), t);
    std::vector<std::string> taken;
    h.onGood = [&](const act::GoodReply& g) {
        taken.push_back(g.tag + " " + HexOfBytes(g.reply));
        // The next request is started from inside the good-reply handler, so when the copy arrives
        // 1 ms later the engine already holds Rec2 but has not sent it.
        if (g.tag == "Rec1") h.apply(h.engine.start(h.now, kRec2, "Rec2"));
    };
    const Bytes first = recordReply(t, 700, 0x1111);
    const Bytes second = recordReply(t, 710, 0x2222);
    h.start(kRec1, "Rec1");
    h.advanceTo(100);
    ASSERT_EQ(h.sent.size(), 1u);
    c.serial ? h.serial(first) : h.datagram(first);
    h.advanceTo(101);
    // Rec2 was armed at 100 and waits for its delay, so 101 falls before its send. Were the copy
    // accepted here, Rec1's data would be filed under Rec2.
    c.serial ? h.serial(first) : h.datagram(first);  // the copy
    h.advanceTo(300);
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].request, kRec2);
    c.serial ? h.serial(second) : h.datagram(second);
    setCommLogEnabled(false);
    // Tag and bytes are compared together: taking the copy would show up as Rec2 paired with the
    // 0x1111 reply.
    EXPECT_EQ(taken, (std::vector<std::string>{"Rec1 " + HexOfBytes(first), "Rec2 " + HexOfBytes(second)}));
    EXPECT_TRUE(h.actionsNamed("Retrying").empty());
    // The copy is dropped before it counts as an arrival, so it uses up no retry and does not calm
    // the silence watch.
    EXPECT_EQ(h.actionsNamed("ReplyArrived").size(), 2u);
    EXPECT_NE(CommLog(root).find(" Dropped:" + HexOfBytes(first) + "\r\n"), std::string::npos) << CommLog(root);
}
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(links, DuplicatedReply,
                         ::testing::Values(DuplicateCase{"Type0Udp", 0, false}, DuplicateCase{"Type1Udp", 1, false},
                                           DuplicateCase{"Type10Udp", 10, false},
                                           DuplicateCase{"Type10Serial", 10, true}),
                         [](const auto& info) { return info.param.name; });

TEST(ExchangeEngine, CopyOfTheLastAnswerAfterASendThatFailed_AnswersNothing)
{
    // The next request never went out: a copy of the last answer is no answer to it.
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::EventOrder), Udp(10));
    h.onGood = [&](const act::GoodReply& g) {
        if (g.tag == "Rec1") h.apply(h.engine.start(h.now, kRec2, "Rec2"));
    };
    const Bytes first = recordReply(Udp(10), 700, 0x1111);
    h.start(kRec1, "Rec1");
    h.advanceTo(100);
    h.datagram(first);
    // Set after Rec2 has been armed but before it is due, so the first write succeeds and only the
    // second fails.
    h.sendFails = true;
    h.advanceTo(200);
    // The failed attempt is recorded too, so two entries do not mean that two requests reached the
    // station.
    ASSERT_EQ(h.sent.size(), 2u);
    h.datagram(first);
    EXPECT_EQ(h.actionsNamed("GoodReply").size(), 1u);
    // The request is still open, waiting for the silence watch to resend it; the copy neither
    // answered nor ended it.
    EXPECT_TRUE(h.engine.requestPending());
}

TEST(ExchangeEngine, SerialReplyBeforeTheWrite_IsDropped_ButALateAnswerToAResendIsTaken)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(50);
    EXPECT_TRUE(h.sent.empty());  // port opened, the write waits 30 ms
    h.advanceTo(60);
    h.serial(goodHead(true));  // nothing was asked yet
    h.advanceTo(80);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(h.actionsNamed("ReplyArrived").empty());
    EXPECT_TRUE(h.actionsNamed("GoodReply").empty());

    // Over UDP a late answer to the first send, arriving while its resend is prepared, still
    // answers the same request.
    EngineHarness u(ExchangeOptionsFor(ExchangeWindow::MainForm), Udp());
    u.start(kHead, "LogStartAddr");
    // This window binds its endpoint anew before a send. The tick at 4000 starts the resend,
    // binding follows at 4100 and the send at 4150, so 4120 lies between binding and sending.
    u.advanceTo(4120);
    ASSERT_EQ(sendTimes(u), std::vector<long>{150});
    ASSERT_EQ(u.engine.phase(), ExchangePhase::Preparing);  // the resend waits 50 ms after binding
    u.datagram(goodHead(false));
    u.advanceTo(4150);
    EXPECT_EQ(sendTimes(u), (std::vector<long>{150, 4150}));
    // The reply came at 4120 but is judged at 4150: it is kept until the prepared resend has gone
    // out, and then accepted.
    EXPECT_EQ(u.actionsNamed("GoodReply"), std::vector<std::string>{"4150 GoodReply LogStartAddr"});
}

TEST(ExchangeEngine, RequestArmedLongAfterASilentOne_IsSentWhenItsDelayIsUp)
{
    // The capacity test asks again a cycle after its unit fell silent: the silence watch waits
    // for that send instead of counting the pause as silence of the new request.
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::CapMonitor), Udp());
    h.start(kHead, "SendReadStateCommand");
    h.advanceTo(8000);
    ASSERT_EQ(h.actionsNamed("GaveUp").size(), 1u);
    // The fourth argument replaces the usual delay before the send, so a start at 8000 with 30000
    // gives 38000. That is far longer than the eight ticks after which this window gives up on a
    // silent station.
    h.start(kHead, "SendReadStateCommand", 30000);
    // Stops 2 s after the late send, before four further ticks could add a resend to the list.
    h.advanceTo(40000);
    EXPECT_EQ(sendTimes(h), (std::vector<long>{100, 4080, 38000}));
}

TEST(ExchangeEngine, SerialPort_IsOpenedOnceAndClosedOneSecondAfterTheEnd)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.onGood = [&](const act::GoodReply& g) {
        // Two requests in a row over one port: the first good reply starts the second request, and
        // the second ends the conversation.
        if (g.tag == "LogStartAddr") h.apply(h.engine.start(h.now, kNext, "CompleteRec"));
        else h.apply(h.engine.end(h.now));
    };
    h.start(kHead, "LogStartAddr");
    h.advanceTo(100);
    h.serial(goodHead(true));
    h.advanceTo(200);
    h.serial(bmtest::plainReadReply(0x12, std::vector<std::uint16_t>(125, 7)));
    EXPECT_EQ(h.opens, 1);
    // The second send is the reply time 100 plus the 50 ms delay and the 30 ms before the write,
    // so 180.
    EXPECT_EQ(sendTimes(h), (std::vector<long>{80, 180}));
    h.advanceTo(1199);
    EXPECT_TRUE(h.actionsNamed("CloseSerial").empty());
    // The end came with the reply at 200, so the port closes at 200 + 1000. Checking 1199 as well
    // shows that it is not closed early.
    h.advanceTo(1200);
    EXPECT_EQ(h.actionsNamed("CloseSerial"), std::vector<std::string>{"1200 CloseSerial"});
    EXPECT_FALSE(h.engine.serialOpen());
}

TEST(ExchangeEngine, UdpEndpointThatCannotBeSetUp_ShowsOneBox_ResendsOnceAndGivesUpQuietly)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.openFails = true;
    h.start(kHead, "LogStartAddr");
    h.advanceTo(9000);
    EXPECT_TRUE(h.sent.empty());
    // Opening is tried for the first send and again for the resend. The failure has already been
    // reported once, so neither the second failure nor giving up adds a box.
    EXPECT_EQ(h.opens, 2);
    EXPECT_EQ(h.actionsNamed("GaveUp").size(), 1u);
    EXPECT_EQ(h.messages, std::vector<std::string>{"提示|UDP连接失败，请查看该端口设置是否正确，或是否已被占用"});
}

// A serial port another program holds (a poller on the desk's machine): the real-time view says so
// once, tries the port again once, and gives up without stacking more boxes on the first.
TEST(ExchangeEngine, SerialPortThatCannotBeOpened_OneBoxPerRequest)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), Serial());
    h.openFails = true;
    h.start(kHead, "LogStartAddr");
    h.advanceTo(20000);
    EXPECT_EQ(h.opens, 2);
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(h.actionsNamed("GaveUp").size(), 1u);
    EXPECT_EQ(h.messages, std::vector<std::string>{"提示|串口连接失败，请查看该串口是否已打开!"});
    // The next request (刷新) says it again, once.
    h.start(kHead, "LogStartAddr");
    h.advanceTo(40000);
    // The limit of one box holds per request: each start allows two opens and one message, so two
    // requests give four opens and two boxes.
    EXPECT_EQ(h.opens, 4);
    EXPECT_EQ(h.messages.size(), 2u);
}

TEST(ExchangeEngine, EndpointFailureRightAfterAnAnsweredRequest_CountsAsSilence_ResendsOnceThenGivesUp)
{
    // The answer to the previous request must not keep the silence watch quiet for this one.
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.onGood = [&](const act::GoodReply&) { h.apply(h.engine.start(h.now, kNext, "CompleteRec")); };
    h.start(kHead, "LogStartAddr");
    h.advanceTo(60);
    // Has to be set before the reply is delivered, since the good reply starts the next request at
    // once and that one is meant to find the endpoint failing.
    h.openFails = true;
    h.datagram(goodHead(false));
    h.advanceTo(60000);
    EXPECT_EQ(h.messages, std::vector<std::string>{"提示|UDP连接失败，请查看该端口设置是否正确，或是否已被占用"});
    // Only the first request was ever sent. The second never got past opening, yet it still goes
    // through one resend and a quiet end.
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.actionsNamed("GaveUp").size(), 1u);
    EXPECT_FALSE(h.engine.requestPending());
}

TEST(ExchangeEngine, SerialPortThatFailsAWrite_IsClosedAndOpenedAfreshForTheResend)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.start(kHead, "LogStartAddr");
    h.sendFails = true;
    h.advanceTo(100);
    EXPECT_EQ(h.opens, 1);
    // A failed write closes the port at once. If it stayed marked open, the resend would write to
    // the same broken port instead of opening it again.
    EXPECT_FALSE(h.engine.serialOpen());
    h.sendFails = false;
    h.advanceTo(4200);
    EXPECT_EQ(h.opens, 2);
    EXPECT_EQ(h.sent.size(), 2u);
}

// A pulled adapter: the link has closed the port; the engine must not think it is still open.
TEST(ExchangeEngine, SerialPortLostWhileWaiting_CountsAsALinkFailureAndTheResendOpensItAfresh)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(100);
    ASSERT_EQ(h.opens, 1);
    ASSERT_TRUE(h.engine.serialOpen());
    // Reported while a request waits for its answer, so the loss shows the box. The request itself
    // stays alive and is sent again by the silence watch, which opens the port a second time.
    h.apply(h.engine.serialLost(h.now));
    EXPECT_FALSE(h.engine.serialOpen());
    EXPECT_EQ(h.messages, std::vector<std::string>{"提示|串口连接失败，请查看该串口是否已打开!"});
    h.advanceTo(4200);
    EXPECT_EQ(h.opens, 2);
    EXPECT_EQ(h.sent.size(), 2u);
}

TEST(ExchangeEngine, SerialPortLostBetweenRequests_TheNextRequestOpensItAfresh)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    // The handler neither starts a request nor ends the conversation, leaving the port open with
    // nothing asked when it is lost.
    h.onGood = [&](const act::GoodReply&) {};
    h.start(kHead, "LogStartAddr");
    h.advanceTo(100);
    h.serial(goodHead(true));
    ASSERT_EQ(h.opens, 1);
    h.apply(h.engine.serialLost(h.now));
    EXPECT_TRUE(h.messages.empty()) << "nothing was asked";
    h.apply(h.engine.start(h.now, kNext, "CompleteRec"));
    // Three seconds cover the 80 ms until the send but stay below four ticks, so a resend cannot
    // be mistaken for the second send.
    h.advanceTo(h.now.count() + 3000);
    EXPECT_EQ(h.opens, 2);
    EXPECT_EQ(h.sent.size(), 2u);
}

TEST(ExchangeEngine, SerialWriteFailure_ShowsOneBox_ResendsOnceAndGivesUpQuietly)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.onGood = [&](const act::GoodReply&) { h.apply(h.engine.start(h.now, kNext, "CompleteRec")); };
    h.start(kHead, "LogStartAddr");
    h.advanceTo(100);
    h.sendFails = true;
    h.serial(goodHead(true));
    h.advanceTo(60000);
    EXPECT_EQ(h.messages, std::vector<std::string>{"提示|串口连接失败，请查看该串口是否已打开!"});
    // One good write for the first request, then the failed attempt and its failed resend for the
    // second.
    EXPECT_EQ(h.sent.size(), 3u);
}

// How each kind of window treats a silent station.
struct SilenceCase {
    ExchangeWindow window;
    std::string name;
    std::vector<long> sends;
    std::vector<std::string> messages;
    long gaveUpAt;
};
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }
class SilenceRule : public ::testing::TestWithParam<SilenceCase> {};
TEST_P(SilenceRule, ResendsAndMessageAsTheWindowKindSays)
{
    const auto& c = GetParam();
    EngineHarness h(ExchangeOptionsFor(c.window), Udp());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(60000);
    EXPECT_EQ(sendTimes(h), c.sends);
    EXPECT_EQ(h.messages, c.messages);
    const auto gaveUp = h.actionsNamed("GaveUp");
    ASSERT_EQ(gaveUp.size(), 1u);
    EXPECT_EQ(gaveUp[0], std::to_string(c.gaveUpAt) + " GaveUp LogStartAddr");
}
// The resend delay can differ from the first one: CapMonitor sends first at 100 but resends 80 ms
// after the tick, and RSTMonitor resends after 50. BatCapRecordVtl waits eight ticks instead of
// four, hence 8050 and 16000.
INSTANTIATE_TEST_SUITE_P(
    Windows, SilenceRule,
    ::testing::Values(
        SilenceCase{ExchangeWindow::History, "History", {50, 4050}, {"|连接超时,请检查连接并关闭窗口重新查看"}, 8000},
        SilenceCase{ExchangeWindow::TmprHistory, "TmprHistory", {50, 4050}, {"|连接超时,请检查连接"}, 8000},
        SilenceCase{ExchangeWindow::IntercellHistory, "IntercellHistory", {50, 4050}, {"|连接超时,请检查连接"}, 8000},
        SilenceCase{ExchangeWindow::EventOrder, "EventOrder", {53, 4053}, {"|连接超时,请检查连接并关闭窗口重新查看"}, 8000},
        SilenceCase{ExchangeWindow::BatCapRecordVtl, "BatCapRecordVtl", {50, 8050}, {"|连接超时,请检查连接并关闭窗口重新查看"}, 16000},
        SilenceCase{ExchangeWindow::MainForm, "MainForm_GivesUpQuietly", {150, 4150}, {}, 8000},
        SilenceCase{ExchangeWindow::RSTMonitor, "RSTMonitor_FiveResends", {100, 4050, 8050, 12050, 16050, 20050},
                    {"|连接超时,请检查连接并关闭窗口重新查看"}, 24000},
        SilenceCase{ExchangeWindow::CapMonitor, "CapMonitor", {100, 4080}, {"|连接超时,请检查连接并关闭窗口重新查看"}, 8000}),
    [](const auto& info) { return info.param.name; });

// How each kind of window treats bad replies.
struct BadReplyCase {
    ExchangeWindow window;
    std::string name;
    bool serial;
    bool write;
    long firstSend;
    long gap;
    std::string message;
};
void PrintTo(const BadReplyCase& c, std::ostream* os) { *os << c.name; }
class BadReplyRule : public ::testing::TestWithParam<BadReplyCase> {};
TEST_P(BadReplyRule, SevenSendsThenTheWindowsMessage)
{
    const auto& c = GetParam();
    EngineHarness h(ExchangeOptionsFor(c.window), c.serial ? Serial() : Udp());
    const std::string req = c.write ? writeRequest(1, 2, 476) : kHead;
    h.start(req, "Tag");
    // The bad echo is an intact write request for 477 instead of 476, so it is refused because it
    // does not repeat what was sent, not because its bytes were damaged.
    Bytes bad = c.write ? textToBytes(writeRequest(1, 2, 477)) : bmtest::corrupted(goodHead(c.serial));
    answerEverySend(h, bad, c.serial);
    ASSERT_EQ(h.sent.size(), 7u);
    EXPECT_EQ(h.sent[0].atMs, c.firstSend);
    // Seven sends have six gaps between them: InfoMonitor runs from 50 to 50 + 6 * 100 = 650.
    EXPECT_EQ(h.sent[6].atMs - h.sent[0].atMs, 6 * c.gap);
    EXPECT_EQ(h.messages, std::vector<std::string>{c.message});
}
// Serial adds its own wait before the write: 5 ms in RSTMonitor makes 105 for both delay and gap.
// CapMonitor retries over serial after those 5 ms alone, and DeviceDataBackup adds its 30 ms only
// to the first send, 80 against gaps of 100.
INSTANTIATE_TEST_SUITE_P(
    Windows, BadReplyRule,
    ::testing::Values(
        BadReplyCase{ExchangeWindow::InfoMonitor, "InfoMonitor", false, false, 50, 100, "提示|读取7次失败!"},
        BadReplyCase{ExchangeWindow::EventOrder, "EventOrder_PlainMessage", false, false, 53, 103, "|读取7次失败!"},
        BadReplyCase{ExchangeWindow::MainForm, "MainForm", false, false, 150, 150, "提示|读取7次失败!"},
        BadReplyCase{ExchangeWindow::RSTMonitor, "RSTMonitor_Echo", false, true, 100, 100, "Prompt|Reading fails 7 times!"},
        BadReplyCase{ExchangeWindow::RSTMonitor, "RSTMonitor_SerialEcho", true, true, 105, 105, "Prompt|Reading fails 7 times!"},
        BadReplyCase{ExchangeWindow::CapMonitor, "CapMonitor", false, false, 100, 80, "提示|CRC检验失败!"},
        BadReplyCase{ExchangeWindow::CapMonitor, "CapMonitor_SerialAtOnce", true, false, 105, 5, "提示|CRC检验失败!"},
        BadReplyCase{ExchangeWindow::DeviceDataBackup, "DeviceDataBackup_WaitsOnlyAfterOpening", true, false, 80, 100,
                     "提示|CRC检验失败!"}),
    [](const auto& info) { return info.param.name; });

TEST(ExchangeEngine, CapTestOverUdp_TakesTheFormOfTheEquipmentType)
{
    const ReplyCheck check = capTestReplyCheck();
    const std::string write = writeRequest(1, 2, 478);
    const Bytes plainEcho = textToBytes(write);
    Bytes extendedEcho = plainEcho;
    // The extended echo is the plain echo with four more bytes behind it, so a check that compared
    // only the beginning would accept both.
    for (std::uint8_t b : {std::uint8_t(0x01), std::uint8_t(0xDE), std::uint8_t(0x7E), std::uint8_t(0xE7)})
        extendedEcho.push_back(b);
    const Bytes plainRead = bmtest::plainReadReply(0x12, {2672, 2});
    const Bytes extendedRead = bmtest::extendedReadReply(0x12, 600, {2672, 2});
    for (int type : {0, 1, 10}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(check(plainRead, kHead, false, type), usesPlainReadOverUdp(type));
        EXPECT_EQ(check(extendedRead, kHead, false, type), !usesPlainReadOverUdp(type));
        // Echoes follow a rule of their own: only type 1 takes the plain one. Reads go by
        // usesPlainReadOverUdp, so the two rules must not be merged without checking each type.
        EXPECT_EQ(check(plainEcho, write, false, type), type == 1);
        EXPECT_EQ(check(extendedEcho, write, false, type), type != 1);
    }
}

TEST(ExchangeEngine, RegisterBackup_SilenceGetsOneResendThenTheTimeout)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::DeviceDataBackup), Serial());
    h.start(readRequest(1, 2, 0, 125), "Block");
    h.advanceTo(600000);
    // The first send waits 30 ms after opening the port. The resend finds it open and skips that
    // wait, so it goes out at 4050, not 4080.
    EXPECT_EQ(sendTimes(h), (std::vector<long>{80, 4050}));
    EXPECT_EQ(h.messages, std::vector<std::string>{"|连接超时,请检查连接并关闭窗口重新查看"});
    EXPECT_FALSE(h.engine.nextDeadline().has_value());
}

TEST(ExchangeEngine, MainWindow_ReportsEveryLinkTickAndRebindsBeforeEachSend)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::MainForm), Udp());
    h.onGood = [&](const act::GoodReply&) { h.apply(h.engine.start(h.now, kNext, "CollectTime")); };
    h.start(kHead, "AlarmState");
    h.advanceTo(200);
    h.datagram(goodHead(false));
    h.advanceTo(1000);
    // Two sends and two opens: unlike a serial port, the UDP endpoint is set up again for the
    // second request.
    EXPECT_EQ(h.opens, 2);
    EXPECT_EQ(sendTimes(h), (std::vector<long>{150, 350}));
    // The tick falls at 1000 although the second request started at 200, so a new request does not
    // shift the one-second rhythm.
    EXPECT_EQ(h.actionsNamed("LinkTick"), std::vector<std::string>{"1000 LinkTick silent 1"});
}

TEST(ExchangeEngine, ClosingTheWindow_StopsEverythingAndClosesTheLink)
{
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Udp());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(60);
    h.apply(h.engine.close(h.now));
    EXPECT_EQ(h.actionsNamed("CloseLink").size(), 1u);
    // A reply that would have been good arrives after closing. It must not reach the caller, whose
    // window is gone, and the silence watch must not resend either.
    h.datagram(goodHead(false));
    h.advanceTo(60000);
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(h.actionsNamed("ReplyArrived").empty());
    EXPECT_TRUE(h.messages.empty());
}

TEST(ExchangeEngine, SerialTargetOnAnotherPortOrSpeed_ClosesTheOpenPortAndOpensTheRightOne)
{
    struct Step {
        LinkTarget target;
        bool reopened;
    };
    const LinkTarget com3{"COM3", 4002, 9600, 0, 1, 2};
    const std::vector<Step> steps{
        {com3, true},                                 // first open
        {{"com3", 4002, 9600, 0, 1, 3}, false},       // same port in another case, same speed
        {{"COM4", 4002, 9600, 0, 1, 2}, true},        // another port
        {{"COM4", 4002, 19200, 0, 1, 2}, true},       // the same port at another speed
        {{"127.0.0.2", 4002, 9600, 0, 1, 2}, false},  // a UDP group between serial ones
        {{"COM4", 4002, 19200, 0, 1, 2}, false},      // the serial port stayed open
    };
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::MainForm), com3);
    int serialOpens = 0;
    std::size_t closes = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& st = steps[i];
        // The target is changed before the start, so the new request is built and sent for the new
        // link while the previous one is still unanswered.
        h.engine.setTarget(st.target);
        const int opensBefore = h.opens;
        h.start(readRequest(1, st.target.BatGroupID, 456, 1), "AlarmState");
        // 200 ms are enough for this window to open and send over either link. All six steps take
        // 1200 ms, too short for a silence resend to disturb the count of sends.
        h.advanceBy(200);
        ASSERT_EQ(h.sent.size(), i + 1);
        const bool serial = isSerialLink(st.target);
        const bool opened = h.opens > opensBefore;
        // opens counts UDP endpoints as well, so reopening is judged only for serial steps.
        if (serial) {
            EXPECT_EQ(opened, st.reopened);
            serialOpens += opened;
        }
        const auto nowCloses = h.actionsNamed("CloseSerial").size();
        // A close is expected only when an open port is replaced. serialOpens already includes the
        // current step, so the very first open, with nothing to close, is left out by the > 1.
        EXPECT_EQ(nowCloses - closes, serial && st.reopened && serialOpens > 1 ? 1u : 0u);
        closes = nowCloses;
        // Holds for the UDP step too: switching to a UDP target leaves the serial port open for
        // the next serial group.
        EXPECT_EQ(h.engine.serialOpen(), true);
    }
}

TEST(ExchangeEngine, SerialChunkWithNoiseOrAGluedSecondReply_IsTakenAsTheWholeFrameInside)
{
    const Bytes good = goodHead(true);
    // Joins the parts into one chunk, as a serial read may deliver line noise and replies together
    // without any boundary between them.
    auto glue = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        std::string name;
        Bytes chunk;
        bool serial;
        bool good;
    };
    // The leading noise ends in 0x12, the value the reply itself is built with, so a search that
    // settled on the first such byte would miss the real frame. A datagram has its own boundaries,
    // so the same glued bytes are refused over UDP.
    const std::vector<Case> cases{
        {"noise before", glue({{0x00, 0xFF, 0x12}, good}), true, true},
        {"second reply glued", glue({good, good}), true, true},
        {"noise on both sides", glue({{0x55}, good, {0x12, 0x03}}), true, true},
        {"only a part of the frame", Bytes(good.begin() + 1, good.end()), true, false},
        {"bad frame inside noise", glue({{0x00}, bmtest::corrupted(good)}), true, false},
        {"over UDP a datagram is one reply", glue({good, good}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), c.serial ? Serial() : Udp());
        Bytes taken;
        h.onGood = [&](const act::GoodReply& g) { taken = g.reply; };
        h.start(kHead, "LogStartAddr");
        // Both links have sent by now, UDP at 50 and serial at 80, so the chunk is not dropped as
        // coming before the request.
        h.advanceTo(100);
        c.serial ? h.serial(c.chunk) : h.datagram(c.chunk);
        if (c.good) {
            EXPECT_EQ(taken, good);
        } else {
            EXPECT_TRUE(taken.empty());
            // A chunk without a whole valid frame counts as one bad reply and leads to a retry,
            // rather than being kept until more bytes arrive.
            EXPECT_EQ(h.actionsNamed("Retrying").size(), 1u);
        }
    }
}

// The checks themselves write nothing: the cycle hands out a " RevData:" line for every reply it
// checks, bad or good, before the check, and nothing while the log is off.
TEST(ExchangeEngine, EveryCheckedReply_IsHandedOutAsARevDataLine)
{
    bmtest::TempRoot root;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "log on" : "log off");
        setCommLogEnabled(on);
        EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
        h.start(kHead, "LogStartAddr");
        h.advanceTo(100);
        const Bytes bad{0x12, 0x03};
        h.serial(bad);
        // The retry after the bad reply at 100 goes out 130 ms later, at 230, so the good reply at
        // 400 answers a request that was really sent.
        h.advanceTo(400);
        h.serial(goodHead(true));
        setCommLogEnabled(false);
        ASSERT_EQ(h.actionsNamed("GoodReply").size(), 1u);
        const auto lines = h.actionsNamed("CommLog");
        if (!on) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        // The two bytes 0x12 and 0x03 are far too short for a frame but are logged all the same,
        // as the hex text 1203.
        EXPECT_NE(lines[0].find(" RevData:1203"), std::string::npos);
        EXPECT_NE(lines[1].find(" RevData:" + HexOfBytes(goodHead(true))), std::string::npos);
        // The line must also reach the file under the temporary root, not just the list of
        // actions.
        EXPECT_NE(CommLog(root).find(" RevData:1203\r\n"), std::string::npos);
    }
}

TEST(ExchangeEngine, SkippedSerialBytes_AreShownInTheCommunicationLog)
{
    bmtest::TempRoot root;
    setCommLogEnabled(true);
    EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), Serial());
    h.start(kHead, "LogStartAddr");
    h.advanceTo(100);
    Bytes chunk{0x00, 0xFF};
    const Bytes good = goodHead(true);
    chunk.insert(chunk.end(), good.begin(), good.end());
    // One byte behind the frame and two before it, so skipped bytes are tested on both sides.
    chunk.push_back(0x7E);
    h.serial(chunk);
    setCommLogEnabled(false);
    ASSERT_EQ(h.actionsNamed("GoodReply").size(), 1u);
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) log += bmtest::readFileBytes(f.path());
    // The chunk is logged whole as received, then each skipped stretch on its own line, and the
    // frame taken from it as a further RevData line.
    EXPECT_NE(log.find(" RevData:" + HexOfBytes(chunk)), std::string::npos) << log;
    EXPECT_NE(log.find(" Skipped:00FF\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Skipped:7E\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" RevData:" + HexOfBytes(good)), std::string::npos) << log;
}

struct QuadCase {
    std::string text;
    // Holds the normalised address, or nullopt when the text is not a dotted quad and has to be
    // treated as a host name.
    std::optional<std::string> quad;
};
void PrintTo(const QuadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class DottedQuadTest : public ::testing::TestWithParam<QuadCase> {};
TEST_P(DottedQuadTest, DecimalPartsWithLeadingZeros_OtherTextIsAHostName)
{
    EXPECT_EQ(dottedQuad(GetParam().text), GetParam().quad);
}
// Four decimal parts of at most three digits and at most 255, with surrounding spaces ignored:
// "010" gives 10, while "0001" is refused for its length although its value would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DottedQuadTest,
    ::testing::Values(QuadCase{"127.0.0.2", "127.0.0.2"}, QuadCase{"127.0.30.01", "127.0.30.1"},
                      QuadCase{"192.168.001.010", "192.168.1.10"}, QuadCase{" 10.0.0.1 ", "10.0.0.1"},
                      QuadCase{"000.000.000.000", "0.0.0.0"}, QuadCase{"127.0.0.256", std::nullopt},
                      QuadCase{"127.0.0.0001", std::nullopt}, QuadCase{"127.1", std::nullopt},
                      QuadCase{"127.0.0.1.", std::nullopt}, QuadCase{"1.2.3.-4", std::nullopt},
                      QuadCase{"0x7f.0.0.1", std::nullopt}, QuadCase{"station-a", std::nullopt},
                      QuadCase{"", std::nullopt}));

TEST(ExchangeEngine, RepliesAreMatchedByAddressNotByTheTextTyped)
{
    struct Case {
        std::string tsAddr;
        std::string from;
        bool taken;
    };
    const std::vector<Case> cases{
        {"127.0.0.002", "127.0.0.2", true},     {"127.000.000.002", "127.0.0.2", true},
        {"127.0.0.020", "127.0.0.16", false},  // decimal, not octal
        {"127.0.0.020", "127.0.0.20", true},    {"station-a", "127.0.0.7", true},
        {"station-a", "127.0.0.2", false},      {"unknown-name", "127.0.0.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tsAddr + " <- " + c.from);
        LinkTarget t = Udp();
        t.TS_Addr = c.tsAddr;
        EngineHarness h(ExchangeOptionsFor(ExchangeWindow::History), t);
        h.engine.setResolver([](const std::string& name) { return name == "station-a" ? "127.0.0.7" : ""; });
        int good = 0;
        h.onGood = [&](const act::GoodReply&) { ++good; };
        h.start(kHead, "LogStartAddr");
        h.advanceTo(100);
        // The request goes out even for a name the resolver does not know; such a target merely
        // matches no reply.
        ASSERT_EQ(h.sent.size(), 1u);
        h.datagram(goodHead(false), c.from, t.Port);
        EXPECT_EQ(good, c.taken ? 1 : 0);
    }
}

TEST(ExchangeEngine, TransmitNamesTheAddressItGoesTo)
{
    LinkTarget t = Udp();
    t.TS_Addr = "192.168.001.010";
    ExchangeEngine e(ExchangeOptionsFor(ExchangeWindow::History), t);
    std::optional<LinkTarget> to;
    // Plays the harness's part by hand: on OpenLink it reports success and returns the actions
    // that follow, and on Transmit it keeps the target. A batch without OpenLink yields an empty
    // list, which ends the loop below.
    auto take = [&](const Actions& as) {
        for (const auto& a : as) {
            if (std::holds_alternative<act::OpenLink>(a)) return e.linkOpened(Millis(50));
            if (auto* tx = std::get_if<act::Transmit>(&a)) to = tx->target;
        }
        return Actions{};
    };
    e.start(Millis(0), kHead, "LogStartAddr");
    // The first delay ends at 50, so this call asks for the link to be opened, and the transmit
    // comes out of linkOpened.
    for (auto as = e.timeout(Millis(50)); !as.empty();) as = take(as);
    ASSERT_TRUE(to.has_value());
    EXPECT_EQ(to->PeerAddr, "192.168.1.10");
    EXPECT_EQ(to->TS_Addr, "192.168.001.010");  // kept as typed
}
