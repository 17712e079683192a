#pragma once
// Carries an exchange engine's link actions out on a DeviceLink and keeps one single-shot timer
// per deadline kind, re-armed from the engine's deadlines. What comes back (the link opened or
// failed, bytes, a loss, a timer fired) goes to the owner, who feeds its engine and hands the
// actions it returns back here: the exchange driver of the windows and the sweep runner share
// this loop.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "protocol/DeviceLink.h"
#include "protocol/ExchangeEngine.h"

namespace bm {

class LinkDriver : public QObject {
    Q_OBJECT
public:
    // The owner's side. Each is called from inside carryOut or from the event loop; an owner
    // feeds its engine and carries out what that returns (calls may nest).
    struct Inputs {
        std::function<void()> opened;                          // OpenLink succeeded
        std::function<void(const std::string& reason)> failed;  // open or send failed: the link's account
        std::function<void(const DeviceLink::Received&)> received;
        std::function<void(const std::string& why)> lost;  // the serial port failed by itself
        std::function<void()> fired;                       // a deadline's timer ran out
        // The box shown for a message; unset: the message itself; none: no box.
        std::function<std::optional<Notice>(const Notice&)> noticeFor;
    };

    LinkDriver(DeviceLink& link, const ExchangeEngine& deadlines, Inputs inputs, QObject* parent = nullptr);
    ~LinkDriver() override;

    // Does what an action asks of the link (open, transmit with its comm-log line, close the
    // serial port or everything, show a message); every other action is the owner's.
    void carryOut(const Action& a);
    // Arms each timer for its deadline, or stops it; call after every input to the engine.
    void rearm();

    Millis now() const { return Millis(clock_->elapsed()); }
    // Several drivers feeding one engine's lanes count time from one origin: the first one's.
    void useClockOf(const LinkDriver& first) { clock_ = first.clock_; }
    DeviceLink& link() { return link_; }

private:
    DeviceLink& link_;
    const ExchangeEngine& engine_;
    Inputs in_;
    QElapsedTimer ownClock_;
    const QElapsedTimer* clock_ = &ownClock_;
    std::array<QTimer, kDeadlineKinds> timers_;
    std::array<std::optional<Millis>, kDeadlineKinds> armed_{};
};

}  // namespace bm
