/*
 * Gives the registry windows a replaceable way to run dialogs, a common dialog layout, edit
 * helpers, and conversion between day numbers and QDateTime. One runner, held in a function-local
 * static, decides whether execModal calls it or the dialog's own exec.
 */
#include "registry/RegistryUi.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

#include "registry/Conversions.h"

namespace bm {
namespace {

ModalRunner& installedRunner()
{
    static ModalRunner runner;
    return runner;
}

const QDate kDayZero(1899, 12, 30);

// Ends a dialog's box with its buttons, pushed to the right.
QHBoxLayout* addButtonRow(QVBoxLayout* box, std::initializer_list<QWidget*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* b : buttons) row->addWidget(b);
    box->addLayout(row);
    return row;
}

}  // namespace

int execModal(QDialog& dialog)
{
    if (installedRunner()) return installedRunner()(dialog);
    return dialog.exec();
}

ModalRunner setModalRunner(ModalRunner runner)
{
    // A moved-from std::function has an unspecified state, so the assignment below must follow
    // before the runner is used again.
    ModalRunner old = std::move(installedRunner());
    installedRunner() = std::move(runner);
    return old;
}

void maskWithStars(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // 42 is the character code of '*'.
    edit->setStyleSheet("lineedit-password-character: 42;");
}

QHBoxLayout* layOutDialog(QDialog* dialog, QWidget* content, std::initializer_list<QWidget*> buttons)
{
    // Constructing the box with the dialog installs it as the dialog's layout, so the dialog
    // becomes the parent of the content and buttons.
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(content);
    return addButtonRow(box, buttons);
}

QHBoxLayout* layOutDialog(QDialog* dialog, QLayout* content, std::initializer_list<QWidget*> buttons)
{
    auto* box = new QVBoxLayout(dialog);
    box->addLayout(content);
    return addButtonRow(box, buttons);
}

void clearAndFocus(std::initializer_list<QLineEdit*> edits)
{
    for (QLineEdit* e : edits) e->clear();
    if (edits.size() > 0) (*edits.begin())->setFocus();
}

QDateTime dateTimeOfDayNumber(double dayNumber)
{
    const CivilDate d = dateOfDayNumber(dayNumber);
    // The distance from the truncated value gives the time of day on both sides of zero: 2.25 and
    // -2.25 both mean 06:00.
    const double fraction = std::fabs(dayNumber - std::trunc(dayNumber));
    const int msecs = static_cast<int>(std::llround(fraction * 86400000.0)) % 86400000;
    return QDateTime(QDate(d.year, d.month, d.day), QTime::fromMSecsSinceStartOfDay(msecs));
}

double dayNumberOf(const QDateTime& value)
{
    const QDate date = value.date();
    const double days = dayNumberOf({date.year(), date.month(), date.day()});
    const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before day zero the fraction still counts forward within its day.
    return days >= 0 ? days + fraction : days - fraction;
}

}  // namespace bm
