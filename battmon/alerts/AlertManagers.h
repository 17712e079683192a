#pragma once
// The SMS and e-mail managers a supervising program keeps: each one exists only when its
// settings file names recipients. battmon's main window and a headless battctl poll both hold
// one of these for their whole run; freeing it stops both workers promptly.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>

#include "alerts/uGSMThread.h"
#include "alerts/uSMTPThread.h"

namespace bm {

class AlertManagers {
public:
    // Reads "GSMConfig.ini" and "SMTPConfig.ini" in the program root and starts the workers
    // they ask for.
    explicit AlertManagers(GsmTimings gsm = {}, SmtpTimings smtp = {});
    ~AlertManagers();
    AlertManagers(const AlertManagers&) = delete;
    AlertManagers& operator=(const AlertManagers&) = delete;

    bool hasSms() const { return gsm_ != nullptr; }
    bool hasMail() const { return smtp_ != nullptr; }
    TGSMThreadMgr* sms() const { return gsm_.get(); }
    TSMTPThreadMgr* mail() const { return smtp_.get(); }

    // Waits until every text queued before the call has been tried by the SMS worker and has
    // been sent or failed once at the e-mail worker (a manager that does not exist has nothing
    // to wait for). False when timeout passed or cancel was requested first.
    bool drain(std::chrono::milliseconds timeout, std::stop_token cancel = {});

    // Texts still in the queues (also those no worker will ever take, when alerts are off).
    static std::size_t pendingSms();
    static std::size_t pendingMail();

private:
    std::unique_ptr<TGSMThreadMgr> gsm_;
    std::unique_ptr<TSMTPThreadMgr> smtp_;
};

}  // namespace bm
