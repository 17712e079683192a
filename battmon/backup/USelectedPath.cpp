/*
 * Lets the user pick or create a folder and then starts an operation on it. The tree, the drive
 * box and the new-folder button all end in the path field, and the OK handler copies that field
 * into the shared BackupPath before it calls the opener. The default opener, openBackupWindow(),
 * picks the dialog by operation and reads BackupPath again, so that order matters. The picker
 * stays hidden until the opener returns.
 */
#include "backup/USelectedPath.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "backup/BackupFiles.h"
#include "backup/FolderTreeModel.h"
#include "backup/UBackUpResume.h"
#include "backup/UParameterDataBackup.h"
#include "backup/UParameterDataResume.h"
#include "backup/UResume.h"
#include "platform/Dialogs.h"
#include "platform/ProgramRoot.h"
#include "platform/UiKit.h"
#include "registry/RecordStore.h"
#include "registry/RegistryUi.h"
#include "registry/RunState.h"

namespace fs = std::filesystem;

namespace bm {

namespace {

// Goes through UTF-16, so the result does not depend on the platform's narrow encoding.
fs::path pathOf(const QString& s) { return fs::path(s.toStdU16String()); }

// Other registered groups whose backup file carries this group's name: said before the copy.
void noteSameName(const TBatGroupRecord& g)
{
    // Only a hint: an exception from the store ends here and the backup or restore goes on.
    try {
        const auto others = sameNameGroups(RecordStore().listAllGroups(), g.CTRLM_Addr, g.BatGroupID);
        if (!others.empty()) showInfo("提示", sameNameNote(g.CTRLM_Addr, g.BatGroupID, others));
    } catch (const std::exception&) {
        // The group file could not be read: nothing to compare with.
    }
}

}  // namespace

// The dialog is built from the shared state as it is at this moment; None matches no branch and
// opens nothing.
void openBackupWindow(BackupOperation op, QWidget* parent)
{
    if (op == BackupOperation::DeviceDataBackup) {
        ShowMessage(BackupPath);
        noteSameName(CurGroup);
        // The empty link and options make the dialog create its own QtDeviceLink and use the
        // default exchange options.
        TfrmDeviceDataBackup w(CurGroup, BackupPath, {}, {}, parent);
        execModal(w);
    } else if (op == BackupOperation::DeviceDataResume) {
        noteSameName(CurGroup);
        TfrmDeviceDataResume w(BackupPath, CurGroup.CTRLM_Addr, CurGroup.BatGroupID, parent);
        execModal(w);
    } else if (op == BackupOperation::ParameterDataBackup) {
        TfrmParameterDataBackup w(BackupPath, parent);
        execModal(w);
    } else if (op == BackupOperation::ParameterDataResume) {
        TfrmParameterDataResume w(BackupPath, isAdministrator(CurUser), parent);
        execModal(w);
    }
}

// An empty std::function tests false, so leaving the opener out selects openBackupWindow.
TfrmSelectedPath::TfrmSelectedPath(QWidget* parent, Opener opener, const std::string& startFolder)
    : QDialog(parent), opener_(opener ? std::move(opener) : Opener(openBackupWindow))
{
    setWindowTitle("选择路径");
    // No system menu and no close box: the window is left through its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName("RichEdit1");
    pathEdit->setReadOnly(true);
    driveBox = new QComboBox(this);
    driveBox->setObjectName("DriveComboBox1");
    for (const QFileInfo& d : QDir::drives()) driveBox->addItem(QDir::toNativeSeparators(d.absoluteFilePath()));
    model_ = new FolderTreeModel(this);
    folderTree = new QTreeView(this);
    folderTree->setObjectName("DirectoryListBox1");
    folderTree->setModel(model_);
    folderTree->header()->hide();
    btnCreatefolder = namedButton("新建文件夹", "btnCreatefolder", this);
    // Enter goes to the new-folder button. The other two give up auto-default, so they do not take
    // over Enter when they get the focus.
    btnCreatefolder->setDefault(true);
    btnOK = namedButton("确定", "btnOK", this);
    btnOK->setAutoDefault(false);
    btnCancel = namedButton("取消", "btnCancel", this);
    btnCancel->setAutoDefault(false);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel("备份文件存放路径：", this));
    lay->addWidget(pathEdit);
    lay->addWidget(driveBox);
    lay->addWidget(folderTree, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(btnCreatefolder);
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    lay->addLayout(row);
    resize(420, 460);

    // Connected only after the drives are filled in: the first item added becomes current and
    // would otherwise run driveComboBox1Change() before the start folder is chosen.
    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfrmSelectedPath::directoryListBox1Change);
    connect(driveBox, &QComboBox::currentIndexChanged, this, &TfrmSelectedPath::driveComboBox1Change);
    connect(btnCreatefolder, &QPushButton::clicked, this, &TfrmSelectedPath::btnCreatefolderClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmSelectedPath::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSelectedPath::btnCancelClick);

