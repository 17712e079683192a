// The SMS worker against the modem simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include "AlertPeers.h"
#include "alerts/AlertQueues.h"
#include "alerts/uGSMThread.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

GsmTimings Quick()
{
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
    void SetUp() override { ClearQueue(SmsQueue, SmsQueueLock); }

    void Configure(int isLog, const std::string& numbers = "MobileCount=2\r\n1=13800138000\r\n2=+85291234567\r\n")
    {
        bmtest::WriteFileBytes(root / "GSMConfig.ini", "[GSMConfig]\r\nBaud=9600\r\nSPComm=3\r\nIsLog=" +
                                                           std::to_string(isLog) + "\r\n" + numbers);
        bmtest::WriteFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + modemLink().string() + "\r\n");
    }
    std::filesystem::path modemLink() const { return root / "modem"; }

    std::string GsmLog() const
    {
        std::string all;
        if (!std::filesystem::exists(root / "Log")) return all;
        for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
            if (f.path().filename().string().rfind("GSMLog_", 0) == 0) all += bmtest::ReadFileBytes(f.path());
        return all;
    }

    bmtest::TempRoot root;
};

// Written out by hand: "告警" is U+544A U+8B66; 13800138000 gets "+86" (13 digits, "F" pad);
// +85291234567 is sent as written (11 digits, one octet shorter).
const std::string kToFirst = "AT+CMGS=019\r" "0011000D91683108108300F0" "000801" "04544A8B66" "\x1a\r";
const std::string kToSecond = "AT+CMGS=018\r" "0011000B915892214365F7" "000801" "04544A8B66" "\x1a\r";

TEST_F(GsmWorker, EachTextGoesToEveryNumberAsExactCommandsAndPdus)
{
    Configure(1);
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    ASSERT_TRUE(QueueSms("告警"));
    ASSERT_TRUE(QueueSms("OK"));
    {
        TGSMThreadMgr mgr(Quick());
        EXPECT_TRUE(mgr.Drain(30s));
    }
    ASSERT_TRUE(modem.waitForMessages(4));
    const std::string okPdu = "AT+CMGS=019\r" "0011000D91683108108300F0" "000801" "04004F004B" "\x1a\r";
    const std::string okPdu2 = "AT+CMGS=018\r" "0011000B915892214365F7" "000801" "04004F004B" "\x1a\r";
    EXPECT_EQ(modem.raw(), "AT+CMGF=0\r" + kToFirst + kToSecond + "AT+CMGF=0\r" + okPdu + okPdu2);

    std::vector<std::string> sms;
    for (const auto& r : modem.records())
        if (r.rfind("SMS ", 0) == 0 || r.rfind("BAD ", 0) == 0) sms.push_back(r);
    EXPECT_EQ(sms, (std::vector<std::string>{"SMS +8613800138000 告警", "SMS +85291234567 告警",
                                             "SMS +8613800138000 OK", "SMS +85291234567 OK"}));
    EXPECT_EQ(PendingCount(SmsQueue, SmsQueueLock), 0u);

    const std::string log = GsmLog();
    EXPECT_NE(log.find(" Send:AT+CMGF=0\r\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Send:0011000D91683108108300F000080104544A8B66\r\n"), std::string::npos);
    EXPECT_NE(log.find(" Send:\x1a\r\r\n"), std::string::npos);
    EXPECT_NE(log.find(" Recv:\r\n+CMGS: 1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Recv:\r\n> "), std::string::npos);
}

TEST_F(GsmWorker, WithLogSwitchedOffNoGsmLogIsWritten)
{
    Configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    QueueSms("告警");
    {
        TGSMThreadMgr mgr(Quick());
        EXPECT_TRUE(mgr.Drain(30s));
    }
    ASSERT_TRUE(modem.waitForMessages(1));
    EXPECT_EQ(GsmLog(), "");
}

TEST_F(GsmWorker, WhileTheModemCannotBeOpenedTextsWaitAndGoOnceItIsThere)
{
    Configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    QueueSms("告警");
    QueueSms("OK");
    TGSMThreadMgr mgr(Quick());
    EXPECT_FALSE(mgr.Drain(300ms)) << "nothing can be tried without a modem";
    EXPECT_EQ(SmsQueue[0], "告警");
    EXPECT_EQ(SmsQueue[1], "OK");

    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    EXPECT_TRUE(mgr.Drain(30s));
    ASSERT_TRUE(modem.waitForMessages(2));
    EXPECT_EQ(PendingCount(SmsQueue, SmsQueueLock), 0u);
    std::vector<std::string> sms;
    for (const auto& r : modem.records())
        if (r.rfind("SMS ", 0) == 0) sms.push_back(r);
    EXPECT_EQ(sms, (std::vector<std::string>{"SMS +8613800138000 告警", "SMS +8613800138000 OK"}));
}

TEST_F(GsmWorker, QueueingNeverWaitsOnTheModemAndClosingCutsTheLongPauseShort)
{
    Configure(0, "MobileCount=1\r\n1=13800138000\r\n");
    bmtest::ModemSim modem(modemLink());
    ASSERT_TRUE(modem.ready()) << modem.errors();
    GsmTimings t = Quick();
    t.afterCtrlZ = 1h;  // the worker sits in this pause once the modem has the message
    QueueSms("告警");
    auto mgr = std::make_unique<TGSMThreadMgr>(t);
    ASSERT_TRUE(modem.waitForMessages(1));
    // The worker is inside its modem conversation; the queue is free all the same.
    EXPECT_TRUE(QueueSms("second"));
    EXPECT_EQ(SmsQueue[1], "second");
    mgr.reset();
    EXPECT_EQ(SmsQueue[1], "second") << "a text not yet tried stays queued";
}

}  // namespace
