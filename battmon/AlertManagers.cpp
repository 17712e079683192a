/*
 * Creates the alert managers that the settings call for and lets a caller wait for both within one
 * shared time limit.
 */
#include "AlertManagers.h"

#include "alerts/uGSM.h"
#include "alerts/uGSMThread.h"
#include "alerts/uSMTP.h"
#include "alerts/uSMTPThread.h"

namespace bm {

// Defaulted here, where both manager types are complete, because the header only forward-declares
// them.
AlertManagers::AlertManagers() = default;
AlertManagers::~AlertManagers() = default;

void AlertManagers::StartConfigured()
{
    if (!gsm_ && SmsAlertsConfigured()) gsm_ = std::make_unique<TGSMThreadMgr>();
    if (!smtp_ && MailAlertsConfigured()) smtp_ = std::make_unique<TSMTPThreadMgr>();
}

bool AlertManagers::Drain(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    };
    bool ok = true;
    if (gsm_) ok = gsm_->Drain(left()) && ok;
    // Drain stands before ok, so a timeout at the SMS manager does not skip this one.
    if (smtp_) ok = smtp_->Drain(left()) && ok;
    return ok;
}

}  // namespace bm
