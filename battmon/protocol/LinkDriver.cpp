/*
 * Turns an engine's actions into calls on one DeviceLink and reports the outcome through the
 * Inputs callbacks, which may be left unset. The owner passes actions to carryOut(), feeds what
 * comes back to its engine and then calls rearm(), so that the timers follow the engine's
 * deadlines.
 */
#include "protocol/LinkDriver.h"

#include <algorithm>

#include "platform/OperationLogs.h"

namespace bm {

LinkDriver::LinkDriver(DeviceLink& link, const ExchangeEngine& deadlines, Inputs inputs, QObject* parent)
    : QObject(parent), link_(link), engine_(deadlines), in_(std::move(inputs))
{
    ownClock_.start();
    for (auto& t : timers_) {
        t.setSingleShot(true);
        t.setTimerType(Qt::PreciseTimer);  // the pacing between requests is the device's, not ours to stretch
        // The callback does not say which deadline ran out; the owner has to work that out from
        // the time.
        connect(&t, &QTimer::timeout, this, [this] {
            if (in_.fired) in_.fired();
        });
    }
    link_.setReceiver([this](const DeviceLink::Received& r) {
        if (in_.received) in_.received(r);
    });
    link_.setLossHandler([this](const std::string& why) {
        if (in_.lost) in_.lost(why);
    });
}

LinkDriver::~LinkDriver()
{
    // The link is held by reference and its handlers capture this object, so they are cleared
    // before it goes.
    link_.setReceiver({});
    link_.setLossHandler({});
}

// An open or send reports its outcome before this call returns, so the owner may re-enter it from
// there.
void LinkDriver::carryOut(const Action& a)
{
    if (auto* open = std::get_if<act::OpenLink>(&a)) {
        if (link_.open(open->target)) {
            if (in_.opened) in_.opened();
        } else if (in_.failed) {
            in_.failed(link_.lastError());
        }
    } else if (auto* tx = std::get_if<act::Transmit>(&a)) {
        if (link_.send(tx->target, tx->bytes)) {
            // Logged after a successful send, so a request that failed to go out leaves no line.
            if (commLogEnabled()) WriteCommLog(sendLogText(tx->request));
        } else if (in_.failed) {
            in_.failed(link_.lastError());
        }
    } else if (std::holds_alternative<act::CloseSerial>(a)) {
        link_.closeSerial();
    } else if (std::holds_alternative<act::CloseLink>(a)) {
        link_.close();
    } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
        if (const auto n = in_.noticeFor ? in_.noticeFor(m->notice) : m->notice) showNotice(*n);
    } else if (auto* line = std::get_if<act::CommLog>(&a)) {
        if (commLogEnabled()) WriteCommLog(line->text);
    }
}

void LinkDriver::rearm()
{
    const Millis t = now();
    for (std::size_t k = 0; k < timers_.size(); ++k) {
        const auto d = engine_.deadline(static_cast<Deadline>(k));
        QTimer& timer = timers_[k];
        // A timer that fired a hair early leaves its deadline pending: arm it again then too.
        if (d == armed_[k] && (!d || timer.isActive())) continue;
        // Deadlines are points in time while a timer takes a delay: deadline 5000 at time 4200
        // arms 800 ms, and one already past arms 0.
        armed_[k] = d;
        if (d)
            timer.start(static_cast<int>(std::max<Millis::rep>(0, (*d - t).count())));
        else
            timer.stop();
    }
}

}  // namespace bm
