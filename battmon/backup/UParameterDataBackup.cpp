/*
 * Hands the base dialog a copy job that owns its folder and the data path, read at construction.
 */
#include "backup/UParameterDataBackup.h"

#include "platform/ProgramRoot.h"

namespace bm {

TfrmParameterDataBackup::TfrmParameterDataBackup(const std::string& folder, QWidget* parent)
    : BackupCopyDialog("参数数据备份", "正在备份请稍候....", 10,
                       [folder, data = dataDirPath()] { return backupParameterFiles(data, folder); }, parent)
{
}

}  // namespace bm
