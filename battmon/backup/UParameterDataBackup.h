#pragma once
// "参数数据备份": the three parameter files into the chosen folder.
#include "backup/BackupCopyDialog.h"

namespace bm {

class TfrmParameterDataBackup : public BackupCopyDialog {
    Q_OBJECT
public:
    explicit TfrmParameterDataBackup(const std::string& folder, QWidget* parent = nullptr);
};

}  // namespace bm
