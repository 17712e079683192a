// The sweep with the journal's hooks: every alarm word read and every link outcome reaches the
// journal, texts go through it, and a group's last raised bits from the journal keep a restart
// from raising again what was raised before it.
#include <gtest/gtest.h>

#include "SweepHarness.h"
#include "alerts/AlertQueues.h"

using namespace bm;
using bmtest::Group;

namespace {

struct Seen {
    std::vector<std::string> words;  // "<group> 0x<word>: <texts>"
    std::vector<std::string> links;  // "<group> linked|unlinked"
};

SweepJournalHooks HooksInto(Seen& seen, std::map<std::pair<int, int>, std::uint16_t> raised = {})
{
    SweepJournalHooks h;
    h.onAlarmWord = [&seen](const TGroupEntry& e, std::vector<std::string> texts) {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", e.AlarmWord);
        std::string line = e.Rec.BatGroupName + " " + word + ":";
        for (const auto& t : texts) line += " " + t;
        seen.words.push_back(line);
    };
    h.onLinkState = [&seen](const TGroupEntry& e) {
        seen.links.push_back(e.Rec.BatGroupName + (e.Linked ? " linked" : " unlinked"));
    };
    h.lastRaised = [raised](int ts, int g) -> std::optional<std::uint16_t> {
        auto it = raised.find({ts, g});
        if (it == raised.end()) return std::nullopt;
        return it->second;
    };
    return h;
}

TEST(SweepJournal, EveryWordAndLinkOutcomeReachesTheJournal_WhichQueuesTheTexts)
{
    ClearQueue(SmsQueue, SmsQueueLock);
    bmtest::SweepHarness h;
    Seen seen;
    h.sweep.SetJournalHooks(HooksInto(seen));
    const auto g1 = Group(1, "一号站", 1, "1#电池组");
    const auto g2 = Group(1, "一号站", 2, "2#电池组");
    h.load({g1, g2});
    h.sim(g1).alarmWord = 0x0011;
    h.sim(g2).silent = true;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_EQ(seen.words, std::vector<std::string>{"1#电池组 0x0011: 一号站-1#电池组 单体电压 告警 一号站-1#电池组 组压 告警"});
    EXPECT_EQ(seen.links, (std::vector<std::string>{"1#电池组 linked", "2#电池组 unlinked"}));
    // The hook queues; the sweep itself does not.
    EXPECT_EQ(PendingCount(SmsQueue, SmsQueueLock), 0u);
    EXPECT_EQ(h.alarmsSince(0).size(), 2u);

    h.start();
    h.runSweep();
    ASSERT_EQ(seen.words.size(), 2u);
    EXPECT_EQ(seen.words[1], "1#电池组 0x0011:");  // read again, nothing changed
}

TEST(SweepJournal, AfterARestart_RaisedBitsFromTheJournal_NoTextAgain_ClearedMeanwhileIsTold)
{
    bmtest::SweepHarness h;
    Seen seen;
    // The journal says: group 1 had 单体电压 and 组压 raised; group 2 nothing known.
    h.sweep.SetJournalHooks(HooksInto(seen, {{{1, 1}, 0x0011}}));
    const auto g1 = Group(1, "一号站", 1, "1#电池组");
    const auto g2 = Group(1, "一号站", 2, "2#电池组");
    h.load({g1, g2});
    h.sim(g1).alarmWord = 0x0001;  // 组压 cleared while the program was stopped
    h.sim(g2).alarmWord = 0x0001;
    h.start();
    h.runSweep();
    EXPECT_EQ(seen.words, (std::vector<std::string>{"1#电池组 0x0001: 一号站-1#电池组 组压 恢复",
                                                    "2#电池组 0x0001: 一号站-2#电池组 单体电压 告警"}));

    // A reload keeps the sweep's own state: the journal is not asked again for known groups.
    h.sweep.SetJournalHooks(HooksInto(seen, {{{1, 1}, 0xFFFF}, {{1, 2}, 0xFFFF}}));
    h.load({g1, g2});
    h.start();
    h.runSweep();
    EXPECT_EQ(seen.words.back(), "2#电池组 0x0001:");
}

}  // namespace
