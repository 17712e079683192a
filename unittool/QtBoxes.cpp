/*
 * Shows a modal message box, waits until it is closed and turns the button pressed into the tool's
 * own BoxResult.
 */
#include "QtBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace ut {

BoxResult QtBoxes::message(const std::string& caption, const std::string& text, BoxIcon icon, BoxButtons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption.empty() ? QStringLiteral("unittool") : QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    box.setStandardButtons(buttons == BoxButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    const int r = box.exec();
    // With a lone OK button, every way of closing the box means the same, so the result is not
    // looked at.
    if (buttons == BoxButtons::Ok) return BoxResult::Ok;
    // Whatever is not Yes, including a box dismissed with Esc, counts as No.
    return r == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No;
}

}  // namespace ut
