#include "batterytest/UMonitor.h"

#include <QLabel>
#include <QPushButton>

#include "batterytest/RstTestChain.h"
#include "batterytest/TestTexts.h"
#include "protocol/uConst.h"

namespace bm {

TfrmRSTMonitor::TfrmRSTMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link, QWidget* parent)
    : TestWindow(group, std::move(link), parent)
{
    setObjectName("frmRSTMonitor");
    setWindowTitle(QString::fromUtf8(kRstMonitorCaption));
    lbl1->hide();
    btnCancelMonitor->hide();
    attach(std::make_unique<RstTestChain>(profile(), targetOf(group_)), ExchangeOptionsFor(ExchangeWindow::RSTMonitor));
}

void TfrmRSTMonitor::viewChanged()
{
    TestWindow::viewChanged();
    // The label and the cancel button belong to the following of a running test.
    lbl1->setVisible(view().cancelVisible);
    btnCancelMonitor->setVisible(view().cancelVisible);
}

}  // namespace bm
