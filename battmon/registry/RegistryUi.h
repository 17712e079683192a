#pragma once
// Small pieces the registry windows share.
#include <QDateTime>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>

class QDialog;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QWidget;

namespace bm {

// Every dialog a registry window opens is shown through here. The default runs it modally;
// tests install a runner that fills in the dialog and presses its buttons.
using ModalRunner = std::function<int(QDialog&)>;
int execModal(QDialog& dialog);
// Installs a runner; an empty one restores the default. Returns the previous one.
ModalRunner setModalRunner(ModalRunner runner);

inline QString qText(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string stdText(const QString& text) { return text.toStdString(); }

// Masks a password edit with '*'.
void maskWithStars(QLineEdit* edit);

// Lays out a registry dialog: its content above a row of buttons pushed to the right. Returns
// the row, for a dialog that puts something at its left end.
QHBoxLayout* layOutDialog(QDialog* dialog, QWidget* content, std::initializer_list<QWidget*> buttons);
QHBoxLayout* layOutDialog(QDialog* dialog, QLayout* content, std::initializer_list<QWidget*> buttons);

// Empties the edits and puts the cursor in the first, for the user to type them again.
void clearAndFocus(std::initializer_list<QLineEdit*> edits);

// Date-time value of a day number and back (local time, as the date picker shows it).
QDateTime dateTimeOfDayNumber(double dayNumber);
double dayNumberOf(const QDateTime& value);

}  // namespace bm
