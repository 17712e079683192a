// What the journal takes from the sweep: every alarm word read, with the texts of its changed
// bits, and every link outcome come out as changes (the runner journals them and queues the
// texts once kept), and a group's last raised bits from the journal keep a restart from raising
// again what was raised before it.
#include <gtest/gtest.h>

#include "SweepHarness.h"
#include "alerts/AlertQueues.h"

using namespace bm;
using bmtest::Group;

namespace {

RaisedLookup raisedFrom(std::map<std::pair<int, int>, std::uint16_t> raised)
{
    return [raised](int ts, int g) -> std::optional<std::uint16_t> {
        auto it = raised.find({ts, g});
        if (it == raised.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SweepJournal, EveryWordAndLinkOutcomeIsAChange_TheSweepQueuesNothingItself)
{
    clearQueue(SmsQueue, SmsQueueLock);
    bmtest::SweepHarness h;
    h.textSink = nullptr;  // as with a journal: the runner hands the texts to it, not to the queues
    const auto g1 = Group(1, "一号站", 1, "1#电池组");
    const auto g2 = Group(1, "一号站", 2, "2#电池组");
    h.load({g1, g2});
    h.sim(g1).alarmWord = 0x0011;
    h.sim(g2).silent = true;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_EQ(h.changes, (std::vector<std::string>{"Word 0 0x0011: 一号站-1#电池组 单体电压 告警 一号站-1#电池组 组压 告警",
                                                   "Link 0 linked", "Link 1 unlinked"}));
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);
    EXPECT_EQ(h.alarmsSince(0).size(), 2u);

    h.start();
    h.runSweep();
    ASSERT_EQ(h.changes.size(), 6u);
    EXPECT_EQ(h.changes[3], "Word 0 0x0011:");  // read again, nothing changed
}

TEST(SweepJournal, AfterARestart_RaisedBitsFromTheJournal_NoTextAgain_ClearedMeanwhileIsTold)
{
    bmtest::SweepHarness h;
    h.textSink = nullptr;
    // The journal says: group 1 had 单体电压 and 组压 raised; group 2 nothing known.
    const auto g1 = Group(1, "一号站", 1, "1#电池组");
    const auto g2 = Group(1, "一号站", 2, "2#电池组");
    h.load({g1, g2}, raisedFrom({{{1, 1}, 0x0011}}));
    h.sim(g1).alarmWord = 0x0001;  // 组压 cleared while the program was stopped
    h.sim(g2).alarmWord = 0x0001;
    h.start();
    h.runSweep();
    EXPECT_EQ(h.changes, (std::vector<std::string>{"Word 0 0x0001: 一号站-1#电池组 组压 恢复", "Link 0 linked",
                                                   "Word 1 0x0001: 一号站-2#电池组 单体电压 告警", "Link 1 linked"}));

    // A reload keeps the sweep's own state: the journal is not asked again for known groups.
    h.load({g1, g2}, raisedFrom({{{1, 1}, 0xFFFF}, {{1, 2}, 0xFFFF}}));
    h.start();
    h.runSweep();
    EXPECT_EQ(h.changes.back(), "Link 1 linked");
    EXPECT_EQ(h.changes[h.changes.size() - 2], "Word 1 0x0001:");
}

}  // namespace
