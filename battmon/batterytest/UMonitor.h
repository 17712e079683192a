#pragma once
// "内阻测试": writes the start command of the internal-resistance test to the current group's
// control unit, reports that it was accepted and follows the test's state until it ends; it may
// be cancelled while followed.
#include "batterytest/TestWindow.h"

namespace bm {

class TfrmRSTMonitor : public TestWindow {
    Q_OBJECT
public:
    explicit TfrmRSTMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {},
                            QWidget* parent = nullptr);

protected:
    void viewChanged() override;
};

}  // namespace bm
