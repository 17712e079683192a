#pragma once
// "组压电流历史记录": the GroupVI log of the current group, walked when the window shows.
#include "history/HistoryWindow.h"

namespace bm {

class TfrmGroupVolCurrentHistory : public THistoryWindow {
    Q_OBJECT
public:
    explicit TfrmGroupVolCurrentHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
};

}  // namespace bm
