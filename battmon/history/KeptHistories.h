#pragma once
// battmon's history store: every complete walk goes to `writer` (off the UI thread) and the
// windows read kept records through a connection of their own. A failed put is one global-log
// line; a failed read is that line and a box, since the user asked for the records.
class QObject;

namespace bm {
namespace store {
class HistoryStoreWriter;
}

// Both hooks are cleared when `owner` goes.
void keepHistories(store::HistoryStoreWriter& writer, QObject* owner);

}  // namespace bm
