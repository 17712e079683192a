#pragma once
// "容量测试": starts the capacity test of the current group, follows it (state, capacity taken
// out, time, group voltage, current, lowest cell) until the unit ends it, and cancels it on request.
#include "batterytest/CapTestChain.h"
#include "batterytest/TestWindow.h"

namespace bm {

class TfrmCapMonitor : public TestWindow {
    Q_OBJECT
public:
    explicit TfrmCapMonitor(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {},
                            QWidget* parent = nullptr, CapTestTiming timing = {});

protected:
    void viewChanged() override;
};

}  // namespace bm
