// What the collection plan picks on a fake clock: due times, the oldest due first, busy links,
// the quiet window and a clock set back.
#include <gtest/gtest.h>

#include "collect/CollectPlan.h"

using namespace bm::collect;
using bm::store::HistoryKind;

namespace {

// Asks a CollectPlan what to collect at times the tests pass in. Each test gives the plan its
// settings and groups, reports past attempts with attempted(), then asks next() for the job to do
// now or nextDue() for the time one falls due. A kind is due its interval after its last attempt,
// or at once if it has had none.
QDateTime At(int hour, int minute = 0) { return QDateTime(QDate(2026, 3, 2), QTime(hour, minute)); }

// All kinds are switched off first and the wanted one on afterwards; the other way round the loop
// would switch it off again.
CollectSettings Only(HistoryKind kind, std::chrono::seconds every)
{
    CollectSettings s;
    for (auto k : bm::store::kHistoryKinds) s.of(k).collected = false;
    s.of(kind).collected = true;
    s.of(kind).interval = every;
    return s;
}

PlanGroup Group(int ts, int g, std::string link, std::vector<HistoryKind> kinds)
{
    return PlanGroup{ts, g, std::move(link), std::move(kinds)};
}

}  // namespace

TEST(CollectPlan, NeverCollected_IsDueNow_InFileOrderThenKindOrder)
{
    CollectPlan plan;  // the defaults: everything collected
    plan.setGroups({Group(1, 1, "udp:a", {HistoryKind::GroupVi, HistoryKind::Event}),
                    Group(2, 1, "udp:b", {HistoryKind::Alarm})});
    EXPECT_EQ(plan.next(At(10)), (CollectJob{1, 1, HistoryKind::GroupVi, "udp:a"}));
    // A busy udp:a shuts out the whole first group, its Event too, so the later group gets its
    // turn. With both links busy next() has nothing to give, while nextDue() is not told of links
    // and still answers with the present time.
    EXPECT_EQ(plan.next(At(10), {"udp:a"}), (CollectJob{2, 1, HistoryKind::Alarm, "udp:b"}));
    EXPECT_FALSE(plan.next(At(10), {"udp:a", "udp:b"}));
    EXPECT_EQ(plan.nextDue(At(10)), At(10));
}

TEST(CollectPlan, DueItsIntervalAfterTheLastAttempt_AtTheBoundaryNotBefore)
{
    CollectPlan plan(Only(HistoryKind::GroupVi, std::chrono::hours(6)));
    plan.setGroups({Group(1, 1, "udp:a", {HistoryKind::GroupVi})});
    // 4:00 plus 6 h is 10:00, and that moment itself already counts as due.
    plan.attempted(1, 1, HistoryKind::GroupVi, At(4));
    struct Case {
        QDateTime now;
        bool due;
    };
    for (const Case& c : {Case{At(9, 59), false}, Case{At(10), true}, Case{At(10, 1), true}}) {
        SCOPED_TRACE(c.now.toString().toStdString());
        EXPECT_EQ(plan.next(c.now).has_value(), c.due);
    }
    EXPECT_EQ(plan.nextDue(At(5)), At(10));
}

TEST(CollectPlan, TheLongestOverdueGoesFirst_WhateverItsPlaceInTheFile)
{
    CollectSettings s;
    s.of(HistoryKind::Event).interval = std::chrono::hours(1);
    s.of(HistoryKind::GroupVi).interval = std::chrono::hours(6);
    CollectPlan plan(s);
    plan.setGroups({Group(1, 1, "udp:a", {HistoryKind::GroupVi}), Group(2, 1, "udp:b", {HistoryKind::Event})});
    plan.attempted(1, 1, HistoryKind::GroupVi, At(3));  // due at 9
    plan.attempted(2, 1, HistoryKind::Event, At(7));    // due at 8
    // At 10:00 Event is two hours overdue and GroupVi one, so the second group goes before the
    // first.
    EXPECT_EQ(plan.next(At(10)), (CollectJob{2, 1, HistoryKind::Event, "udp:b"}));
}

TEST(CollectPlan, NotCollected_NotDue_AndNothingToWaitFor)
{
    CollectPlan plan(Only(HistoryKind::Cap, std::chrono::hours(24)));
    plan.setGroups({Group(1, 1, "udp:a", {HistoryKind::Vol})});  // a kind the settings switch off
    EXPECT_FALSE(plan.next(At(10)));
    // No time comes back when nothing can ever fall due, so a caller has to cope with an empty
    // answer.
    EXPECT_FALSE(plan.nextDue(At(10)));
    plan.setGroups({});
    EXPECT_FALSE(plan.nextDue(At(10)));
}

TEST(CollectPlan, QuietWindow_MovesTheDueTimeToItsEnd)
{
    auto s = Only(HistoryKind::Alarm, std::chrono::hours(1));
    s.quiet = parseQuietWindow("22:00-06:00");
    CollectPlan plan(s);
    plan.setGroups({Group(1, 1, "udp:a", {HistoryKind::Alarm})});
    // 21:30 plus 1 h is 22:30, inside a window that runs over midnight, so the due time moves to
    // 6:00 of the next day.
    plan.attempted(1, 1, HistoryKind::Alarm, At(21, 30));
    EXPECT_FALSE(plan.next(At(23)));
    EXPECT_EQ(plan.nextDue(At(23)), QDateTime(QDate(2026, 3, 3), QTime(6, 0)));
}

TEST(CollectPlan, ALastAttemptInTheFuture_AClockSetBack_IsDueNow)
{
    CollectPlan plan(Only(HistoryKind::Vol, std::chrono::hours(24)));
    plan.setGroups({Group(1, 1, "serial:/dev/ttyS0", {HistoryKind::Vol})});
    // Counted from 12:00, the next turn would be noon of the next day, 28 h after the 8:00 the
    // clock now shows. An attempt later than now is therefore not waited on.
    plan.attempted(1, 1, HistoryKind::Vol, At(12));
    EXPECT_TRUE(plan.next(At(8)));
}
