#pragma once
// The SMS and e-mail managers of a supervising program (the main window, or battctl poll): each
// is created only when its settings name recipients, and each starts one worker thread.
#include <chrono>
#include <memory>

namespace bm {

class TGSMThreadMgr;
class TSMTPThreadMgr;

class AlertManagers {
public:
    AlertManagers();
    ~AlertManagers();  // stops the workers

    // "MobileCount" of "GSMConfig.ini" > 0: the SMS manager; "recipientsCount" of
    // "SMTPConfig.ini" > 0: the e-mail manager. A manager that exists already is kept.
    void StartConfigured();
    bool sms() const { return gsm_ != nullptr; }
    bool mail() const { return smtp_ != nullptr; }

    // Waits until every text queued so far has been tried by each existing worker; false when
    // the time ran out first.
    bool Drain(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<TGSMThreadMgr> gsm_;
    std::unique_ptr<TSMTPThreadMgr> smtp_;
};

}  // namespace bm
