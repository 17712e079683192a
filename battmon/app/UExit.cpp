#include "app/UExit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    mmoRemark->setTabChangesFocus(true);
    lay->addWidget(mmoRemark);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    connect(mmoRemark, &QPlainTextEdit::textChanged, this, &TfrmExit::mmoRemarkChange);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 240);
}

void TfrmExit::mmoRemarkChange() { btnOK->setEnabled(!mmoRemark->toPlainText().trimmed().isEmpty()); }

}  // namespace bm
