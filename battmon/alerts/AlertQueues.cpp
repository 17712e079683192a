#include "alerts/AlertQueues.h"

#include <mutex>

#include "platform/OperationLogs.h"

namespace bm {

TStrArr SmsQueue;
TStrArr MailQueue;
TCriticalSectionDefined SmsQueueLock;
TCriticalSectionDefined MailQueueLock;

bool slotFree(const std::string& slot)
{
    // Blank as Trim sees it: nothing but control characters and spaces.
    for (unsigned char c : slot)
        if (c > ' ') return false;
    return true;
}

std::optional<std::size_t> putInFirstFreeSlot(TStrArr& queue, const std::string& text)
{
    // A blank text would leave its slot free: there is nothing to queue.
    if (slotFree(text)) return std::nullopt;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (slotFree(queue[i])) {
            queue[i] = text;
            return i;
        }
    }
    return std::nullopt;
}

namespace {

bool queue(TStrArr& queue, TCriticalSectionDefined& lock, const char* name, const std::string& text)
{
    {
        std::lock_guard guard(lock);
        if (putInFirstFreeSlot(queue, text)) return true;
        if (slotFree(text)) return false;
    }
    // Every lost alarm is named: the log is where someone finds out what never went out. The
    // sweep queues at most one text per changed alarm bit, which bounds the lines. Written
    // outside the queue's lock so the workers never wait on the log file.
    WriteGlobalLog(std::string("AlertQueues: ") + name + " queue full (" + std::to_string(kQueueSlots) +
                   " texts), alarm text dropped: " + text);
    return false;
}

}  // namespace

bool QueueSms(const std::string& text) { return queue(SmsQueue, SmsQueueLock, "SMS", text); }

bool QueueMail(const std::string& text) { return queue(MailQueue, MailQueueLock, "e-mail", text); }

std::vector<QueuedText> queuedTexts(TStrArr& queue, TCriticalSectionDefined& lock)
{
    std::vector<QueuedText> out;
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < queue.size(); ++i)
        if (!slotFree(queue[i])) out.push_back({i, queue[i]});
    return out;
}

void emptySlot(TStrArr& queue, TCriticalSectionDefined& lock, std::size_t slot)
{
    std::lock_guard guard(lock);
    if (slot < queue.size()) queue[slot].clear();
}

std::size_t pendingCount(TStrArr& queue, TCriticalSectionDefined& lock)
{
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& s : queue)
        if (!slotFree(s)) ++n;
    return n;
}

void clearQueue(TStrArr& queue, TCriticalSectionDefined& lock)
{
    std::lock_guard guard(lock);
    for (auto& s : queue) s.clear();
}

}  // namespace bm
