#include "alerts/AlertManagers.h"

#include <algorithm>

#include "alerts/AlertQueues.h"

namespace bm {

AlertManagers::AlertManagers(GsmTimings gsm, SmtpTimings smtp)
{
    if (SmsAlertsConfigured()) gsm_ = std::make_unique<TGSMThreadMgr>(gsm);
    if (MailAlertsConfigured()) smtp_ = std::make_unique<TSMTPThreadMgr>(smtp);
}

AlertManagers::~AlertManagers()
{
    // Both stop requests go out before either join, so closing waits for the slower worker only.
    if (gsm_) gsm_->RequestStop();
    if (smtp_) smtp_->RequestStop();
    gsm_.reset();
    smtp_.reset();
}

bool AlertManagers::Drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    // Both workers run meanwhile: waiting for one in turn after the other costs no extra time.
    const bool sms = !gsm_ || gsm_->Drain(left(), cancel);
    const bool mail = !smtp_ || smtp_->Drain(left(), cancel);
    return sms && mail;
}

std::size_t AlertManagers::PendingSms() { return PendingCount(SmsQueue, SmsQueueLock); }
std::size_t AlertManagers::PendingMail() { return PendingCount(MailQueue, MailQueueLock); }

}  // namespace bm
