#pragma once
// "单体电压历史记录": the Vol log of the current group, walked when the window shows.
#include "history/HistoryWindow.h"

namespace bm {

class TfrmHistory : public THistoryWindow {
    Q_OBJECT
public:
    explicit TfrmHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

}  // namespace bm
