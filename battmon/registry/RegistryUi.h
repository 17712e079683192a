#pragma once
// Small pieces the registry windows share.
#include <QDateTime>
#include <QString>
#include <functional>
#include <string>

class QDialog;
class QLineEdit;

namespace bm {

// Every dialog a registry window opens is shown through here. The default runs it modally;
// tests install a runner that fills in the dialog and presses its buttons.
using ModalRunner = std::function<int(QDialog&)>;
int ExecModal(QDialog& dialog);
// Installs a runner; an empty one restores the default. Returns the previous one.
ModalRunner SetModalRunner(ModalRunner runner);

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string S(const QString& text) { return text.toStdString(); }

// Masks a password edit with '*'.
void MaskWithStars(QLineEdit* edit);

// Date-time value of a day number and back (local time, as the date picker shows it).
QDateTime DateTimeOfDayNumber(double dayNumber);
double DayNumberOf(const QDateTime& value);

}  // namespace bm
