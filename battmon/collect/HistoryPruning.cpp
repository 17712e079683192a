/*
 * Deletes, kind by kind, the records older than that kind's retention and reports each result,
 * failures included.
 */
#include "collect/HistoryPruning.h"

namespace bm::collect {

std::vector<PrunedKind> pruneHistory(store::HistoryStore& store, const CollectSettings& settings,
                                     const QDateTime& now)
{
    std::vector<PrunedKind> out;
    for (HistoryKind k : store::kHistoryKinds) {
        const auto& keep = settings.of(k).keep;
        if (!keep) continue;
        PrunedKind p;
        p.kind = k;
        // The retention counts in seconds: 86400 puts the limit exactly one day before `now`.
        p.before = now.addSecs(-keep->count());
        auto removed = store.pruneBefore(k, p.before);
        if (removed)
            p.removed = removed.value;
        else
            p.error = removed.error;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace bm::collect