    const QString start = startFolder.empty() ? QString::fromStdU16String(programRoot().u16string())
                                              : QString::fromStdString(startFolder);
    // A start folder that does not exist falls back to the home directory, so the tree does not
    // open without a selection for that reason.
    selectFolder(QDir(start).exists() ? start : QDir::homePath());
}

void TfrmSelectedPath::selectFolder(const QString& path)
{
    const QModelIndex idx = model_->index(QDir::cleanPath(path));
    // A path the model does not know leaves both the selection and the path field as they were.
    if (!idx.isValid()) return;
    folderTree->setCurrentIndex(idx);
    folderTree->expand(idx);
    showCurrentFolder();
    // Set here as well, because no currentChanged signal comes when idx was already the current
    // folder.
    pathEdit->setText(QDir::toNativeSeparators(model_->filePath(idx)));
}

void TfrmSelectedPath::showCurrentFolder()
{
    // In the middle, with its parent above and its subfolders below.
    folderTree->scrollTo(folderTree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void TfrmSelectedPath::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The folder chosen before the window was laid out was scrolled in a tree of no height.
    showCurrentFolder();
}

void TfrmSelectedPath::directoryListBox1Change()
{
    const QModelIndex idx = folderTree->currentIndex();
    if (idx.isValid()) pathEdit->setText(QDir::toNativeSeparators(model_->filePath(idx)));
}

void TfrmSelectedPath::driveComboBox1Change() { selectFolder(QDir::fromNativeSeparators(driveBox->currentText())); }

void TfrmSelectedPath::btnCreatefolderClick()
{
    const auto name = dialogs().input("新建文件夹名称", "请输入文件夹名称", "新建文件夹");
    if (!name) return;
    // The check returns the message to show, or nothing for a usable name.
    if (auto bad = checkNewFolderName(*name)) {
        showInfo("提示", *bad);
        return;
    }
    // The new folder goes inside the one in the path field; the typed name is read as UTF-8.
    const fs::path folder = pathOf(QDir::fromNativeSeparators(pathEdit->text())) / fs::u8path(*name);
    std::error_code ec;
    // Tested first because create_directories() also returns false, without an error, for a folder
    // that already exists; the message below would then have no cause to give.
    if (fs::exists(folder, ec)) {
        ShowMessage(kFolderExists);
        return;
    }
    if (!fs::create_directories(folder, ec)) {
        showError("提示", "无法新建文件夹 " + folder.string() + "：" + ec.message());
        return;
    }
    // Selecting the new folder also puts it in the path field, so OK then uses it.
    selectFolder(QString::fromStdU16String(folder.u16string()));
}

void TfrmSelectedPath::btnOKClick()
{
    // Recorded even when the operation is None; in that case the picker simply stays open.
    BackupPath = QDir::fromNativeSeparators(pathEdit->text()).toStdString();
    const BackupOperation op = BackupOp;
    if (op == BackupOperation::None) return;
    hide();
    // Gets the picker's parent, not the picker, which is hidden by now.
    opener_(op, parentWidget());
    // The opener returns nothing, so the picker accepts however the operation ended.
    accept();
}

void TfrmSelectedPath::btnCancelClick() { reject(); }

void TfrmSelectedPath::keyPressEvent(QKeyEvent* e)
{
    // Esc would close the window past its buttons.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

}  // namespace bm
