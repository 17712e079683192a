#pragma once
// "连接条电阻历史": the Inter log of the current group, walked when the window shows.
#include "history/HistoryWindow.h"

namespace bm {

class TfrmIntercellHistory : public THistoryWindow {
    Q_OBJECT
public:
    explicit TfrmIntercellHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

}  // namespace bm
