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
    Attach(std::make_unique<CapTestChain>(Profile(), TargetOf(group_), CapMonitorMayClose(), timing),
           CapMonitorExchangeOptions());
}

void TfrmCapMonitor::ViewChanged()
{
    TestWindow::ViewChanged();
    CapMonitorMayClose() = view().mayClose;
}

}  // namespace bm
