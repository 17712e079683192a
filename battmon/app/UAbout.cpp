/*
 * Builds the about dialog from top to bottom: the picture from aboutPicture, a centred revision
 * label and an OK button wired to accept. The picture label, layout and button box are children of
 * the dialog, so Qt deletes them with it.
 */
#include "app/UAbout.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ShellArt.h"
#include "platform/UiKit.h"

namespace bm {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle(QStringLiteral("关于"));
    auto* lay = new QVBoxLayout(this);
    auto* img = new QLabel(this);
    img->setPixmap(aboutPicture());
    lay->addWidget(img);
    lblRev = namedLabel(QStringLiteral("Rev A.0"), "lblRev", this);
    lblRev->setAlignment(Qt::AlignCenter);
    lay->addWidget(lblRev);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(box);
}

}  // namespace bm
