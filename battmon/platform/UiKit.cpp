/*
 * Small builders for fonts, buttons and labels, so that windows share one look and set object
 * names alike. Widgets made here belong to the parent they are given; with a null parent the
 * caller must delete them.
 */
#include "platform/UiKit.h"

#include <QLabel>
#include <QPushButton>

namespace bm {

QFont reportFont(bool bold, int pixelSize)
{
    QFont f(QStringLiteral("宋体"));
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QPushButton* namedButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

QPushButton* namedButton(const QString& text, const QString& objectName, QWidget* parent, const QFont& font)
{
    QPushButton* b = namedButton(text, objectName, parent);
    b->setFont(font);
    return b;
}

QLabel* namedLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    return l;
}

QLabel* waitHint(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Starts from the label's own font and changes only the weight, while the style sheet sets
    // just the colour.
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet("color: red");
    return l;
}

}  // namespace bm
