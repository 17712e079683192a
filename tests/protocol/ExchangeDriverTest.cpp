/*
 * Runs the exchange driver, and the log reader on top of it, against a fake link inside the Qt
 * event loop. Where a test plays the device, the link's onWrite handler queues a reply with a zero
 * timer, and the reply comes back through feedDatagram or feedSerial. The driver then reports
 * actions, and the tests use runUntil to wait for a result, an action or a message box caught by
 * test dialogs. The later tests follow StationTalk, a count shared by the whole process, so a talk
 * left held by one test would disturb the next.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "EngineHarness.h"
#include "platform/OperationLogs.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/LogReader.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::FakeDeviceLink;
using bmtest::runUntil;

namespace {

const LinkTarget kTarget{"127.0.0.2", 4002, 9600, 0, 1, 2};

// Plays a control unit behind the fake link: answers every read from a register table, a
// moment later, from `replyPort`.
struct ScriptedStation {
    FakeDeviceLink& link;
    std::map<int, std::uint16_t> regs;
    int replyPort = 4002;

    // Both lambdas keep a pointer to this station, so it has to stay where it is while the link
    // can still be written to or a reply is queued.
    explicit ScriptedStation(FakeDeviceLink& l) : link(l)
    {
        link.onWrite = [this](const FakeDeviceLink::Written& w) {
            const auto& b = w.bytes;
            // Address and count are read high byte first: 0x02 and 0x58 give 2 * 256 + 88 = 600.
            const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
            std::vector<std::uint16_t> words;
            for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
            const Bytes reply = bmtest::extendedReadReply(b[0], addr, words);
            // The timer lets the write return before the reply arrives. The reply is captured by
            // copy because the local one is gone when the timer fires.
            QTimer::singleShot(0, [this, reply] {
                if (replyPort != 4002) link.feedDatagram(reply, "127.0.0.2", replyPort);
                link.feedDatagram(reply, "127.0.0.2", 4002);
            });
        };
    }
};

}  // namespace

TEST(LogReader, WalksAnEventLogAroundTheRingOverTheLink)
{
    bmtest::TempRoot root;
    setCommLogEnabled(true);
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    ScriptedStation station(link);
    const TLogArea area = profileOf(0)->EventLog;
    // The start is the 49th slot and the count is three, so the walk has to read slots 49 and 50
    // and then go round to the first.
    const int slot49 = area.base() + 48 * area.RecLen;
    station.regs[area.HeadAddr] = static_cast<std::uint16_t>(slot49);
    station.regs[area.HeadAddr + 1] = 3;
    // Each register holds its own address, so the first word of a record tells where it was read
    // from.
    for (int a = area.base(); a < area.base() + area.Capacity * area.RecLen; ++a) station.regs[a] = static_cast<std::uint16_t>(a);

    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::EventOrder), kTarget, link);
    LogWalk walk(area, std::nullopt);
    LogReader reader(driver, walk);
    std::optional<LogReader::Result> result;
    QObject::connect(&reader, &LogReader::finished, [&](LogReader::Result r) { result = r; });
    reader.start();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    setCommLogEnabled(false);

    EXPECT_EQ(*result, LogReader::Result::Complete);
    EXPECT_TRUE(dlg.shown.empty());
    ASSERT_EQ(walk.RecWords.size(), 3u);
    EXPECT_EQ(walk.RecWords[0][0], slot49);
    EXPECT_EQ(walk.RecWords[1][0], slot49 + 4);
    EXPECT_EQ(walk.RecWords[2][0], area.base());
    // One read for the head and the count, then one for each of the three records.
    EXPECT_EQ(link.written.size(), 4u);
    EXPECT_EQ(link.opens.size(), 4u);  // the endpoint is rebound before every send
    const std::string log = bmtest::readFileBytes([&] {
        for (const auto& f : std::filesystem::directory_iterator(root / "Log")) return f.path();
        return std::filesystem::path();
    }());
    EXPECT_NE(log.find(" Send:" + readRequest(1, 2, area.HeadAddr, 2)), std::string::npos);
    EXPECT_NE(log.find(" RevData:"), std::string::npos);
}

TEST(LogReader, DatagramsFromAnotherPort_AreNotTakenAsReplies)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    ScriptedStation station(link);
    station.replyPort = 4003;  // every reply comes twice: first from a wrong port
    const TLogArea area = profileOf(0)->AlarmLog;
    station.regs[area.HeadAddr] = static_cast<std::uint16_t>(area.base());
    station.regs[area.HeadAddr + 1] = 1;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::AlarmRecord), kTarget, link);
    LogWalk walk(area, std::nullopt);
    LogReader reader(driver, walk);
    int arrived = 0;
    QObject::connect(&reader, &LogReader::acted, [&](const Action& a) { arrived += std::holds_alternative<act::ReplyArrived>(a); });
    std::optional<LogReader::Result> result;
    QObject::connect(&reader, &LogReader::finished, [&](LogReader::Result r) { result = r; });
    reader.start();
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LogReader::Result::Complete);
    // Two requests, one for the head and one for the single record, were answered by two datagrams
    // apiece; the copies from port 4003 do not count as arrivals.
    EXPECT_EQ(arrived, 2);
    EXPECT_TRUE(dlg.shown.empty());
}

// battctl closes the driver after its reader is gone: the reader's callback must not be called.
TEST(LogReader, GoneBeforeItsDriver_LeavesNoCallbackBehind)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    ScriptedStation station(link);
    const TLogArea area = profileOf(0)->AlarmLog;
    station.regs[area.HeadAddr] = static_cast<std::uint16_t>(area.base());
    station.regs[area.HeadAddr + 1] = 1;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::AlarmRecord), kTarget, link);
    LogWalk walk(area, std::nullopt);
    {
        // The inner block ends the reader's life while the driver stays open. A handler left in
        // onAction would then refer to a destroyed object when close reports its actions.
        LogReader reader(driver, walk);
        std::optional<LogReader::Result> result;
        QObject::connect(&reader, &LogReader::finished, [&](LogReader::Result r) { result = r; });
        reader.start();
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    }
    EXPECT_FALSE(driver.onAction);
    std::vector<Action> after;
    driver.onAction = [&](const Action& a) { after.push_back(a); };
    driver.close();
    EXPECT_FALSE(after.empty());  // the close still reports to whoever listens now
}

TEST(ExchangeDriver, EndpointThatCannotBeBound_ShowsTheUdpBoxThroughDialogs)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    link.failOpen = true;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    driver.start(readRequest(1, 2, 600, 2), "LogStartAddr");
    ASSERT_TRUE(runUntil([&] { return !dlg.shown.empty(); }));
    EXPECT_EQ(dlg.shown[0].caption, "提示");
    EXPECT_EQ(dlg.shown[0].text, "UDP连接失败，请查看该端口设置是否正确，或是否已被占用");
    EXPECT_EQ(dlg.shown[0].icon, DlgIcon::Error);
    EXPECT_TRUE(link.written.empty());
    // The box shows a fixed text, while the link's own reason stays available from the driver.
    EXPECT_EQ(driver.lastLinkError(), "fake: open refused");
}

// A desk's real-time view of a serial station whose port a poller holds: one box, however many
// times the cycle tries the port before it gives up.
TEST(ExchangeDriver, SerialPortHeldElsewhere_OneBoxThroughDialogsUntilTheCycleGivesUp)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    link.failOpen = true;
    ExchangeOptions o = ExchangeOptionsFor(ExchangeWindow::InfoMonitor);
    o.linkCheckIntervalMs = 5;  // the silence watch in small steps: the rule, not its pace
    o.resendDelayMs = 0;
    const LinkTarget serial{"COM3", 0, 9600, 5, 3, 1};
    ExchangeDriver driver(o, serial, link);
    bool gaveUp = false;
    // The flag is kept once set; otherwise the next action could clear it before runUntil looks.
    driver.onAction = [&](const Action& a) { gaveUp = gaveUp || std::holds_alternative<act::GaveUp>(a); };
    driver.start(readRequest(3, 1, 600, 2), "CollectTime");
    ASSERT_TRUE(runUntil([&] { return gaveUp; }));
    // The port is tried twice, yet the second failure adds no box.
    EXPECT_EQ(link.opens.size(), 2u);
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"串口连接失败，请查看该串口是否已打开!"});
}

TEST(ExchangeDriver, OwnerMayShowAnotherBoxInPlaceOfTheCycles)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    link.failOpen = true;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::CapMonitor), kTarget, link);
    std::vector<std::string> seen;
    driver.onAction = [&](const Action& a) {
        if (auto* m = std::get_if<act::ShowMessage>(&a)) seen.push_back(m->notice.text);
    };
    driver.noticeFor = [](const Notice& n) { return Notice{n.caption, "发送取消命令失败", n.icon}; };
    driver.start(writeRequest(1, 2, 479), "CancelMonitorCommand", 0);
    ASSERT_TRUE(runUntil([&] { return !dlg.shown.empty(); }));
    EXPECT_EQ(dlg.shown[0].caption, "提示");
    EXPECT_EQ(dlg.shown[0].text, "发送取消命令失败");
    // The owner still sees what the cycle said.
    EXPECT_EQ(seen, std::vector<std::string>{"UDP连接失败，请查看该端口设置是否正确，或是否已被占用"});
}

// --- the talk that pauses supervision -----------------------------------------------------------

namespace {

// Notes how many talks were held when each box was shown.
class TalkCountingDialogs final : public Dialogs {
public:
    // setDialogs returns the dialogs in force before, and the destructor puts them back, so
    // objects of this kind have to end in the reverse order of their creation.
    TalkCountingDialogs() : previous_(setDialogs(this)) {}
    ~TalkCountingDialogs() override { setDialogs(previous_); }
    DlgResult message(const std::string&, const std::string&, DlgIcon, DlgButtons) override
    {
        // The count is taken while the box is being shown, since a check after the test's wait
        // could not tell whether the release came first. Returning at once keeps the test from
        // waiting for a user.
        talksAtBox.push_back(StationTalk::count());
        return DlgResult::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::vector<int> talksAtBox;

private:
    Dialogs* previous_;
};

}  // namespace

TEST(StationTalk, HeldTalksAreCountedTheNewestGivesTheReason_ScopeEndLetsGo)
{
    std::vector<int> told;
    // The listener holds a reference to told, so it is cleared below before told ends; left in
    // place, a later talk would write into a dead vector.
    StationTalk::setListener([&] { told.push_back(StationTalk::count()); });
    {
        StationTalk a;
        StationTalk b;
        a.hold("读取历史数据");
        a.hold("读取历史数据");  // held already: nothing changes
        b.hold("容量测试");
        EXPECT_EQ(StationTalk::count(), 2);
        EXPECT_EQ(StationTalk::why(), "容量测试");
        b.release();
        EXPECT_EQ(StationTalk::why(), "读取历史数据");
        b.release();
        EXPECT_TRUE(a.held());
    }
    StationTalk::setListener({});
    EXPECT_EQ(StationTalk::count(), 0);
    EXPECT_EQ(StationTalk::why(), "");
    // The first hold gives 1, b's hold 2, b's release 1 and the end of a's life 0. The repeated
    // hold and the repeated release send nothing, nor does the end of b, which was released
    // already.
    EXPECT_EQ(told, (std::vector<int>{1, 2, 1, 0}));
}

TEST(ExchangeDriver, TalksWhileARequestIsUnderWay_TheEndOfAReadLetsGo)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    ScriptedStation station(link);
    const TLogArea area = profileOf(0)->EventLog;
    station.regs[area.HeadAddr] = static_cast<std::uint16_t>(area.base());
    station.regs[area.HeadAddr + 1] = 1;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::EventOrder), kTarget, link);
    EXPECT_FALSE(driver.talking());
    std::vector<int> talksAtWrite;
    // Keeps the station's handler so that the one put in its place can count talks and still have
    // the request answered.
    auto answer = link.onWrite;
    link.onWrite = [&](const FakeDeviceLink::Written& w) {
        talksAtWrite.push_back(StationTalk::count());
        answer(w);
    };
    LogWalk walk(area, std::nullopt);
    LogReader reader(driver, walk);
    std::optional<LogReader::Result> result;
    QObject::connect(&reader, &LogReader::finished, [&](LogReader::Result r) { result = r; });
    reader.start();
    EXPECT_TRUE(driver.talking());  // before anything is sent
    EXPECT_EQ(StationTalk::why(), "读取历史数据");
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LogReader::Result::Complete);
    // The expected vector is as long as the recorded one and filled with 1, so it asks for exactly
    // one held talk at each write. An empty record would also pass, hence the least size of two
    // checked next: the head and one record.
    EXPECT_EQ(talksAtWrite, std::vector<int>(talksAtWrite.size(), 1));
    EXPECT_GE(talksAtWrite.size(), 2u);
    EXPECT_FALSE(driver.talking());
    EXPECT_EQ(StationTalk::count(), 0);
}

TEST(ExchangeDriver, FailedConversation_LetsGoBeforeItsBoxIsShown)
{
    TalkCountingDialogs dlg;
    FakeDeviceLink link;
    link.onWrite = [&](const FakeDeviceLink::Written&) {
        // Three bytes are too short for a read reply with its data, so each attempt fails and the
        // driver sends again until seven requests have gone out.
        QTimer::singleShot(0, [&] { link.feedDatagram(Bytes{0x01, 0x03, 0x00}, "127.0.0.2", 4002); });
    };
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), kTarget, link);
    driver.start(readRequest(1, 2, 600, 2), "LogStartAddr");
    ASSERT_TRUE(runUntil([&] { return !dlg.talksAtBox.empty(); }));
    EXPECT_EQ(link.written.size(), 7u);
    EXPECT_EQ(dlg.talksAtBox, std::vector<int>{0});  // "读取7次失败!" waits for nobody's supervision
    EXPECT_FALSE(driver.talking());
}

TEST(ExchangeDriver, ClosedOrDestroyedMidRequest_LetsGo)
{
    // No handler answers here, so the request stays open and the release has to come from close
    // or, the second time, from the destructor. The restart in between shows that a closed driver
    // can be used again.
    FakeDeviceLink link;
    {
        ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), kTarget, link);
        driver.start(readRequest(1, 2, 600, 2), "x");
        EXPECT_EQ(StationTalk::why(), "读取实时数据");
        driver.close();
        EXPECT_EQ(StationTalk::count(), 0);
        driver.start(readRequest(1, 2, 600, 2), "x");
        EXPECT_EQ(StationTalk::count(), 1);
    }
    EXPECT_EQ(StationTalk::count(), 0);
}

TEST(ExchangeDriver, SerialPortKeptOpen_KeepsTheTalkUntilItCloses)
{
    FakeDeviceLink link;
    // Differs from kTarget in the first field alone: the COM name makes this a serial link
    // although a port number is set.
    const LinkTarget serial{"COM1", 4002, 9600, 0, 1, 2};
    link.onWrite = [&](const FakeDeviceLink::Written& w) {
        const Bytes reply = bmtest::plainReadReply(w.bytes[0], {7, 8});
        QTimer::singleShot(0, [&link, reply] { link.feedSerial(reply); });
    };
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::History), serial, link);
    bool good = false;
    driver.onAction = [&](const Action& a) {
        if (std::holds_alternative<act::GoodReply>(a)) {
            good = true;
            driver.end();  // the port closes a second later
        }
    };
    driver.start(readRequest(1, 2, 600, 2), "x");
    ASSERT_TRUE(runUntil([&] { return good; }));
    // The talk is tied to the open port and not to the request: it outlasts the good reply and is
    // gone once the link has counted a serial close.
    EXPECT_TRUE(driver.talking()) << "the sweep could not open the port meanwhile";
    ASSERT_TRUE(runUntil([&] { return link.serialCloses > 0; }));
    EXPECT_FALSE(driver.talking());
}
