/*
 * Shows modal message and input boxes for callers that know only the Dialogs interface. Its own
 * enums are mapped to Qt's icons and buttons on the way in, and the pressed button is mapped back
 * on the way out. Both calls block in a nested event loop until the user answers, so timers and
 * other events still run meanwhile.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace bm {
namespace {

// An empty caption falls back to the application's display name.
QString captionText(const std::string& caption)
{
    return caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption);
}

}  // namespace

DlgResult QtDialogs::message(const std::string& caption, const std::string& text, DlgIcon icon,
                             DlgButtons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(captionText(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case DlgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case DlgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case DlgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case DlgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case DlgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case DlgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case DlgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case DlgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case DlgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return DlgResult::Ok;
    case QMessageBox::Yes: return DlgResult::Yes;
    case QMessageBox::No: return DlgResult::No;
    // Takes Cancel and whatever else is not Ok, Yes or No, so a new button needs its own case
    // above.
    default: return DlgResult::Cancel;
    }
}

std::optional<std::string> QtDialogs::input(const std::string& caption, const std::string& prompt,
                                            const std::string& initial)
{
    // Tells a cancelled box from an accepted empty line: the first gives nullopt, the second an
    // empty string.
    bool ok = false;
    QString v = QInputDialog::getText(QApplication::activeWindow(), captionText(caption),
                                      QString::fromStdString(prompt), QLineEdit::Normal,
                                      QString::fromStdString(initial), &ok);
    if (!ok)
        return std::nullopt;
    return v.toStdString();
}

}  // namespace bm
