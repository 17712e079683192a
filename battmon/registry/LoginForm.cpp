/*
 * Asks for a user name and password and closes as accepted only when the user store reports
 * LoggedIn. After any other result the dialog stays open for another try.
 */
#include "registry/LoginForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "registry/RegistryUi.h"

namespace bm {

TfrmLogin::TfrmLogin(QWidget* parent, UserStore users) : QDialog(parent), users_(std::move(users))
{
    setWindowTitle("登录");
    edtUserName = new QLineEdit;
    edtPassWord = new QLineEdit;
    maskWithStars(edtPassWord);
    btnLogin = new QPushButton("登录");
    btnLogin->setDefault(true);
    btnCancel = new QPushButton("退出");
    lblRev = new QLabel("A6.1");

    auto* form = new QFormLayout;
    form->addRow("用户名", edtUserName);
    form->addRow("密码", edtPassWord);
    // The row returned by layOutDialog takes the label at index 0, ahead of the buttons.
    layOutDialog(this, form, {btnLogin, btnCancel})->insertWidget(0, lblRev);
    setMinimumWidth(300);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLogin::btnLoginClick()
{
    // Cleared first, so a failed attempt never keeps an earlier success.
    loggedIn_ = false;
    if (users_.Login(stdText(edtUserName->text()), stdText(edtPassWord->text())) != LoginResult::LoggedIn) return;
    loggedIn_ = true;
    accept();
}

}  // namespace bm
