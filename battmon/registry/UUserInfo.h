#pragma once
// TfrmUserInfo "用户信息": the users, with add, delete and change password. Administrators
// see and manage everyone; an operator sees himself and may only change his password.
#include <QDialog>

#include "registry/UserStore.h"

class QPushButton;
class QTreeWidget;

namespace bm {

class TfrmUserInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserInfo(QWidget* parent = nullptr, UserStore users = {});

    QTreeWidget* lvUserInfo;
    QPushButton* btnModifyPassWord;
    QPushButton* btnAddUser;
    QPushButton* btnDelUser;
    QPushButton* btnOK;

public slots:
    void loadUsers();
    void btnModifyPassWordClick();
    void btnAddUserClick();
    void btnDelUserClick();

private:
    UserStore users_;
};

}  // namespace bm
