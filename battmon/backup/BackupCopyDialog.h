#pragma once
// The shape of the small copy windows (restore, parameter backup and restore): a red bold label,
// a copy run on a worker thread when the window shows, its messages in order, then the window's
// timer, the final message and the window closes itself.
#include <QDialog>
#include <QFutureWatcher>
#include <QTimer>
#include <functional>

#include "backup/BackupCopies.h"

class QLabel;

namespace bm {

class BackupCopyDialog : public QDialog {
    Q_OBJECT
public:
    using Job = std::function<CopyOutcome()>;
    BackupCopyDialog(const QString& caption, const QString& label, int timerMs, Job job, QWidget* parent = nullptr);
    ~BackupCopyDialog() override;

    QTimer* progressTimer;
    bool copying() const { return watcher_.isRunning(); }
    const CopyOutcome& outcome() const { return outcome_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void copied();
    void timer1Timer();

    QLabel* label_;
    Job job_;
    QFutureWatcher<CopyOutcome> watcher_;
    CopyOutcome outcome_;
    bool started_ = false;
};

}  // namespace bm
