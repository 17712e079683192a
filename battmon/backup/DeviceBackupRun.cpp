/*
 * Translates the backup's steps into conversation steps and runs them on a real link. Actions
 * reach onAction, pass through the backup's handle() and come back as steps to carry out, while
 * signals relay progress and the result to the owner.
 */
#include "backup/DeviceBackupRun.h"

namespace bm {

Steps BackupConversation::stop()
{
    if (!running()) return {};
    backup_.stop();
    return {step::End{false}};
}

Steps BackupConversation::onAction(const Action& a)
{
    const bool reply = std::holds_alternative<act::ReplyArrived>(a) || std::holds_alternative<act::GoodReply>(a);
    Steps out = follow(backup_.handle(a));
    // Bad replies bring a Progress step too, though the block count in it stays put.
    if (reply) out.push_back(step::Progress{});
    return out;
}

Steps BackupConversation::follow(const DeviceBackup::Step& s)
{
    switch (s.kind) {
    case DeviceBackup::Step::None: return {};
    case DeviceBackup::Step::Send: return {step::Send{s.request, kTagBackupBlock, std::nullopt}};
    case DeviceBackup::Step::Complete:
    case DeviceBackup::Step::Failed: return {step::End{false}, step::Finished{s.kind}};
    // The one end reported without an End step before it.
    case DeviceBackup::Step::GaveUp: break;
    }
    return {step::Finished{s.kind}};
}

DeviceBackupRun::DeviceBackupRun(ExchangeDriver& driver, DeviceBackup& backup, QObject* parent)
    : QObject(parent), conversation_(backup), runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &DeviceBackupRun::acted);
    connect(&runner_, &ConversationRunner::progressed, this, &DeviceBackupRun::progressed);
    connect(&runner_, &ConversationRunner::finished, this, [this](int r) { emit finished(static_cast<Result>(r)); });
}

}  // namespace bm
