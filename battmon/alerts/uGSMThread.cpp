#include "alerts/uGSMThread.h"

#include "alerts/AlertQueues.h"

namespace bm {

TGSMThread::TGSMThread(TGSM& gsm, GsmTimings timings) : AlertWorker("TGSMThread", timings.idle), gsm_(gsm), timings_(timings)
{
}

TGSMThread::~TGSMThread() { Stop(); }

void TGSMThread::Begin() { gsm_.OpenNow(); }

void TGSMThread::End() { gsm_.ClosePort(); }

bool TGSMThread::Pass()
{
    const auto texts = QueuedTexts(SmsQueue, SmsQueueLock);
    if (texts.empty()) return true;
    if (!gsm_.OpenPort(Stopping())) {
        Pause(timings_.openFailed);
        return false;
    }
    for (const auto& queued : texts) {
        // A line that failed under an earlier text is reopened on the next pass; the texts
        // not yet tried wait for it instead of being dropped untried.
        if (!gsm_.PortOpen()) return false;
        const bool sent = gsm_.SendToAll(queued.text, Stopping());
        // Cut short by shutdown: the text was not tried to the end and keeps its slot.
        if (!sent && Stopping().Raised()) return false;
        EmptySlot(SmsQueue, SmsQueueLock, queued.slot);
        if (!Pause(timings_.betweenTexts)) return false;
    }
    return true;
}

TGSMThreadMgr::TGSMThreadMgr(GsmTimings timings) : TGSMThreadMgr(TGSMSettings::Load(), timings) {}

TGSMThreadMgr::TGSMThreadMgr(TGSMSettings settings, GsmTimings timings)
    : gsm_(std::make_unique<TGSM>(std::move(settings), timings)),
      thread_(std::make_unique<TGSMThread>(*gsm_, timings))
{
    thread_->Start();
}

TGSMThreadMgr::~TGSMThreadMgr()
{
    thread_.reset();
    gsm_.reset();
}

bool TGSMThreadMgr::Drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    return thread_->Drain(timeout, std::move(cancel));
}

}  // namespace bm
