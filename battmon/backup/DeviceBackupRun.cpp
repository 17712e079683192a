#include "backup/DeviceBackupRun.h"

namespace bm {

DeviceBackupRun::DeviceBackupRun(ExchangeDriver& driver, DeviceBackup& backup, QObject* parent)
    : QObject(parent), driver_(driver), backup_(backup)
{
    driver_.onAction = [this](const Action& a) { handle(a); };
}

DeviceBackupRun::~DeviceBackupRun() { driver_.onAction = nullptr; }

void DeviceBackupRun::start() { follow(backup_.start()); }

void DeviceBackupRun::stop()
{
    if (!running()) return;
    backup_.stop();
    driver_.end(false);
}

void DeviceBackupRun::handle(const Action& a)
{
    if (onAction) onAction(a);
    const bool reply = std::holds_alternative<act::ReplyArrived>(a) || std::holds_alternative<act::GoodReply>(a);
    follow(backup_.handle(a));
    if (reply && onProgress) onProgress(backup_);
}

void DeviceBackupRun::follow(const DeviceBackup::Step& s)
{
    switch (s.kind) {
    case DeviceBackup::Step::None: return;
    case DeviceBackup::Step::Send: driver_.start(s.request, kTagBackupBlock); return;
    case DeviceBackup::Step::Complete:
    case DeviceBackup::Step::Failed: driver_.end(false); break;
    case DeviceBackup::Step::GaveUp: break;
    }
    if (onFinished) onFinished(s.kind);
}

}  // namespace bm
