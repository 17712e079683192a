#pragma once
// "电池温度历史": the Tmpr log of the current group, walked when the window shows.
#include "history/HistoryWindow.h"

namespace bm {

class TfrmTmprHistory : public THistoryWindow {
    Q_OBJECT
public:
    explicit TfrmTmprHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

}  // namespace bm
