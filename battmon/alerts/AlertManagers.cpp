#include "alerts/AlertManagers.h"

#include <algorithm>

#include "alerts/AlertQueues.h"

namespace bm {

AlertManagers::AlertManagers(GsmTimings gsm, SmtpTimings smtp)
{
    if (smsAlertsConfigured()) gsm_ = std::make_unique<TGSMThreadMgr>(gsm);
    if (mailAlertsConfigured()) smtp_ = std::make_unique<TSMTPThreadMgr>(smtp);
}

AlertManagers::~AlertManagers()
{
    // Both stop requests go out before either join, so closing waits for the slower worker only.
    if (gsm_) gsm_->requestStop();
    if (smtp_) smtp_->requestStop();
    gsm_.reset();
    smtp_.reset();
}

bool AlertManagers::drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    // Both workers run meanwhile: waiting for one in turn after the other costs no extra time.
    const bool sms = !gsm_ || gsm_->drain(left(), cancel);
    const bool mail = !smtp_ || smtp_->drain(left(), cancel);
    return sms && mail;
}

std::size_t AlertManagers::pendingSms() { return pendingCount(SmsQueue, SmsQueueLock); }
std::size_t AlertManagers::pendingMail() { return pendingCount(MailQueue, MailQueueLock); }

}  // namespace bm
