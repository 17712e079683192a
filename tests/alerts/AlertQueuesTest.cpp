#include <gtest/gtest.h>

#include <thread>

#include "alerts/AlertQueues.h"

using namespace bm;

namespace {

class Queues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearQueue(SmsQueue, SmsQueueLock);
        ClearQueue(MailQueue, MailQueueLock);
    }
};

TEST_F(Queues, TextGoesIntoFirstFreeSlotOfItsOwnQueueOnly)
{
    EXPECT_TRUE(QueueSms("a"));
    EXPECT_TRUE(QueueSms("b"));
    EXPECT_EQ(SmsQueue[0], "a");
    EXPECT_EQ(SmsQueue[1], "b");
    EXPECT_EQ(PendingCount(MailQueue, MailQueueLock), 0u);
    EXPECT_TRUE(QueueMail("c"));
    EXPECT_EQ(MailQueue[0], "c");
}

TEST_F(Queues, BlankSlotCountsAsFreeAndIsReused)
{
    SmsQueue[0] = " \t ";
    SmsQueue[1] = "held";
    EXPECT_TRUE(QueueSms("new"));
    EXPECT_EQ(SmsQueue[0], "new");
    EmptySlot(SmsQueue, SmsQueueLock, 0);
    EXPECT_TRUE(QueueSms("newer"));
    EXPECT_EQ(SmsQueue[0], "newer");
    EXPECT_EQ(SmsQueue[1], "held");
}

TEST_F(Queues, HundredTextsFillTheQueueAndTheNextIsDropped)
{
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(QueueMail("t" + std::to_string(i)));
    EXPECT_FALSE(QueueMail("one too many"));
    EXPECT_EQ(MailQueue[99], "t99");
    EXPECT_EQ(PendingCount(MailQueue, MailQueueLock), 100u);
    for (const auto& s : MailQueue) EXPECT_NE(s, "one too many");
}

TEST_F(Queues, BlankTextIsNotQueued)
{
    EXPECT_FALSE(QueueSms("  "));
    EXPECT_EQ(PendingCount(SmsQueue, SmsQueueLock), 0u);
}

TEST_F(Queues, QueuedTextsComeInSlotOrderWithTheirSlots)
{
    SmsQueue[5] = "five";
    SmsQueue[2] = "two";
    const auto texts = QueuedTexts(SmsQueue, SmsQueueLock);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].slot, 2u);
    EXPECT_EQ(texts[0].text, "two");
    EXPECT_EQ(texts[1].slot, 5u);
}

TEST_F(Queues, QueueingFromManyThreadsLosesNothingBelowCapacity)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) QueueSms(std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(PendingCount(SmsQueue, SmsQueueLock), 100u);
}

}  // namespace
