/*
 * Fixes the log kind to Vol and names the window; the rest is THistoryWindow's.
 */
#include "history/UHistory.h"

namespace bm {

TfrmHistory::TfrmHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : THistoryWindow(LogKind::Vol, group, std::move(link), parent)
{
    setObjectName("frmHistory");
}

}  // namespace bm
