#include "protocol/ExchangeDriver.h"

#include <algorithm>

#include "platform/OperationLogs.h"

namespace bm {

ExchangeDriver::ExchangeDriver(ExchangeOptions options, const LinkTarget& target, DeviceLink& link, QObject* parent)
    : QObject(parent), engine_(std::move(options), target), link_(link)
{
    clock_.start();
    for (auto& t : timers_) {
        t.setSingleShot(true);
        t.setTimerType(Qt::PreciseTimer);  // the 50 ms pacing is the device's, not ours to stretch
        connect(&t, &QTimer::timeout, this, &ExchangeDriver::fired);
    }
    link_.setReceiver([this](const DeviceLink::Received& r) { received(r); });
    link_.setLossHandler([this](const std::string&) { apply(engine_.serialLost(now())); });
    engine_.setResolver([this](const std::string& name) { return link_.resolve(name); });
    link_.lookUp({target.TS_Addr});
}

ExchangeDriver::~ExchangeDriver()
{
    link_.setReceiver({});
    link_.setLossHandler({});
}

void ExchangeDriver::start(std::string request, std::string tag, std::optional<int> delayMs)
{
    apply(engine_.start(now(), std::move(request), std::move(tag), delayMs));
}

void ExchangeDriver::end(bool stopComm) { apply(engine_.end(now(), stopComm)); }

void ExchangeDriver::close() { apply(engine_.close(now())); }

void ExchangeDriver::stopLinkCheck()
{
    engine_.stopLinkCheck();
    rearm();
}

void ExchangeDriver::fired() { apply(engine_.timeout(now())); }

void ExchangeDriver::received(const DeviceLink::Received& r)
{
    apply(r.serial ? engine_.serialReply(now(), r.bytes) : engine_.datagram(now(), r.peerAddr, r.peerPort, r.bytes));
}

void ExchangeDriver::followTalk()
{
    // A port left open stays ours: the sweep could not open it, so it waits until the port closes.
    if (engine_.requestPending() || engine_.serialOpen())
        talk_.hold(engine_.options().talk);
    else
        talk_.release();
}

void ExchangeDriver::apply(const Actions& actions)
{
    // The engine has moved already: a conversation that ended or failed lets supervision go
    // before its box is shown, a new one pauses it before anything is sent.
    followTalk();
    for (const Action& a : actions) {
        if (auto* open = std::get_if<act::OpenLink>(&a)) {
            const bool ok = link_.open(open->target);
            apply(ok ? engine_.linkOpened(now()) : engine_.linkFailed(now()));
        } else if (auto* tx = std::get_if<act::Transmit>(&a)) {
            if (link_.send(tx->target, tx->bytes)) {
                if (CommLogEnabled()) WriteCommLog(SendLogText(tx->request));
            } else {
                apply(engine_.linkFailed(now()));
            }
        } else if (std::holds_alternative<act::CloseSerial>(a)) {
            link_.closeSerial();
        } else if (std::holds_alternative<act::CloseLink>(a)) {
            link_.close();
        } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
            if (const auto n = noticeFor ? noticeFor(m->notice) : m->notice) ShowNotice(*n);
        } else if (auto* line = std::get_if<act::CommLog>(&a)) {
            if (CommLogEnabled()) WriteCommLog(line->text);
        }
        if (onAction) onAction(a);
    }
    followTalk();
    rearm();
}

void ExchangeDriver::rearm()
{
    const Millis t = now();
    for (int k = 0; k < kDeadlineKinds; ++k) {
        const auto d = engine_.deadline(static_cast<Deadline>(k));
        QTimer& timer = timers_[k];
        // A timer that fired a hair early leaves its deadline pending: arm it again then too.
        if (d == armed_[k] && (!d || timer.isActive())) continue;
        armed_[k] = d;
        if (d)
            timer.start(static_cast<int>(std::max<Millis::rep>(0, (*d - t).count())));
        else
            timer.stop();
    }
}

}  // namespace bm
