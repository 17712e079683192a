#pragma once
// The retention pass: for every kind with a retention (keep_<kind> of Collect.ini), the records
// of every group dated before now minus the retention leave History.db, one transaction per
// kind. Kinds that keep everything are not touched. The file does not shrink: SQLite reuses the
// freed pages for the records that follow.
#include <QDateTime>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/CollectSettings.h"
#include "store/HistoryStore.h"

namespace bm::collect {

struct PrunedKind {
    HistoryKind kind = HistoryKind::Vol;
    QDateTime before;          // records dated before this went
    std::int64_t removed = 0;
    std::string error;         // empty when the kind was pruned; its records are then untouched
};

// One entry per kind with a retention, in kHistoryKinds order; a kind that fails leaves the
// others to go on.
std::vector<PrunedKind> pruneHistory(store::HistoryStore& store, const CollectSettings& settings,
                                     const QDateTime& now);

}  // namespace bm::collect
