/*
 * Checks the two fixed alert queues, SMS and e-mail: which slot a text lands in, what happens when
 * all 100 slots are taken, and that parallel writers lose nothing. The queues are globals shared
 * by all tests here, so the fixture empties them before each test and gives each one its own
 * program root. Drops are verified through the log files written below that root.
 */
#include <gtest/gtest.h>

#include <thread>

#include "alerts/AlertQueues.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

class Queues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A text left over from an earlier test would shift the slots that the tests compare by
        // index.
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }
    bmtest::TempRoot root;  // a full queue writes to the global log
};

TEST_F(Queues, TextGoesIntoFirstFreeSlotOfItsOwnQueueOnly)
{
    EXPECT_TRUE(QueueSms("a"));
    EXPECT_TRUE(QueueSms("b"));
    EXPECT_EQ(SmsQueue[0], "a");
    EXPECT_EQ(SmsQueue[1], "b");
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
    EXPECT_TRUE(QueueMail("c"));
    EXPECT_EQ(MailQueue[0], "c");
}

TEST_F(Queues, BlankSlotCountsAsFreeAndIsReused)
{
    SmsQueue[0] = " \t ";
    SmsQueue[1] = "held";
    EXPECT_TRUE(QueueSms("new"));
    EXPECT_EQ(SmsQueue[0], "new");
    // Slot 1 stays occupied, so the next text must go back to the gap at 0 and not behind the last
    // one held.
    emptySlot(SmsQueue, SmsQueueLock, 0);
    EXPECT_TRUE(QueueSms("newer"));
    EXPECT_EQ(SmsQueue[0], "newer");
    EXPECT_EQ(SmsQueue[1], "held");
}

TEST_F(Queues, HundredTextsFillTheQueueAndTheNextIsDropped)
{
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(QueueMail("t" + std::to_string(i)));
    EXPECT_FALSE(QueueMail("one too many"));
    EXPECT_EQ(MailQueue[99], "t99");
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 100u);
    // The refused text must not have replaced a queued one either.
    for (const auto& s : MailQueue) EXPECT_NE(s, "one too many");
}

// The global-log lines of the program root, in order.
std::vector<std::string> globalLogLines(const bmtest::TempRoot& root)
{
    std::vector<std::string> lines;
    // directory_iterator throws on a missing directory, and here no Log folder simply means
    // nothing was logged.
    if (!std::filesystem::exists(root / "Log")) return lines;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) {
        const std::string text = bmtest::readFileBytes(f.path());
        // Splits at CRLF and steps over both bytes. Text after the last CRLF is not returned, so
        // an unfinished line does not count.
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Bundles a queueing function with the slots and lock behind it, so that one test body covers both
// queues; kind is the word the log line must use.
struct DropCase {
    const char* name;
    bool (*queue)(const std::string&);
    TStrArr* slots;
    TCriticalSectionDefined* lock;
    const char* kind;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
class FullQueue : public Queues, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FullQueue, EveryDroppedTextGetsAGlobalLogLineNamingIt)
{
    const auto& c = GetParam();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.queue("t" + std::to_string(i)));
    EXPECT_TRUE(globalLogLines(root).empty());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(c.queue("dropped " + std::to_string(i)));
    EXPECT_FALSE(c.queue("   "));  // nothing to queue: no drop
    auto lines = globalLogLines(root);
    // Five drops give five lines, while the blank text adds none. The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(lines[i].find(std::string(c.kind) + " queue full (100 texts)"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("dropped " + std::to_string(i)), std::string::npos) << lines[i];
    }

    // Freeing one slot is enough to end the full state: the next text is taken and the log stays
    // at five lines.
    emptySlot(*c.slots, *c.lock, 7);
    EXPECT_TRUE(c.queue("fits again"));
    EXPECT_EQ(globalLogLines(root).size(), 5u);
}
INSTANTIATE_TEST_SUITE_P(Queues, FullQueue,
                         ::testing::Values(DropCase{"Sms", &QueueSms, &SmsQueue, &SmsQueueLock, "SMS"},
                                           DropCase{"Mail", &QueueMail, &MailQueue, &MailQueueLock, "e-mail"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queues, BlankTextIsNotQueued)
{
    EXPECT_FALSE(QueueSms("  "));
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);
}

TEST_F(Queues, QueuedTextsComeInSlotOrderWithTheirSlots)
{
    // Filled in reverse, so slot order can be told apart from the order of writing.
    SmsQueue[5] = "five";
    SmsQueue[2] = "two";
    const auto texts = queuedTexts(SmsQueue, SmsQueueLock);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].slot, 2u);
    EXPECT_EQ(texts[0].text, "two");
    EXPECT_EQ(texts[1].slot, 5u);
}

TEST_F(Queues, QueueingFromManyThreadsLosesNothingBelowCapacity)
{
    std::vector<std::thread> threads;
    // 4 threads with 25 texts each make exactly 100, the capacity. Two threads picking the same
    // free slot would overwrite a text and leave the count below 100.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) QueueSms(std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 100u);
}

}  // namespace
