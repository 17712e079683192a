/*
 * Bridges the log reading code and the history store: it maps log kinds to store kinds, repacks
 * timed records for saving, words the failure line, and reads a date range back as bare JSON
 * objects. Store errors are passed on as failed results with their own text.
 */
#include "history/HistoryKeeping.h"

namespace bm {

store::HistoryKind storeKindOf(LogKind kind)
{
    // A new LogKind needs its own case here; without one it falls through to the final return and
    // is filed among the Vol records.
    switch (kind) {
    case LogKind::Vol: return store::HistoryKind::Vol;
    case LogKind::Rst: return store::HistoryKind::Rst;
    case LogKind::GroupVI: return store::HistoryKind::GroupVi;
    case LogKind::Tmpr: return store::HistoryKind::Tmpr;
    case LogKind::Inter: return store::HistoryKind::Inter;
    case LogKind::Month: return store::HistoryKind::Month;
    case LogKind::Event: return store::HistoryKind::Event;
    case LogKind::Alarm: return store::HistoryKind::Alarm;
    }
    return store::HistoryKind::Vol;
}

std::vector<store::StoredRecord> storedRecordsOf(const std::vector<TimedHistoryRecord>& records)
{
    std::vector<store::StoredRecord> out;
    out.reserve(records.size());
    for (const auto& r : records) out.push_back({r.time, r.record, r.stamp});
    return out;
}

std::string keepFailureText(LogKind kind, int tsId, int groupId, const std::string& why)
{
    return "历史记录保存失败: 站" + std::to_string(tsId) + " 组" + std::to_string(groupId) + " " +
           std::string(logKindName(kind)) + ": " + why;
}

store::StoreResult<std::vector<QJsonObject>> storedRecords(store::HistoryStore& store, LogKind kind, int tsId,
                                                           int groupId, const QDate& from, const QDate& to)
{
    // A closed store is opened on first use and left open for later calls.
    if (!store.isOpen()) {
        if (auto st = store.open(); !st) return store::StoreResult<std::vector<QJsonObject>>::failure(st.error);
    }
    auto r = store.range(storeKindOf(kind), tsId, groupId, from, to);
    if (!r) return store::StoreResult<std::vector<QJsonObject>>::failure(r.error);
    std::vector<QJsonObject> out;
    out.reserve(r.value.size());
    // The JSON objects are moved out of the local result, keeping the store's order; time and
    // stamp are dropped.
    for (auto& s : r.value) out.push_back(std::move(s.record));
    return store::StoreResult<std::vector<QJsonObject>>::success(std::move(out));
}

}  // namespace bm
