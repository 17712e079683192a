#include "alerts/uSMTPThread.h"

namespace bm {

TSMTPThread::TSMTPThread(TdmSMTP& dm, SmtpTimings timings) : AlertWorker("TSMTPThread", timings.idle), dm_(dm), timings_(timings)
{
}

TSMTPThread::~TSMTPThread() { stop(); }

bool TSMTPThread::Pass()
{
    for (const auto& queued : queuedTexts(MailQueue, MailQueueLock)) {
        auto& progress = progress_[queued.slot];
        if (progress.text != queued.text) progress = {queued.text, {}};
        const SendOutcome outcome = dm_.sendText(queued.text, progress.states, stopping());
        if (outcome == SendOutcome::Stopped) return false;
        if (outcome == SendOutcome::Sent) {
            emptySlot(MailQueue, MailQueueLock, queued.slot);
            progress = {};
        }
        if (!Pause(timings_.betweenTexts)) return false;
        // The later texts would fail the same way; the next pass begins again at the first
        // text, so texts go in slot order once the server is back, and an unreachable server
        // costs one connection time-out per pass rather than one per text.
        if (outcome == SendOutcome::Unreachable) return true;
    }
    return true;
}

TSMTPThreadMgr::TSMTPThreadMgr(SmtpTimings timings) : TSMTPThreadMgr(TSmtpInfo::load(), timings) {}

TSMTPThreadMgr::TSMTPThreadMgr(TSmtpInfo info, SmtpTimings timings)
    : dm_(std::make_unique<TdmSMTP>(std::move(info), timings)), thread_(std::make_unique<TSMTPThread>(*dm_, timings))
{
    thread_->start();
}

TSMTPThreadMgr::~TSMTPThreadMgr()
{
    thread_.reset();
    dm_.reset();
}

bool TSMTPThreadMgr::drain(std::chrono::milliseconds timeout, std::stop_token cancel)
{
    return thread_->drain(timeout, std::move(cancel));
}

}  // namespace bm
