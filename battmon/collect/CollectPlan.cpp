/*
 * Picks the next collection from the groups, the settings and the last attempt noted for each
 * group and kind. Choosing records nothing, so the caller has to report each run through
 * attempted() for its interval to start again.
 */
#include "collect/CollectPlan.h"

namespace bm::collect {

void CollectPlan::attempted(int tsId, int groupId, HistoryKind kind, const QDateTime& at)
{
    last_[{tsId, groupId, kind}] = at;
}

QDateTime CollectPlan::lastAttempt(int tsId, int groupId, HistoryKind kind) const
{
    const auto it = last_.find({tsId, groupId, kind});
    return it == last_.end() ? QDateTime() : it->second;
}

std::optional<CollectJob> CollectPlan::next(const QDateTime& now, const std::set<std::string>& busy) const
{
    std::optional<CollectJob> best;
    std::optional<QDateTime> bestSince;  // when the best came due; invalid: never collected
    for (const PlanGroup& g : groups_) {
        if (busy.count(g.link) > 0) continue;
        for (HistoryKind kind : g.kinds) {
            // A last attempt later than now, as after the clock was set back, ranks below as if
            // there had been none.
            const QDateTime last = lastAttempt(g.tsId, g.groupId, kind);
            const auto due = settings_.nextDue(kind, last, now);
            if (!due || *due > now) continue;
            // What was never collected has waited longest.
            const QDateTime since =
                last.isValid() && last <= now ? last.addSecs(settings_.of(kind).interval.count()) : QDateTime();
            // An empty bestSince means no candidate yet; one holding an invalid time is a job
            // never collected, which nothing displaces. The strict comparison keeps file order on
            // ties: due since 10:00 replaces 10:05, but not another 10:00.
            const bool earlier = !bestSince || (bestSince->isValid() && (!since.isValid() || since < *bestSince));
            if (!earlier) continue;
            best = CollectJob{g.tsId, g.groupId, kind, g.link};
            bestSince = since;
        }
    }
    return best;
}

// Busy links are not looked at here, so a job can be due while next() returns none for it.
std::optional<QDateTime> CollectPlan::nextDue(const QDateTime& now) const
{
    std::optional<QDateTime> first;
    for (const PlanGroup& g : groups_)
        for (HistoryKind kind : g.kinds) {
            const auto due = settings_.nextDue(kind, lastAttempt(g.tsId, g.groupId, kind), now);
            if (due && (!first || *due < *first)) first = due;
        }
    return first;
}

}  // namespace bm::collect
