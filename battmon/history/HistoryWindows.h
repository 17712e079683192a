#pragma once
// The window of each measurement history, by the kind of log it reads.
#include <memory>

#include "history/HistoryWindow.h"

namespace bm {

// Makes the window of a log's kind on a group (the five measurement histories).
std::unique_ptr<THistoryWindow> makeHistoryWindow(LogKind kind, const TBatGroupRecord& group,
                                                  std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);

}  // namespace bm
