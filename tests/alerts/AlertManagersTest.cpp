// Both managers as a supervising program holds them.
#include <gtest/gtest.h>

#include "AlertPeers.h"
#include "alerts/AlertManagers.h"
#include "platform/Gbk.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

// Checks how AlertManagers works with the SMS and mail queues, which are shared by the whole
// process and outlive any one manager. Each test writes the settings it needs under root before it
// constructs the managers, since these decide which kinds are sent, then queues texts and looks at
// what drain returns and what is still pending.
class Managers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests leave texts queued on purpose, so both queues are emptied first or the pending
        // counts would include an earlier test's.
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }
    bmtest::TempRoot root;
};

TEST_F(Managers, WithoutSettingsNoWorkerRunsAndQueuedTextsStay)
{
    AlertManagers alerts;
    EXPECT_FALSE(alerts.hasSms());
    EXPECT_FALSE(alerts.hasMail());
    QueueSms("告警");
    QueueMail("告警");
    EXPECT_TRUE(alerts.drain(1s)) << "nothing to wait for";
    EXPECT_EQ(AlertManagers::pendingSms(), 1u);
    EXPECT_EQ(AlertManagers::pendingMail(), 1u);
}

TEST_F(Managers, OnlyTheConfiguredKindIsSentAndDrainWaitsForIt)
{
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready()) << sink.errors();
    // A number is listed, but with MobileCount=0 there is still no SMS side.
    bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\r\nMobileCount=0\r\n1=13800138000\r\n");
    bmtest::writeFileBytes(root / "SMTPConfig.ini",
                           toGbk("[comm]\r\nsmtp=127.0.0.1\r\nport=" + std::to_string(sink.port()) +
                                 "\r\nemail=alarm@station.example\r\nrecipientsCount=1\r\n1=ops@example.com\r\n"));
    SmtpTimings quick;
    quick.idle = 1h;  // only the drain starts a pass
    AlertManagers alerts({}, quick);
    EXPECT_FALSE(alerts.hasSms());
    ASSERT_TRUE(alerts.hasMail());
    QueueSms("一号站-1#电池组 组压 告警");
    QueueMail("一号站-1#电池组 组压 告警");
    EXPECT_TRUE(alerts.drain(60s));
    EXPECT_EQ(AlertManagers::pendingMail(), 0u);
    // drain returned true with this text still queued: it waits only for the kind that is
    // configured.
    EXPECT_EQ(AlertManagers::pendingSms(), 1u);
    ASSERT_TRUE(sink.waitForMessages(1));
}

TEST_F(Managers, DrainEndsWhenCancelled)
{
    // A modem that is not there: SMS texts can never be tried.
    bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\r\nSPComm=7\r\nMobileCount=1\r\n1=13800138000\r\n");
    // SPComm=7 leads to COM7, mapped here to a path under root where nothing was created.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM7=" + (root / "no-modem").string() + "\r\n");
    AlertManagers alerts;
    ASSERT_TRUE(alerts.hasSms());
    QueueSms("告警");
    std::stop_source cancel;
    // Stopped before drain is called, so the test doesn't sit out the 1h limit; drain returns
    // false and the text stays queued.
    cancel.request_stop();
    EXPECT_FALSE(alerts.drain(1h, cancel.get_token()));
    EXPECT_EQ(AlertManagers::pendingSms(), 1u);
}

}  // namespace
