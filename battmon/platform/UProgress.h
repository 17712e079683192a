#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;

namespace bm {

// "请稍候": the one progress window that the reading windows show, size and step while they
// read. It lives for the whole run, hidden between uses.
class TfrmProgressbar : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgressbar(QWidget* parent = nullptr);

    QLabel* lblHint;
    QProgressBar* progressBar;
    int Step = 1;

    // One step; the bar stops at its maximum.
    void stepIt();
    // Makes this window a transient child of `owner`'s window, so that a window manager keeps
    // it above the window that started the read (a parentless one went behind a modal window).
    void keepAbove(QWidget& owner);
};

// The shared instance: created at start-up by the program, or on first use (tests, tools).
TfrmProgressbar& frmProgressbar();
void setProgressWindow(TfrmProgressbar* w);

// The shared window as a read that `owner` started wants it: range, position, shown above
// `owner` (centred on it when it appears) or hidden.
void showReadProgress(QWidget* owner, int maximum, int position, bool visible);

}  // namespace bm
