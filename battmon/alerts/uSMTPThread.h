#pragma once
// The e-mail worker and its manager. The manager is created when e-mail alerts are configured
// and lives as long as the program (battmon's main window, or a headless battctl poll); freeing
// it stops the worker promptly, also in the middle of an SMTP conversation.
#include <array>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "alerts/AlertQueues.h"
#include "alerts/AlertWorker.h"
#include "alerts/uSMTP.h"

namespace bm {

// Every pass copies the texts of MailQueue under MailQueueLock and sends them without holding
// it. A text leaves its slot once every recipient has it or has been given up for it (an
// unusable address, a refusal for good); until then it is tried again on every pass, in slot
// order, and only the recipients still pending are sent to. A pass ends
// at the first text that finds the server unreachable: the texts after it count as failed
// once (for Drain) and wait for the next pass.
class TSMTPThread final : public AlertWorker {
public:
    TSMTPThread(TdmSMTP& dm, SmtpTimings timings);
    ~TSMTPThread() override;

protected:
    bool Pass() override;

private:
    struct SlotProgress {
        std::string text;
        std::vector<RecipientState> states;
    };

    TdmSMTP& dm_;
    SmtpTimings timings_;
    std::array<SlotProgress, kQueueSlots> progress_;
};

class TSMTPThreadMgr {
public:
    // Loads "SMTPConfig.ini" from the program root.
    explicit TSMTPThreadMgr(SmtpTimings timings = {});
    TSMTPThreadMgr(TSmtpInfo info, SmtpTimings timings = {});
    ~TSMTPThreadMgr();
    TSMTPThreadMgr(const TSMTPThreadMgr&) = delete;
    TSMTPThreadMgr& operator=(const TSMTPThreadMgr&) = delete;

    // Waits until every text queued before the call has been sent or has failed once (see
    // AlertWorker::drain).
    bool drain(std::chrono::milliseconds timeout, std::stop_token cancel = {});
    // Asks the worker to end without waiting; freeing the manager waits for it.
    void requestStop() { thread_->requestStop(); }
    const TSmtpInfo& info() const { return dm_->info(); }
    const TSMTPThread& thread() const { return *thread_; }

private:
    std::unique_ptr<TdmSMTP> dm_;
    std::unique_ptr<TSMTPThread> thread_;
};

}  // namespace bm
