/*
 * Builds the exit confirmation and ties its OK button to the remark. Each edit of the text runs
 * mmoRemarkChange, which enables or disables the button; the two buttons end the dialog through
 * accept and reject, and that result is the answer.
 */
#include "app/UExit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/UiKit.h"

namespace bm {

TfrmExit::TfrmExit(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmExit");
    setWindowTitle(QStringLiteral("确认退出"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("是否确定要关闭程序？"), this));
    lay->addWidget(new QLabel(QStringLiteral("注释:"), this));
    mmoRemark = new QPlainTextEdit(this);
    mmoRemark->setObjectName("mmoRemark");
    // Tab moves on to the next widget and is not typed into the remark.
    mmoRemark->setTabChangesFocus(true);
    lay->addWidget(mmoRemark);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = namedButton(QStringLiteral("确定"), "btnOK", this);
    btnOK->setDefault(true);
    // textChanged fires only on an edit, so the state for the empty remark has to be set here.
    btnOK->setEnabled(false);
    btnCancel = namedButton(QStringLiteral("取消"), "btnCancel", this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    connect(mmoRemark, &QPlainTextEdit::textChanged, this, &TfrmExit::mmoRemarkChange);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 240);
}

// trimmed() strips white space at both ends: " \n " leaves the button disabled, " a " enables it.
void TfrmExit::mmoRemarkChange() { btnOK->setEnabled(!mmoRemark->toPlainText().trimmed().isEmpty()); }

}  // namespace bm
