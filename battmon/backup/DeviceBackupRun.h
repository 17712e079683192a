#pragma once
// One device backup run through the exchange cycle on a real link: the backup's requests one at a
// time, its progress, and the end of the conversation. What happens with the registers read
// (the file, the copy) is the owner's: the window does it off the UI thread, battctl at once.
#include <QObject>
#include <functional>

#include "backup/DeviceBackup.h"
#include "protocol/ExchangeDriver.h"

namespace bm {

class DeviceBackupRun : public QObject {
    Q_OBJECT
public:
    using Result = DeviceBackup::Step::Kind;  // Complete, Failed or GaveUp

    // The driver's onAction is taken over; every action is passed on to onAction here. The driver
    // should run DeviceBackupOptions().
    DeviceBackupRun(ExchangeDriver& driver, DeviceBackup& backup, QObject* parent = nullptr);
    // Gives the driver's onAction back: the owner closes the driver after the run is gone.
    ~DeviceBackupRun() override;

    std::function<void(const DeviceBackup&)> onProgress;  // after every reply
    std::function<void(Result)> onFinished;
    std::function<void(const Action&)> onAction;

    void start();
    // Cancel: the conversation ends and nothing more is taken.
    void stop();
    bool running() const { return backup_.state() == DeviceBackup::State::Running; }

private:
    void handle(const Action& a);
    void follow(const DeviceBackup::Step& s);

    ExchangeDriver& driver_;
    DeviceBackup& backup_;
};

}  // namespace bm
