#pragma once
// One device backup as a conversation on a real link: the backup's requests one at a time, its
// progress, and the end of the conversation. What happens with the registers read (the file, the
// copy) is the owner's: the window does it off the UI thread, battctl at once.
#include <QObject>

#include "backup/DeviceBackup.h"
#include "protocol/ConversationRunner.h"

namespace bm {

// The backup's steps as the conversation's, without any I/O. The progress counts blocks.
class BackupConversation : public Conversation {
public:
    explicit BackupConversation(DeviceBackup& backup) : backup_(backup) {}

    Steps start() { return follow(backup_.start()); }
    // Cancel: the conversation ends and nothing more is taken.
    Steps stop();
    Steps onAction(const Action& a) override;
    ConversationProgress progress() const override { return {kBackupBlocks, backup_.blocksDone(), true}; }
    bool running() const { return backup_.state() == DeviceBackup::State::Running; }

private:
    static Steps follow(const DeviceBackup::Step& s);

    DeviceBackup& backup_;
};

class DeviceBackupRun : public QObject {
    Q_OBJECT
public:
    using Result = DeviceBackup::Step::Kind;  // Complete, Failed or GaveUp

    // The driver should run deviceBackupOptions(); the owner closes it after the run is gone.
    DeviceBackupRun(ExchangeDriver& driver, DeviceBackup& backup, QObject* parent = nullptr);

    void start() { runner_.carryOut(conversation_.start()); }
    // Cancel: the conversation ends and nothing more is taken.
    void stop() { runner_.carryOut(conversation_.stop()); }
    bool running() const { return conversation_.running(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);                     // every action, before the backup's steps
    void progressed(const bm::ConversationProgress& p);  // after every reply
    void finished(bm::DeviceBackupRun::Result r);

private:
    BackupConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
