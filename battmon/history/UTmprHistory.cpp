/*
 * Fixes the log kind to Tmpr and names the window; the rest is THistoryWindow's.
 */
#include "history/UTmprHistory.h"

namespace bm {

TfrmTmprHistory::TfrmTmprHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : THistoryWindow(LogKind::Tmpr, group, std::move(link), parent)
{
    setObjectName("frmTmprHistory");
}

}  // namespace bm
