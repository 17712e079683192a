/*
 * Shows the users in a two-column list and starts adding, deleting and password changes from it.
 * loadUsers rebuilds the list from the user file at construction, after an accepted add and after
 * a delete. The rows shown and the buttons enabled depend on the global CurUser, so that must be
 * set before the window is built. Errors while reading are logged, not shown.
 */
#include "registry/UUserInfo.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/OperationLogs.h"
#include "registry/RecordStore.h"
#include "registry/RegistryUi.h"
#include "registry/RunState.h"
#include "registry/UAddUser.h"
#include "registry/UModifyPassWord.h"

namespace bm {

TfrmUserInfo::TfrmUserInfo(QWidget* parent, UserStore users) : QDialog(parent), users_(std::move(users))
{
    setWindowTitle("用户信息");
    lvUserInfo = new QTreeWidget;
    lvUserInfo->setHeaderLabels({"用户名", "用户类型"});
    lvUserInfo->setColumnWidth(0, 80);
    lvUserInfo->setColumnWidth(1, 100);
    lvUserInfo->setRootIsDecorated(false);
    lvUserInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvUserInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnModifyPassWord = new QPushButton("修改密码");
    btnAddUser = new QPushButton("添加用户");
    btnDelUser = new QPushButton("删除用户");
    btnOK = new QPushButton("确定");

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnModifyPassWord, btnAddUser, btnDelUser}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* box = new QHBoxLayout(this);
    box->addWidget(lvUserInfo);
    box->addLayout(buttons);
    resize(360, 260);

    connect(btnModifyPassWord, &QPushButton::clicked, this, &TfrmUserInfo::btnModifyPassWordClick);
    connect(btnAddUser, &QPushButton::clicked, this, &TfrmUserInfo::btnAddUserClick);
    connect(btnDelUser, &QPushButton::clicked, this, &TfrmUserInfo::btnDelUserClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    loadUsers();
}

void TfrmUserInfo::loadUsers()
{
    lvUserInfo->clear();
    std::vector<TUserRecord> users;
    try {
        // Comes before ListUsers so that a missing file is created first. If either call throws,
        // `users` stays empty and the window still opens.
        users_.openUserFile();
        users = users_.ListUsers();
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    const bool admin = isAdministrator(CurUser);
    btnAddUser->setEnabled(admin);
    btnDelUser->setEnabled(admin);
    // For an operator userRows takes the row from CurUser, so he is listed even after a failed
    // read; an administrator then gets an empty list.
    for (const auto& row : userRows(users, CurUser))
        lvUserInfo->addTopLevelItem(new QTreeWidgetItem(QStringList{qText(row.name), qText(row.type)}));
}

void TfrmUserInfo::btnModifyPassWordClick()
{
    // No reload follows, since neither column shows anything a password change alters.
    TfrmModifyPassWord dialog(this, users_);
    execModal(dialog);
}

void TfrmUserInfo::btnAddUserClick()
{
    TfrmAddUser dialog(this, users_);
    if (execModal(dialog) == QDialog::Accepted) loadUsers();
}

void TfrmUserInfo::btnDelUserClick()
{
    const QList<QTreeWidgetItem*> rows = lvUserInfo->selectedItems();
    std::optional<UserRow> selected;
    if (!rows.isEmpty()) selected = UserRow{stdText(rows.front()->text(0)), stdText(rows.front()->text(1))};
    // Read afresh for the administrator count; the row count passed below still comes from the
    // list on screen.
    std::vector<TUserRecord> users;
    try {
        users = users_.ListUsers();
    } catch (const std::exception& e) {
        WriteGlobalLog(e.what());
    }
    // Must come before `selected->name` is used: the check refuses a null selection, so past it
    // `selected` holds a row.
    if (!checkUserDeletable(selected ? &*selected : nullptr, static_cast<std::size_t>(lvUserInfo->topLevelItemCount()), users))
        return;
    if (!confirmPrompt("您将要删除该用户。确定要删除吗?")) return;
    users_.DeleteUser(selected->name);
    loadUsers();
}

}  // namespace bm
