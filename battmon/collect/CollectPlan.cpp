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
    QDateTime bestDue;
    for (const PlanGroup& g : groups_) {
        if (busy.count(g.link) > 0) continue;
        for (HistoryKind kind : g.kinds) {
            const auto due = settings_.nextDue(kind, lastAttempt(g.tsId, g.groupId, kind), now);
            if (!due || *due > now) continue;
            if (best && *due >= bestDue) continue;
            best = CollectJob{g.tsId, g.groupId, kind, g.link};
            bestDue = *due;
        }
    }
    return best;
}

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
