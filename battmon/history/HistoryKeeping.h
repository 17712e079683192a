#pragma once
// The measurement histories kept in History.db: every complete walk hands its records to the
// store, and the windows read a date range of them back. A store that fails never stops a walk:
// the failure goes to the global log (battmon) or stderr (battctl) and the walk's result stands.
#include <QDate>
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryRecord.h"
#include "protocol/LogAddressing.h"
#include "store/HistoryKind.h"
#include "store/HistoryStore.h"

namespace bm {

store::HistoryKind storeKindOf(LogKind kind);
std::vector<store::StoredRecord> storedRecordsOf(const std::vector<TimedHistoryRecord>& records);

// "历史记录保存失败" line for the global log, naming the group, the kind and the reason.
std::string keepFailureText(LogKind kind, int tsId, int groupId, const std::string& why);

// The stored records of a group for [from, to] as JSON objects; the error when the file
// cannot be read.
store::StoreResult<std::vector<QJsonObject>> storedRecords(store::HistoryStore& store, LogKind kind, int tsId,
                                                           int groupId, const QDate& from, const QDate& to);

}  // namespace bm
