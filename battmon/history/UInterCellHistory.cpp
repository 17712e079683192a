/*
 * Fixes the log kind to Inter and names the window; the rest comes from THistoryWindow.
 */
#include "history/UInterCellHistory.h"

namespace bm {

TfrmIntercellHistory::TfrmIntercellHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : THistoryWindow(LogKind::Inter, group, std::move(link), parent)
{
    setObjectName("frmIntercellHistory");
}

}  // namespace bm
