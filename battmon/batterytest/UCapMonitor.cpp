/*
 * Sets up the shared test window for the capacity test and carries its close permission beyond the
 * window's life.
 */
#include "batterytest/UCapMonitor.h"

#include "batterytest/TestTexts.h"
#include "protocol/uConst.h"

namespace bm {

TfrmCapMonitor::TfrmCapMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent,
                               CapTestTiming timing)
    : TestWindow(group, std::move(link), parent)
{
    setObjectName("frmCapMonitor");
    setWindowTitle(QString::fromUtf8(kCapMonitorCaption));
    attach(std::make_unique<CapTestChain>(profile(), targetOf(group_), capMonitorMayClose(), timing),
           capMonitorExchangeOptions());
}

void TfrmCapMonitor::viewChanged()
{
    TestWindow::viewChanged();
    // The constructor hands this same value to its chain, so a window opened later begins with
    // what was written last.
    capMonitorMayClose() = view().mayClose;
}

}  // namespace bm
