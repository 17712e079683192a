/*
 * Declares the password form with its widgets public, while the UserStore that carries out the
 * change stays private and is reached through btnApplyClick.
 */
#pragma once
// TfrmModifyPassWord "修改密码": the logged-in user changes his password.
#include <QDialog>

#include "registry/UserStore.h"

class QLineEdit;
class QPushButton;

namespace bm {

class TfrmModifyPassWord : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModifyPassWord(QWidget* parent = nullptr, UserStore users = {});

    QLineEdit* edtUserName;
    QLineEdit* edtOriginalPassWord;
    QLineEdit* edtNewPassWord;
    QLineEdit* edtNewPassWordConfirm;
    QPushButton* btnApply;
    QPushButton* btnCancel;

public slots:
    void btnApplyClick();

private:
    UserStore users_;
};

}  // namespace bm
