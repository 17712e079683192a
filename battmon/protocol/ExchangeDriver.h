#pragma once
// Runs an ExchangeEngine on the Qt event loop through a LinkDriver (its link actions, its
// messages through Dialogs, its comm-log lines, one timer per deadline kind) and pauses
// supervision while it talks. A ConversationRunner reacts to the actions it gets back.
#include <QObject>
#include <functional>
#include <optional>

#include "protocol/DeviceLink.h"
#include "protocol/ExchangeEngine.h"
#include "protocol/LinkDriver.h"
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
    // A driver that talks only between sweeps and gives way to them (the log collection) pauses
    // no supervision; call before the first request.
    void talkBetweenSweeps() { holdsTalk_ = false; }
    std::string lastLinkError() const { return link_.lastError(); }
    Millis now() const { return driver_.now(); }

private:
    void apply(const Actions& actions);
    void followTalk();

    ExchangeEngine engine_;
    DeviceLink& link_;
    StationTalk talk_;
    bool holdsTalk_ = true;
    LinkDriver driver_;  // the first to go: no input reaches a half-destroyed driver
};

}  // namespace bm
