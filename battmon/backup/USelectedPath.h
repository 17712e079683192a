#pragma once
// "选择路径": the folder picker of the backups. The folder selected in the tree is shown in
// RichEdit1; "新建文件夹" makes a folder inside it; "确定" records BackupPath and opens the backup
// or restore window that BackupOp names. Left through its buttons only.
#include <QDialog>
#include <functional>
#include <string>

#include "registry/RunState.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace bm {

class FolderTreeModel;

class TfrmSelectedPath : public QDialog {
    Q_OBJECT
public:
    // Opens the window BackupOp names for BackupPath, modally on `parent`; the default opens the
    // backup windows of this folder.
    using Opener = std::function<void(BackupOperation backupOp, QWidget* parent)>;
    explicit TfrmSelectedPath(QWidget* parent = nullptr, Opener opener = {}, const std::string& startFolder = {});

    QLineEdit* pathEdit;
    QComboBox* driveBox;
    QTreeView* folderTree;
    QPushButton* btnCreatefolder;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void btnCreatefolderClick();
    void btnOKClick();
    void btnCancelClick();
    // Selects a folder in the tree (and so in RichEdit1).
    void selectFolder(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void directoryListBox1Change();
    void driveComboBox1Change();
    void showCurrentFolder();

    FolderTreeModel* model_;
    Opener opener_;
};

// The windows "确定" opens, by BackupOp, on the current group and BackupPath.
void openBackupWindow(BackupOperation backupOp, QWidget* parent);

}  // namespace bm
