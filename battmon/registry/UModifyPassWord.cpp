/*
 * Takes the old password and the new one twice, and leaves the decision to
 * UserStore::ChangePassword. Its result drives the form: it closes, or it stays open with the
 * fields that must be typed again emptied.
 */
#include "registry/UModifyPassWord.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "registry/RegistryUi.h"
#include "registry/RunState.h"

namespace bm {

TfrmModifyPassWord::TfrmModifyPassWord(QWidget* parent, UserStore users) : QDialog(parent), users_(std::move(users))
{
    setWindowTitle("修改密码");
    // Read once at construction, so a later change of CurUser does not reach a dialog that already
    // exists.
    edtUserName = new QLineEdit(qText(CurUser.UserName));
    edtUserName->setReadOnly(true);
    edtOriginalPassWord = new QLineEdit;
    edtNewPassWord = new QLineEdit;
    edtNewPassWordConfirm = new QLineEdit;
    for (QLineEdit* e : {edtOriginalPassWord, edtNewPassWord, edtNewPassWordConfirm}) maskWithStars(e);
    btnApply = new QPushButton("应用");
    btnApply->setDefault(true);
    btnCancel = new QPushButton("取消");

    auto* form = new QFormLayout;
    form->addRow("用户名", edtUserName);
    form->addRow("原密码", edtOriginalPassWord);
    form->addRow("新密码", edtNewPassWord);
    form->addRow("新密码确认", edtNewPassWordConfirm);
    layOutDialog(this, form, {btnApply, btnCancel});
    setMinimumWidth(300);

    connect(btnApply, &QPushButton::clicked, this, &TfrmModifyPassWord::btnApplyClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmModifyPassWord::btnApplyClick()
{
    switch (users_.ChangePassword(stdText(edtUserName->text()), stdText(edtOriginalPassWord->text()), stdText(edtNewPassWord->text()),
                                  stdText(edtNewPassWordConfirm->text()))) {
    case UserOpResult::Done:
    // Both results end in accept(), so the dialog's return code does not tell a changed password
    // from a declined change.
    case UserOpResult::Declined: accept(); break;
    case UserOpResult::WrongPassword:
        clearAndFocus({edtOriginalPassWord, edtNewPassWord, edtNewPassWordConfirm});
        break;
    case UserOpResult::BlankPassword:
    // The old password is kept here, because the new pair alone was rejected.
    case UserOpResult::PasswordMismatch: clearAndFocus({edtNewPassWord, edtNewPassWordConfirm}); break;
    // Other results leave the dialog open with its fields as typed.
    default: break;
    }
}

}  // namespace bm
