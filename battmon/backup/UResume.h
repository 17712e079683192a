#pragma once
// "设备数据恢复": the current group's backup file from the chosen folder into Data.
#include "backup/BackupCopyDialog.h"

namespace bm {

class TfrmDeviceDataResume : public BackupCopyDialog {
    Q_OBJECT
public:
    TfrmDeviceDataResume(const std::string& folder, int unit, int group, QWidget* parent = nullptr);
};

}  // namespace bm
