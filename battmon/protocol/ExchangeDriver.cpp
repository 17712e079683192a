#include "protocol/ExchangeDriver.h"

namespace bm {

ExchangeDriver::ExchangeDriver(ExchangeOptions options, const LinkTarget& target, DeviceLink& link, QObject* parent)
    : QObject(parent), engine_(std::move(options), target), link_(link),
      driver_(link, engine_,
              {.opened = [this] { apply(engine_.linkOpened(now())); },
               .failed = [this](const std::string&) { apply(engine_.linkFailed(now())); },
               .received =
                   [this](const DeviceLink::Received& r) {
                       apply(r.serial ? engine_.serialReply(now(), r.bytes)
                                      : engine_.datagram(now(), r.peerAddr, r.peerPort, r.bytes));
                   },
               .lost = [this](const std::string&) { apply(engine_.serialLost(now())); },
               .fired = [this] { apply(engine_.timeout(now())); },
               .noticeFor = [this](const Notice& n) { return noticeFor ? noticeFor(n) : std::optional<Notice>(n); }})
{
    engine_.setResolver([this](const std::string& name) { return link_.resolve(name); });
    link_.lookUp({target.TS_Addr});
}

ExchangeDriver::~ExchangeDriver() = default;

void ExchangeDriver::start(std::string request, std::string tag, std::optional<int> delayMs)
{
    apply(engine_.start(now(), std::move(request), std::move(tag), delayMs));
}

void ExchangeDriver::end(bool stopComm) { apply(engine_.end(now(), stopComm)); }

void ExchangeDriver::close() { apply(engine_.close(now())); }

void ExchangeDriver::stopLinkCheck()
{
    engine_.stopLinkCheck();
    driver_.rearm();
}

void ExchangeDriver::followTalk()
{
    // A port left open stays ours: the sweep could not open it, so it waits until the port closes.
    if (holdsTalk_ && (engine_.requestPending() || engine_.serialOpen()))
        talk_.hold(engine_.options().talk, linkKeyOf(engine_.target()));
    else
        talk_.release();
}

void ExchangeDriver::apply(const Actions& actions)
{
    // The engine has moved already: a conversation that ended or failed lets supervision go
    // before its box is shown, a new one pauses it before anything is sent.
    followTalk();
    for (const Action& a : actions) {
        driver_.carryOut(a);
        if (onAction) onAction(a);
    }
    followTalk();
    driver_.rearm();
}

}  // namespace bm
