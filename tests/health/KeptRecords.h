#pragma once
// Records as a walk decodes them and the collection keeps them in History.db, for the health
// analysis and its window to read back.
#include <QDateTime>
#include <cstdint>
#include <vector>

#include "history/HistoryRecord.h"
#include "protocol/DeviceStamp.h"
#include "records/CapRecord.h"
#include "store/HistoryStore.h"

namespace bmtest {

// A cell voltage or resistance record: group voltage 53.5 V, float current 0.5 A, current
// `current` tenths of an A (0.8 A), ambient 25.0 °C; words per cell (mV, µΩ).
inline bm::store::StoredRecord cellRecord(bm::LogKind kind, const QDateTime& t, std::vector<std::uint16_t> words,
                                          std::uint16_t current = 8)
{
    bm::HistoryRecord r;
    r.kind = kind;
    r.stamp = *bm::stampOfDateTime(t);
    r.group = {535, 5, current, 250};
    r.values = std::move(words);
    return {t, bm::historyRecordJson(r)};
}

// Temperatures in tenths of a °C per point.
inline bm::store::StoredRecord temperatureRecord(const QDateTime& t, std::vector<std::uint16_t> tenths)
{
    bm::HistoryRecord r;
    r.kind = bm::LogKind::Tmpr;
    r.stamp = *bm::stampOfDateTime(t);
    r.values = std::move(tenths);
    return {t, bm::historyRecordJson(r)};
}

// A capacity test of 8 hours that gave `tenthsAh`.
inline bm::store::StoredRecord capacityRecord(const QDateTime& t, std::uint16_t tenthsAh)
{
    bm::CapRecord cap;
    cap.head.start = *bm::stampOfDateTime(t);
    cap.head.end = *bm::stampOfDateTime(t.addSecs(8 * 3600));
    cap.head.capacity = tenthsAh;
    return {t, bm::capRecordJson(cap)};
}

}  // namespace bmtest
