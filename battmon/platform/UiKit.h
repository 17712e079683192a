#pragma once
// What the windows build alike: the report font of the record and reading windows, buttons and labels
// that the tests and style sheets find by object name, and the red bold hint above a wait.
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace bm {

// 宋体 where it is installed, else SimSun, else Noto Sans CJK SC; sized in pixels like the forms.
QFont reportFont(bool bold = false, int pixelSize = 14);

QPushButton* namedButton(const QString& text, const QString& objectName, QWidget* parent);
QPushButton* namedButton(const QString& text, const QString& objectName, QWidget* parent, const QFont& font);
QLabel* namedLabel(const QString& text, const QString& objectName, QWidget* parent);

// The red bold line that tells the user to wait; bold in the font it inherits.
QLabel* waitHint(const QString& text, QWidget* parent);

}  // namespace bm
