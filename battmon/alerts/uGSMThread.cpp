#include "alerts/uGSMThread.h"

#include "alerts/AlertQueues.h"

namespace bm {

TGSMThread::TGSMThread(TGSM& gsm, GsmTimings timings) : AlertWorker("TGSMThread", timings.idle), gsm_(gsm), timings_(timings)
{
}

TGSMThread::~TGSMThread() { stop(); }

void TGSMThread::begin() { gsm_.openNow(); }

void TGSMThread::End() { gsm_.closePort(); }

bool TGSMThread::Pass()
{
    const auto texts = queuedTexts(SmsQueue, SmsQueueLock);
    if (texts.empty()) return true;
    if (!gsm_.openPort(stopping())) {
        Pause(timings_.openFailed);
        return false;
    }
    for (const auto& queued : texts) {
        // A line that failed under an earlier text is reopened on the next pass; the texts
        // not yet tried wait for it instead of being dropped untried.
        if (!gsm_.portOpen()) return false;
        const bool sent = gsm_.sendToAll(queued.text, stopping());
        // Cut short by shutdown: the text was not tried to the end and keeps its slot.
        if (!sent && stopping().Raised()) return false;
        emptySlot(SmsQueue, SmsQueueLock, queued.slot);
        if (!Pause(timings_.betweenTexts)) return false;
    }
    return true;
}

TGSMThreadMgr::TGSMThreadMgr(GsmTimings timings) : TGSMThreadMgr(TGSMSettings::load(), timings) {}

TGSMThreadMgr::TGSMThreadMgr(TGSMSettings settings, GsmTimings timings)
    : gsm_(std::make_unique<TGSM>(std::move(settings), timings)),
      thread_(std::make_unique<TGSMThread>(*gsm_, timings))
{
    thread_->start();
}

TGSMThreadMgr::~TGSMThreadMgr()
{
    thread_.reset();
    gsm_.reset();
}

bool TGSMThreadMgr::drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    return thread_->drain(timeout, std::move(cancel));
}

}  // namespace bm
