/*
 * Declares a dialog that collects a name, a password typed twice and a user type for its
 * UserStore.
 */
#pragma once
// TfrmAddUser "用户": a new user.
#include <QDialog>

#include "registry/UserStore.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace bm {

class TfrmAddUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddUser(QWidget* parent = nullptr, UserStore users = {});

    // The constructor creates these widgets, and the dialog deletes them.
    QLineEdit* edtUserName;
    QLineEdit* edtPassWord;
    QLineEdit* edtPassWordConfirm;
    QComboBox* cbUserType;
    QPushButton* btnApply;
    QPushButton* btnCancel;

public slots:
    void btnApplyClick();

private:
    UserStore users_;
};

}  // namespace bm
