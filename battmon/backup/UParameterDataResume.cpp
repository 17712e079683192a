/*
 * Hands the base dialog a job that restores parameter files from the folder into the data
 * directory.
 */
#include "backup/UParameterDataResume.h"

#include "platform/ProgramRoot.h"

namespace bm {

TfrmParameterDataResume::TfrmParameterDataResume(const std::string& folder, bool administrator, QWidget* parent)
    : BackupCopyDialog("参数数据恢复", "正在恢复请稍候....", 1000,
                       [folder, administrator, data = dataDirPath()] {
                           // The role was captured at construction; a later change of user does
                           // not alter it.
                           return restoreParameterFiles(folder, data,
                                                        administrator ? Restorer::Administrator : Restorer::Operator);
                       },
                       parent)
{
}

}  // namespace bm
