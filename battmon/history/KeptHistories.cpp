/*
 * Connects the history hooks to the store by installing three functions. The two sinks submit
 * records to the writer and note a failure text under the returned ticket, which the writer's
 * finished and failed signals later remove. The source reads a date range through a separate store
 * connection, opened and closed around each read. The functions share their state through shared
 * pointers, and the hooks are emptied when the owner is destroyed.
 */
#include "history/KeptHistories.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "history/CapReader.h"
#include "history/HistoryKeeping.h"
#include "history/HistoryReader.h"
#include "history/HistoryWindow.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "store/HistoryStoreWriter.h"

namespace bm {

void keepHistories(store::HistoryStoreWriter& writer, QObject* owner)
{
    // Which group and kind each ticket stands for, so a failure reported later names them.
    auto tickets = std::make_shared<std::map<quint64, std::string>>();
    QObject::connect(&writer, &store::HistoryStoreWriter::finished, owner,
                     [tickets](quint64 t, int) { tickets->erase(t); });
    QObject::connect(&writer, &store::HistoryStoreWriter::failed, owner, [tickets](quint64 t, const QString& error) {
        const auto it = tickets->find(t);
        // The noted text ends where the error begins, so the two are simply joined; an unknown
        // ticket still gets its bare error logged.
        WriteGlobalLog(it != tickets->end() ? it->second + error.toStdString() : error.toStdString());
        if (it != tickets->end()) tickets->erase(it);
    });

    // Becomes null when the writer is destroyed, after which the sinks do nothing.
    QPointer<store::HistoryStoreWriter> w(&writer);
    historySink() = [w, tickets](LogKind kind, int tsId, int groupId, const std::vector<TimedHistoryRecord>& records) {
        if (!w || records.empty()) return;
        const quint64 t = w->submit(storeKindOf(kind), tsId, groupId, storedRecordsOf(records));
        (*tickets)[t] = keepFailureText(kind, tsId, groupId, "");
    };

    capSink() = [w, tickets](int tsId, int groupId, const std::vector<TimedRecordJson>& records) {
        if (!w || records.empty()) return;
        std::vector<store::StoredRecord> kept;
        for (const auto& r : records) kept.push_back({r.time, r.record, r.stamp});
        // For station 3, group 1 and the error "disk full", the logged line reads "历史记录保存失败: 站3 组1
        // cap: disk full".
        const quint64 t = w->submit(store::HistoryKind::Cap, tsId, groupId, std::move(kept));
        (*tickets)[t] = "历史记录保存失败: 站" + std::to_string(tsId) + " 组" + std::to_string(groupId) + " cap: ";
    };

    auto reader = std::make_shared<store::HistoryStore>();
    // The path is copied now, so reading does not depend on the writer still existing.
    const std::filesystem::path file = writer.file();
    historySource() = [reader, file](LogKind kind, int tsId, int groupId, const QDate& from, const QDate& to) {
        std::string error;
        if (!reader->isOpen()) {
            if (auto st = reader->open(file); !st) error = st.error;
        }
        std::vector<QJsonObject> out;
        if (error.empty()) {
            auto r = storedRecords(*reader, kind, tsId, groupId, from, to);
            if (r) out = std::move(r.value);
            else error = r.error;
        }
        // Not kept open between reads: an idle connection would keep the program from opening
        // the file again once its locks were lost (see StoreDb).
        reader->close();
        // Opening and reading failures both arrive here, and the caller then receives an empty
        // list.
        if (!error.empty()) {
            WriteGlobalLog("读取已存记录失败: " + error);
            showError("提示", "读取已存记录失败: " + error);
        }
        return out;
    };
    QObject::connect(owner, &QObject::destroyed, [] {
        historySink() = {};
        capSink() = {};
        historySource() = {};
    });
}

}  // namespace bm
