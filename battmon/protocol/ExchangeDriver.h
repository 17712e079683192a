#pragma once
// Runs an ExchangeEngine on the Qt event loop: carries out its actions on a DeviceLink, shows its
// messages through Dialogs, writes its comm-log lines, and keeps one single-shot timer per deadline
// kind, re-armed from the engine after every input. A ConversationRunner reacts to the actions.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

#include "protocol/DeviceLink.h"
#include "protocol/ExchangeEngine.h"
#include "protocol/StationTalk.h"

namespace bm {

class ExchangeDriver : public QObject {
    Q_OBJECT
public:
    ExchangeDriver(ExchangeOptions options, const LinkTarget& target, DeviceLink& link, QObject* parent = nullptr);
    ~ExchangeDriver() override;

    void setTarget(const LinkTarget& target)
    {
        engine_.setTarget(target);
        link_.lookUp({target.TS_Addr});
    }
    void start(std::string request, std::string tag, std::optional<int> delayMs = {});
    void end(bool stopComm = true);
    void close();
    void stopLinkCheck();

    // Every action, after the driver has done its part of it (GoodReply, Failed, GaveUp,
    // ReplyArrived, Retrying, ...). It may start the next request or end the conversation, but
    // must not destroy the driver. Held by a ConversationRunner while one lives.
    std::function<void(const Action&)> onAction;
    // The box shown for a message of the cycle; unset: the message itself; none: no box.
    std::function<std::optional<Notice>(const Notice&)> noticeFor;

    const ExchangeEngine& engine() const { return engine_; }
    // True while a request is under way or the serial port is held open: supervision is paused
    // meanwhile (StationTalk).
    bool talking() const { return talk_.held(); }
    std::string lastLinkError() const { return link_.lastError(); }
    Millis now() const { return Millis(clock_.elapsed()); }

private:
    void apply(const Actions& actions);
    void rearm();
    void fired();
    void received(const DeviceLink::Received& r);
    void followTalk();

    ExchangeEngine engine_;
    DeviceLink& link_;
    QElapsedTimer clock_;
    std::array<QTimer, kDeadlineKinds> timers_;
    std::array<std::optional<Millis>, kDeadlineKinds> armed_{};
    StationTalk talk_;
};

}  // namespace bm
