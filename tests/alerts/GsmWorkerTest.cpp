// The SMS worker against the modem simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

#include "AlertPeers.h"
#include "alerts/AlertQueues.h"
#include "alerts/uGSMThread.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

GsmTimings quick()
{
    // Pauses cut to milliseconds so that the tests run quickly; the order among the steps stays as
    // it is.
    GsmTimings t;
    t.openSettle = t.reopenGap = t.afterOpen = 5ms;
    t.openFailed = 20ms;
    t.afterCmgf = t.afterCmgs = t.afterPdu = 30ms;
    t.afterCtrlZ = 60ms;
    t.betweenTexts = 5ms;
    t.idle = 50ms;
    t.readInterval = 10ms;
    return t;
}

class GsmWorker : public ::testing::Test {
protected:
    void SetUp() override { clearQueue(SmsQueue, SmsQueueLock); }

    // Writes both files a worker needs: SPComm=3 selects COM3, and SerialPorts.ini maps COM3 to
    // the link that ModemSim makes at modemLink(). The default numbers cover one that needs the
    // "+86" prefix and one that has its own.
    void configure(int isLog, const std::string& numbers = "MobileCount=2\r\n1=13800138000\r\n2=+85291234567\r\n")
    {
        bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\r\nBaud=9600\r\nSPComm=3\r\nIsLog=" +
                                                           std::to_string(isLog) + "\r\n" + numbers);
        bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + modemLink().string() + "\r\n");
    }
    std::filesystem::path modemLink() const { return root / "modem"; }

    std::string gsmLog() const
    {
        std::string all;
        if (!std::filesystem::exists(root / "Log")) return all;
        for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
            if (f.path().filename().string().rfind("GSMLog_", 0) == 0) all += bmtest::readFileBytes(f.path());
        return all;
    }

    bmtest::TempRoot root;
};

// Written out by hand: "告警" is U+544A U+8B66; 13800138000 gets "+86" (13 digits, "F" pad);
// +85291234567 is sent as written (11 digits, one octet shorter).
const std::string kToFirst = "AT+CMGS=019\r" "0011000D91683108108300F0" "000801" "04544A8B66" "\x1a\r";
// 85291234567 is padded with F and its digits are swapped in pairs: 58 92 21 43 65 F7. 0B is the
// digit count 11, and 04 the length of the text in bytes. The PDU has 19 octets, but CMGS leaves
// out the leading 00, hence 018.
const std::string kToSecond = "AT+CMGS=018\r" "0011000B915892214365F7" "000801" "04544A8B66" "\x1a\r";

TEST_F(GsmWorker, EachTextGoesToEveryNumberAsExactCommandsAndPdus)
{
    configure(1);
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    ASSERT_TRUE(QueueSms("告警"));
    ASSERT_TRUE(QueueSms("OK"));
    {
        // The inner scope destroys the manager, so the worker has ended before the modem's records
        // and the log are compared.
        TGSMThreadMgr mgr(quick());
        EXPECT_TRUE(mgr.drain(30s));
    }
    ASSERT_TRUE(modem.waitForMessages(4));
    const std::string okPdu = "AT+CMGS=019\r" "0011000D91683108108300F0" "000801" "04004F004B" "\x1a\r";
    const std::string okPdu2 = "AT+CMGS=018\r" "0011000B915892214365F7" "000801" "04004F004B" "\x1a\r";
    // The mode command goes out once per text, followed by that text for both numbers. The second
    // text starts only after the first has gone to all numbers.
    EXPECT_EQ(modem.raw(), "AT+CMGF=0\r" + kToFirst + kToSecond + "AT+CMGF=0\r" + okPdu + okPdu2);

    std::vector<std::string> sms;
    for (const auto& r : modem.records())
        if (r.rfind("SMS ", 0) == 0 || r.rfind("BAD ", 0) == 0) sms.push_back(r);
    EXPECT_EQ(sms, (std::vector<std::string>{"SMS +8613800138000 告警", "SMS +85291234567 告警",
                                             "SMS +8613800138000 OK", "SMS +85291234567 OK"}));
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);

    const std::string log = gsmLog();
    // Sent commands keep their own carriage return in the log, so it stands before the CRLF that
    // ends the line.
    EXPECT_NE(log.find(" Send:AT+CMGF=0\r\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Send:0011000D91683108108300F000080104544A8B66\r\n"), std::string::npos);
    EXPECT_NE(log.find(" Send:\x1a\r\r\n"), std::string::npos);
    // The modem's line ends are written as escapes: an answer is one log line.
    EXPECT_NE(log.find(" Recv:\\r\\n+CMGS: 1\\r\\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Recv:\\r\\n> "), std::string::npos);
}

TEST(GsmLogText, ControlBytesAndBackslashesAreEscaped)
{
    EXPECT_EQ(escapeModemText("\r\nOK\r\n"), "\\r\\nOK\\r\\n");
    // The explicit length of 9 is needed because the text holds a zero byte, at which a plain
    // literal would end. The backslash is doubled so that a real one cannot be mistaken for an
    // escape.
    EXPECT_EQ(escapeModemText(std::string("a\0\x1b[2J\x7f\\b", 9)), "a\\x00\\x1B[2J\\x7F\\\\b");
    EXPECT_EQ(escapeModemText("+CMGS: 1 告警"), "+CMGS: 1 告警");
}

