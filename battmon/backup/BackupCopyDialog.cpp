#include "backup/BackupCopyDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "platform/UiKit.h"

namespace bm {

BackupCopyDialog::BackupCopyDialog(const QString& caption, const QString& label, int timerMs, Job job, QWidget* parent)
    : QDialog(parent), job_(std::move(job))
{
    setWindowTitle(caption);
    label_ = waitHint(label, this);
    label_->setAlignment(Qt::AlignCenter);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(40, 30, 40, 30);
    lay->addWidget(label_);
    resize(320, 110);
    progressTimer = new QTimer(this);
    progressTimer->setObjectName("Timer1");
    progressTimer->setInterval(timerMs);
    progressTimer->setSingleShot(false);
    connect(progressTimer, &QTimer::timeout, this, &BackupCopyDialog::timer1Timer);
    connect(&watcher_, &QFutureWatcher<CopyOutcome>::finished, this, &BackupCopyDialog::copied);
}

BackupCopyDialog::~BackupCopyDialog() { watcher_.waitForFinished(); }

void BackupCopyDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (started_) return;
    started_ = true;
    // The copies run on a worker: a slow or network folder never stops the window from painting.
    watcher_.setFuture(QtConcurrent::run(job_));
}

void BackupCopyDialog::copied()
{
    outcome_ = watcher_.result();
    for (const auto& e : outcome_.errors) WriteGlobalLog(e);
    // Each failure as it happened; the final note waits for the timer, as the windows always did.
    const std::size_t failures = outcome_.ok ? outcome_.messages.size() - 1 : outcome_.messages.size();
    for (std::size_t i = 0; i < failures; ++i) ShowMessage(outcome_.messages[i]);
    progressTimer->start();
}

void BackupCopyDialog::timer1Timer()
{
    progressTimer->stop();
    if (outcome_.ok && !outcome_.messages.empty()) ShowMessage(outcome_.messages.back());
    hide();
    accept();
}

void BackupCopyDialog::closeEvent(QCloseEvent* e)
{
    // A copy under way finishes first; it takes a moment and leaves no half file either way.
    if (copying())
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void BackupCopyDialog::reject()
{
    if (!copying()) QDialog::reject();
}

}  // namespace bm
