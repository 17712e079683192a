#pragma once
// "参数数据恢复": the parameter files from the chosen folder; the user file only for an administrator.
#include "backup/BackupCopyDialog.h"

namespace bm {

class TfrmParameterDataResume : public BackupCopyDialog {
    Q_OBJECT
public:
    TfrmParameterDataResume(const std::string& folder, bool administrator, QWidget* parent = nullptr);
};

}  // namespace bm
