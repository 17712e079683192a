#pragma once
// TfrmLogin "登录". exec() returns Accepted only after a successful login (CurUser is then
// the user). Closing it any other way leaves the run not logged in, and the caller ends the
// program.
#include <QDialog>

#include "registry/UserStore.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace bm {

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget* parent = nullptr, UserStore users = {});

    QLineEdit* edtUserName;
    QLineEdit* edtPassWord;
    QPushButton* btnLogin;
    QPushButton* btnCancel;
    QLabel* lblRev;

    bool LoggedIn() const { return loggedIn_; }

public slots:
    void btnLoginClick();

private:
    UserStore users_;
    bool loggedIn_ = false;
};

}  // namespace bm