// A modem that never stops talking, with line ends and a forged log line in its babble.
TEST_F(GsmWorker, BabblingModemGivesEscapedBoundedLogLines)
{
    // The test holds the master side itself and plays the modem, since it needs output that the
    // simulator would not give.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    configure(1, "MobileCount=1\r\n1=13800138000\r\n");
    // Replaces the mapping written by configure(), so COM3 now leads to this pseudo-terminal.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + slave + "\r\n");
    TGSMSettings settings = TGSMSettings::load();
    GsmTimings t = quick();
    t.afterOpen = 1500ms;  // long enough for the babble to pass the log's bound
    TGSM gsm(settings, t);
    ASSERT_TRUE(gsm.openNow()) << slave;
    std::atomic<bool> done = false;
    std::thread babble([&] {
        const std::string chunk = "RING\r\n2026-12-15 20:00:00 Send:AT+FORGED\r\n\x1b[2J\x07";
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        while (!done) {
            // The master is non-blocking, so a full buffer makes write fail instead of hanging.
            // The thread then sleeps briefly, sees done and can be joined.
            if (::write(master, chunk.data(), chunk.size()) < 0) std::this_thread::sleep_for(1ms);
        }
    });
    StopSignal stop;
    EXPECT_TRUE(gsm.openPort(stop));
    done = true;
    babble.join();
    ::close(master);

    const std::string log = gsmLog();
    ASSERT_FALSE(log.empty());
    std::size_t lines = 0, recvBytes = 0;
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
        const std::string line = log.substr(at, end - at);
        for (unsigned char c : line) ASSERT_GE(c, 0x20) << line;
        const auto recv = line.find(" Recv:");
        ASSERT_NE(recv, std::string::npos) << line;
        // If the line has no " Send:", find gives npos, the largest value, and the check holds. A
        // " Send:" from the babble may only stand behind the real " Recv:".
        EXPECT_LT(recv, line.find(" Send:")) << "a forged line: " << line;
        // 6 is the length of " Recv:". One received byte can grow to four characters, as 0x1B does
        // in "\x1B", hence the factor 4.
        EXPECT_LE(line.size(), recv + 6 + 4 * ModemPort::kMaxBurst) << "one burst a line";
        recvBytes += line.size() - recv - 6;
    }
    EXPECT_EQ(log.size(), log.rfind("\r\n") + 2) << "nothing after the last line end";
    // The extra 100 bytes leave room for the closing note about bytes not logged.
    EXPECT_LE(recvBytes, 4 * kGsmRecvLogBytes + 100);
    EXPECT_NE(log.find("more bytes not logged)"), std::string::npos);
}

TEST_F(GsmWorker, WithLogSwitchedOffNoGsmLogIsWritten)
{
    configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    QueueSms("告警");
    {
        TGSMThreadMgr mgr(quick());
        EXPECT_TRUE(mgr.drain(30s));
    }
    ASSERT_TRUE(modem.waitForMessages(1));
    // The message did go out, so the empty log comes from IsLog=0 and not from an idle worker.
    EXPECT_EQ(gsmLog(), "");
}

TEST_F(GsmWorker, WhileTheModemCannotBeOpenedTextsWaitAndGoOnceItIsThere)
{
    configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    QueueSms("告警");
    QueueSms("OK");
    // The manager starts before the modem exists, so its first attempts to open the port fail. The
    // same manager must later find the modem without being restarted.
    TGSMThreadMgr mgr(quick());
    EXPECT_FALSE(mgr.drain(300ms)) << "nothing can be tried without a modem";
    // A failed open must not use up the texts; both keep their slots and their order.
    EXPECT_EQ(SmsQueue[0], "告警");
    EXPECT_EQ(SmsQueue[1], "OK");

    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    EXPECT_TRUE(mgr.drain(30s));
    ASSERT_TRUE(modem.waitForMessages(2));
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);
    std::vector<std::string> sms;
    for (const auto& r : modem.records())
        if (r.rfind("SMS ", 0) == 0) sms.push_back(r);
    EXPECT_EQ(sms, (std::vector<std::string>{"SMS +8613800138000 告警", "SMS +8613800138000 OK"}));
}

TEST_F(GsmWorker, QueueingNeverWaitsOnTheModemAndClosingCutsTheLongPauseShort)
{
    configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    GsmTimings t = quick();
    t.afterCtrlZ = 1h;  // the worker sits in this pause once the modem has the message
    QueueSms("告警");
    auto mgr = std::make_unique<TGSMThreadMgr>(t);
    // Once the record exists the modem has the message, so the worker is in or about to enter the
    // hour-long pause.
    ASSERT_TRUE(modem.waitForMessages(1));
    // The worker is inside its modem conversation; the queue is free all the same.
    EXPECT_TRUE(QueueSms("second"));
    // Landing in slot 1 shows that the first text still holds slot 0 while it is being sent.
    EXPECT_EQ(SmsQueue[1], "second");
    // Must return promptly: a destructor that sat out the pause would block the test for an hour.
    mgr.reset();
    EXPECT_EQ(SmsQueue[1], "second") << "a text not yet tried stays queued";
}

}  // namespace
