// Records of the measurement logs (cell voltage and resistance, group voltage/current,
// temperature, tie-bar) decoded from a device's words, shown, and kept as JSON and read back.
#include <QJsonDocument>

#include "FuzzInput.h"
#include "history/HistoryRecord.h"

namespace {
constexpr bm::LogKind kKinds[] = {bm::LogKind::Vol, bm::LogKind::Rst, bm::LogKind::GroupVI, bm::LogKind::Tmpr,
                                  bm::LogKind::Inter};
}

BATTMON_FUZZ_TARGET(History)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    const LogKind kind = kKinds[in.pick(5)];
    std::vector<std::vector<std::uint16_t>> rows;
    while (!in.empty() && rows.size() < 16) rows.push_back(in.words(in.byte()));
    for (const auto& row : rows) {
        const auto r = decodeHistoryRecord(kind, row);
        if (!r) continue;
        stampText(r->stamp, kHistoryStampGap);
        stampDateTime(r->stamp);
        historyRowTexts(*r);
        // Every value is shown and kept alike: a row's first values, and the JSON of short rows,
        // say what the rest would. Sixteen rows of 255 values each were most of a long run's cost.
        for (std::size_t i = 0; i < r->values.size() && i < 8; ++i) historyValueText(kind, r->values[i]);
        if (r->values.size() > 32) continue;
        const QJsonObject o = historyRecordJson(*r);
        const auto back = historyRecordFromJson(kind, o);
        if (!back || !(*back == *r)) bmfuzz::finding();
    }
    timedRecordsOf(decodeHistoryRecords(kind, rows));

    // A kept record as History.db holds it: JSON text that may have been edited or damaged.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data),
                                                                 static_cast<qsizetype>(size)));
    if (doc.isObject()) historyRecordFromJson(kind, doc.object());
    return 0;
}
