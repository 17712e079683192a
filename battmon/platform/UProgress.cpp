#include "platform/UProgress.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace bm {

namespace {
QPointer<TfrmProgressbar>& shared()
{
    static QPointer<TfrmProgressbar> w;
    return w;
}
}  // namespace

TfrmProgressbar::TfrmProgressbar(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmProgressbar");
    setWindowTitle(QStringLiteral("请稍候"));
    auto* lay = new QVBoxLayout(this);
    lblHint = new QLabel(QStringLiteral("正在查看请稍候......"), this);
    lblHint->setStyleSheet("color: red; font-weight: bold;");
    lay->addWidget(lblHint);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setTextVisible(false);
    lay->addWidget(ProgressBar1);
    resize(320, 90);
}

void TfrmProgressbar::StepIt()
{
    ProgressBar1->setValue(std::min(ProgressBar1->value() + Step, ProgressBar1->maximum()));
}

TfrmProgressbar& frmProgressbar()
{
    if (!shared()) shared() = new TfrmProgressbar;
    return *shared();
}

void SetProgressWindow(TfrmProgressbar* w) { shared() = w; }

}  // namespace bm
