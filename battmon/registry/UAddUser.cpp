/*
 * Builds the new-user dialog and passes its entries to the user store when the apply button is
 * clicked. The store's result decides whether the dialog closes or which edits are emptied for
 * another try.
 */
#include "registry/UAddUser.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "registry/RegistryUi.h"

namespace bm {

TfrmAddUser::TfrmAddUser(QWidget* parent, UserStore users) : QDialog(parent), users_(std::move(users))
{
    setWindowTitle("用户");
    // Created without a parent; layOutDialog below places them in the dialog's layout, which makes
    // the dialog their owner.
    edtUserName = new QLineEdit;
    edtPassWord = new QLineEdit;
    edtPassWordConfirm = new QLineEdit;
    maskWithStars(edtPassWord);
    maskWithStars(edtPassWordConfirm);
    cbUserType = new QComboBox;
    // Being editable, the box can hold text outside its two items, and AddUser receives whatever
    // stands there.
    cbUserType->setEditable(true);
    cbUserType->addItems({"管理员", "操作员"});
    cbUserType->setEditText("管理员");
    btnApply = new QPushButton("应用");
    btnCancel = new QPushButton("取消");

    auto* form = new QFormLayout;
    form->addRow("用户名", edtUserName);
    form->addRow("密码", edtPassWord);
    form->addRow("密码确认", edtPassWordConfirm);
    form->addRow("用户类别", cbUserType);
    layOutDialog(this, form, {btnApply, btnCancel});
    setMinimumWidth(300);

    connect(btnApply, &QPushButton::clicked, this, &TfrmAddUser::btnApplyClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddUser::btnApplyClick()
{
    switch (users_.AddUser(stdText(edtUserName->text()), stdText(edtPassWord->text()), stdText(edtPassWordConfirm->text()),
                           stdText(cbUserType->currentText()))) {
    case UserOpResult::Done: accept(); break;
    case UserOpResult::NameTaken:
    // The password edits keep their text, so only the name has to be typed again.
    case UserOpResult::BlankName: clearAndFocus({edtUserName}); break;
    case UserOpResult::BlankPassword:
    case UserOpResult::PasswordMismatch: clearAndFocus({edtPassWord, edtPassWordConfirm}); break;
    // Other results leave the dialog open with its entries unchanged.
    default: break;
    }
}

}  // namespace bm
