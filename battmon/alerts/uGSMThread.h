#pragma once
// The SMS worker and its manager. The manager is created when SMS alerts are configured and
// lives as long as the program (battmon's main window, or a headless battctl poll); freeing it
// stops the worker promptly, also in the middle of a modem pause.
#include <chrono>
#include <memory>
#include <stop_token>

#include "alerts/AlertWorker.h"
#include "alerts/uGSM.h"

namespace bm {

// Every pass takes the texts of SmsQueue out under SmsQueueLock and talks to the modem without
// holding it, so queuing an alarm never waits on the modem. A text leaves its slot once it has
// been tried, whether or not the modem took it; texts wait in their slots while the port
// cannot be opened.
class TGSMThread final : public AlertWorker {
public:
    TGSMThread(TGSM& gsm, GsmTimings timings);
    ~TGSMThread() override;

protected:
    bool Pass() override;
    void begin() override;
    void End() override;

private:
    TGSM& gsm_;
    GsmTimings timings_;
};

class TGSMThreadMgr {
public:
    // Loads "GSMConfig.ini" from the program root.
    explicit TGSMThreadMgr(GsmTimings timings = {});
    TGSMThreadMgr(TGSMSettings settings, GsmTimings timings = {});
    ~TGSMThreadMgr();
    TGSMThreadMgr(const TGSMThreadMgr&) = delete;
    TGSMThreadMgr& operator=(const TGSMThreadMgr&) = delete;

    // Waits until every text queued before the call has been tried (see AlertWorker::drain).
    bool drain(std::chrono::milliseconds timeout, std::stop_token cancel = {});
    // Asks the worker to end without waiting; freeing the manager waits for it.
    void requestStop() { thread_->requestStop(); }
    const TGSMSettings& settings() const { return gsm_->settings(); }
    const TGSMThread& thread() const { return *thread_; }

private:
    std::unique_ptr<TGSM> gsm_;
    std::unique_ptr<TGSMThread> thread_;
};

}  // namespace bm
