/*
 * Hands the base dialog a job that restores one group's backup, with folder, unit and group
 * captured at construction.
 */
#include "backup/UResume.h"

#include "platform/ProgramRoot.h"

namespace bm {

TfrmDeviceDataResume::TfrmDeviceDataResume(const std::string& folder, int unit, int group, QWidget* parent)
    : BackupCopyDialog("设备数据恢复", "正在恢复请稍候....", 50,
                       [folder, unit, group, data = dataDirPath()] { return restoreDeviceBackup(folder, data, unit, group); },
                       parent)
{
}

}  // namespace bm
