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

    QTimer* Timer1;
    bool copying() const { return watcher_.isRunning(); }
    const CopyOutcome& outcome() const { return outcome_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void copied();
    void Timer1Timer();

    QLabel* label_;
    Job job_;
    QFutureWatcher<CopyOutcome> watcher_;
    CopyOutcome outcome_;
    bool started_ = false;
};

// "设备数据恢复": the current group's backup file from BackupPath into Data.
class TfrmDeviceDataResume : public BackupCopyDialog {
    Q_OBJECT
public:
    TfrmDeviceDataResume(const std::string& folder, int unit, int group, QWidget* parent = nullptr);
};

// "参数数据备份": the three parameter files into BackupPath.
class TfrmParameterDataBackup : public BackupCopyDialog {
    Q_OBJECT
public:
    explicit TfrmParameterDataBackup(const std::string& folder, QWidget* parent = nullptr);
};

// "参数数据恢复": the parameter files from BackupPath; the user file only for an administrator.
class TfrmParameterDataResume : public BackupCopyDialog {
    Q_OBJECT
public:
    TfrmParameterDataResume(const std::string& folder, bool administrator, QWidget* parent = nullptr);
};

}  // namespace bm
