/*
 * Chooses the window class for a log kind and builds it on the group, passing ownership of the
 * link to the new window.
 */
#include "history/HistoryWindows.h"

#include "history/UGroupVolcurrentHistory.h"
#include "history/UHistory.h"
#include "history/UInterCellHistory.h"
#include "history/USingleRstHistory.h"
#include "history/UTmprHistory.h"

namespace bm {

std::unique_ptr<THistoryWindow> makeHistoryWindow(LogKind kind, const TBatGroupRecord& group,
                                                  std::unique_ptr<DeviceLink> link, QWidget* parent)
{
    switch (kind) {
    case LogKind::Vol: return std::make_unique<TfrmHistory>(group, std::move(link), parent);
    case LogKind::Rst: return std::make_unique<TfrmSingleRSTHistory>(group, std::move(link), parent);
    case LogKind::GroupVI: return std::make_unique<TfrmGroupVolCurrentHistory>(group, std::move(link), parent);
    case LogKind::Tmpr: return std::make_unique<TfrmTmprHistory>(group, std::move(link), parent);
    case LogKind::Inter: return std::make_unique<TfrmIntercellHistory>(group, std::move(link), parent);
    // Other log kinds have no window here, so a caller must check for null; the link was not moved
    // on and is destroyed with the parameter.
    default: return nullptr;
    }
}

}  // namespace bm
