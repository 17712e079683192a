/*
 * Keeps one shared progress window and shows, updates or hides it for whichever window is reading.
 * showReadProgress is the usual way in: it sets the bar, ties the window to its owner and then
 * shows it.
 */
#include "platform/UProgress.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/UiKit.h"

namespace bm {

namespace {
// The QPointer turns null when the window is deleted, so frmProgressbar then builds a new one
// instead of returning a dangling reference.
QPointer<TfrmProgressbar>& shared()
{
    static QPointer<TfrmProgressbar> w;
    return w;
}
}  // namespace

// These flags leave a title bar without a close button.
TfrmProgressbar::TfrmProgressbar(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmProgressbar");
    setWindowTitle(QStringLiteral("请稍候"));
    auto* lay = new QVBoxLayout(this);
    lblHint = waitHint(QStringLiteral("正在查看请稍候......"), this);
    lay->addWidget(lblHint);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName("ProgressBar1");
    progressBar->setTextVisible(false);
    lay->addWidget(progressBar);
    resize(320, 90);
}

void TfrmProgressbar::stepIt()
{
    // QProgressBar ignores a value above its maximum: from 9 of 10 with Step 3 the bar would stay
    // at 9 without the clamp.
    progressBar->setValue(std::min(progressBar->value() + Step, progressBar->maximum()));
}

void TfrmProgressbar::keepAbove(QWidget& owner)
{
    QWidget* top = owner.window();
    if (top == this) return;
    // The window handles exist once the native windows are created; the owner's would be at its
    // show anyway.
    top->winId();
    winId();
    QWindow* parent = top->windowHandle();
    QWindow* self = windowHandle();
    // Leaving early when the relation already holds spares a visible window the hide and show
    // below on repeated updates.
    if (!parent || !self || self->transientParent() == parent) return;
    // The window manager reads the relation when the window is mapped.
    const bool shown = isVisible();
    if (shown) hide();
    self->setTransientParent(parent);
    if (shown) show();
}

TfrmProgressbar& frmProgressbar()
{
    if (!shared()) shared() = new TfrmProgressbar;
    return *shared();
}

void setProgressWindow(TfrmProgressbar* w) { shared() = w; }

void showReadProgress(QWidget* owner, int maximum, int position, bool visible)
{
    auto& w = frmProgressbar();
    // Range first, because setValue drops a position outside the current range.
    w.progressBar->setRange(0, maximum);
    w.progressBar->setValue(position);
    if (!visible) {
        w.hide();
        return;
    }
    if (owner) w.keepAbove(*owner);
    // A window already on screen is not centred again, so it stays where the user moved it.
    if (w.isVisible()) return;
    if (owner) w.move(owner->window()->frameGeometry().center() - w.rect().center());
    w.show();
    w.raise();
}

}  // namespace bm
