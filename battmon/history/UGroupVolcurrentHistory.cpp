/*
 * Fixes the log kind to GroupVI and names the window; everything else it does comes from
 * THistoryWindow.
 */
#include "history/UGroupVolcurrentHistory.h"

namespace bm {

TfrmGroupVolCurrentHistory::TfrmGroupVolCurrentHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : THistoryWindow(LogKind::GroupVI, group, std::move(link), parent)
{
    setObjectName("frmGroupVolCurrentHistory");
}

}  // namespace bm
