#pragma once
// "设备数据备份": reads the current group's 486 register blocks through the exchange cycle, then
// writes the backup file in Data and copies it into the chosen folder on a worker thread, and
// closes. A failure leaves the window open with its message; closing it ends the backup.
#include <QDialog>
#include <QFutureWatcher>
#include <memory>
#include <optional>

#include "backup/BackupCopies.h"
#include "backup/DeviceBackup.h"
#include "protocol/DeviceLink.h"
#include "registry/Records.h"

class QLabel;
class QProgressBar;

namespace bm {

class DeviceBackupRun;
class ExchangeDriver;

class TfrmDeviceDataBackup : public QDialog {
    Q_OBJECT
public:
    // Without a link the window opens its own UDP/serial link; `options` replaces the window's
    // exchange cycle (tests and benchmarks pace it differently).
    TfrmDeviceDataBackup(const TBatGroupRecord& group, const std::string& folder, std::unique_ptr<DeviceLink> link = {},
                         std::optional<ExchangeOptions> options = {}, QWidget* parent = nullptr);
    ~TfrmDeviceDataBackup() override;

    QProgressBar* Gauge1;
    const DeviceBackup& backup() const { return backup_; }
    bool saving() const { return watcher_.isRunning(); }
    // Set once the copy has finished (the window then closes).
    const std::optional<CopyOutcome>& saved() const { return saved_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void FormShow();
    void finished(int result);
    void savedToDisk();
    void stopBackup();

    TBatGroupRecord group_;
    std::string folder_;
    std::unique_ptr<DeviceLink> link_;
    std::shared_ptr<std::string> why_;
    std::unique_ptr<ExchangeDriver> driver_;
    DeviceBackup backup_;
    std::unique_ptr<DeviceBackupRun> run_;
    QFutureWatcher<CopyOutcome> watcher_;
    std::optional<CopyOutcome> saved_;
    bool started_ = false;
};

}  // namespace bm
