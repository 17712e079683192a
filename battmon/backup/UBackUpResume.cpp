/*
 * Runs the device backup as a chain of events on one dialog: the first show queues the start, the
 * exchange cycle reports progress and then a result, and a complete result hands a copy of the
 * registers to a worker thread. The watcher's signal brings the outcome back, and the dialog
 * accepts itself. While the worker runs, closing and rejecting are refused; otherwise both stop
 * the cycle and close the driver first.
 */
#include "backup/UBackUpResume.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "backup/BackupFiles.h"
#include "backup/DeviceBackupRun.h"
#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "platform/UiKit.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"

namespace bm {

TfrmDeviceDataBackup::TfrmDeviceDataBackup(const TBatGroupRecord& group, const std::string& folder,
                                           std::unique_ptr<DeviceLink> link, std::optional<ExchangeOptions> options,
                                           QWidget* parent)
    : QDialog(parent), group_(group), folder_(folder), link_(std::move(link)),
      why_(std::make_shared<std::string>()), backup_(targetOf(group))
{
    setWindowTitle("设备数据备份");
    auto* label = waitHint("此过程可能需较长时间请耐心等待...", this);
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setRange(0, kBackupBlocks);
    Gauge1->setValue(0);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(30, 24, 30, 24);
    lay->setSpacing(16);
    lay->addWidget(label);
    lay->addWidget(Gauge1);
    resize(420, 130);

    // The driver works on this object, so link_ must outlive it; it is declared before driver_ and
    // so destroyed after it.
    if (!link_) link_ = std::make_unique<QtDeviceLink>();
    ExchangeOptions o = options.value_or(deviceBackupOptions(why_));
    // A caller's options keep their pacing, but the reply check still shares why_, from which
    // finished() logs the reason.
    if (options) {
        o.check = backupReplyCheck(why_);
        o.logReplies = true;
    }
    driver_ = std::make_unique<ExchangeDriver>(o, targetOf(group_), *link_);
    run_ = std::make_unique<DeviceBackupRun>(*driver_, backup_);
    connect(run_.get(), &DeviceBackupRun::progressed, this, [this](const ConversationProgress& p) { Gauge1->setValue(p.done); });
    connect(run_.get(), &DeviceBackupRun::finished, this, [this](DeviceBackupRun::Result r) { finished(static_cast<int>(r)); });
}

TfrmDeviceDataBackup::~TfrmDeviceDataBackup()
{
    // The wait comes first so that the file write cannot outlast the window; run_ goes before the
    // driver it was built on is closed.
    watcher_.waitForFinished();
    run_.reset();
    if (driver_) driver_->close();
}

void TfrmDeviceDataBackup::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can be shown more than once; the cycle starts only the first time.
    if (started_) return;
    started_ = true;
    // A zero timer lets the show event finish before the first send or error message.
    QTimer::singleShot(0, this, &TfrmDeviceDataBackup::FormShow);
}

void TfrmDeviceDataBackup::FormShow()
{
    run_->start();
    if (backup_.state() == DeviceBackup::State::Failed) {
        // A unit or group number no frame can carry: nothing is sent.
        WriteGlobalLog("device backup of " + group_.TS_Name + "-" + group_.BatGroupName + ": " + backup_.error());
        showError("提示", backup_.error());
    }
}

// Takes an int because the header only forward-declares DeviceBackupRun and cannot name its nested
// enum.
void TfrmDeviceDataBackup::finished(int result)
{
    if (result != static_cast<int>(DeviceBackupRun::Result::Complete)) {
        // The cycle has shown its message; the window stays open until the user closes it.
        WriteGlobalLog("device backup of " + group_.TS_Name + "-" + group_.BatGroupName + " stopped: " +
                       backup_.error() + (why_->empty() ? "" : ": " + *why_));
        return;
    }
    driver_->close();
    std::vector<std::uint16_t> registers(backup_.registers().begin(), backup_.registers().end());
    // Connected before setFuture(), or a very quick copy could finish unnoticed.
    connect(&watcher_, &QFutureWatcher<CopyOutcome>::finished, this, &TfrmDeviceDataBackup::savedToDisk);
    // The job owns all its values, so the worker thread touches no member of the dialog.
    watcher_.setFuture(QtConcurrent::run(
        [regs = std::move(registers), data = dataDirPath(), unit = group_.CTRLM_Addr, grp = group_.BatGroupID,
         folder = folder_] { return saveDeviceBackup(regs, data, unit, grp, folder); }));
}

void TfrmDeviceDataBackup::savedToDisk()
{
    saved_ = watcher_.result();
    for (const auto& e : saved_->errors) WriteGlobalLog(e);
    for (const auto& m : saved_->messages) ShowMessage(m);
    // The window closes even when saved_ carries errors; callers read them through saved().
    accept();
}

void TfrmDeviceDataBackup::stopBackup()
{
    run_->stop();
    driver_->close();
}

void TfrmDeviceDataBackup::closeEvent(QCloseEvent* e)
{
    if (saving()) {
        e->ignore();  // the file is being written; the window closes by itself in a moment
        return;
    }
    // QDialog::closeEvent() calls reject() on a visible dialog, so stopBackup() can run twice and
    // must bear it.
    stopBackup();
    QDialog::closeEvent(e);
}

void TfrmDeviceDataBackup::reject()
{
    if (saving()) return;
    stopBackup();
    QDialog::reject();
}

}  // namespace bm
