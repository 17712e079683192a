#pragma once
// The two alarm-text queues the supervision sweep fills and the SMS and e-mail workers empty.
// A queue is 100 text slots; a slot whose text is blank after trimming is free. Every access
// to a queue is made under its lock.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/CriticalSection.h"

namespace bm {

inline constexpr std::size_t kQueueSlots = 100;
using TStrArr = std::array<std::string, kQueueSlots>;

extern TStrArr SmsQueue;
extern TStrArr MailQueue;
extern TCriticalSectionDefined SmsQueueLock;
extern TCriticalSectionDefined MailQueueLock;

// Puts text into the first free slot (0 .. 99); when every slot holds a text the new text is
// dropped with a global-log line that names it. True when it was queued. Never waits on a worker's I/O: the workers hold the lock
// only to look at or empty slots.
bool QueueSms(const std::string& text);
bool QueueMail(const std::string& text);

// Slot rules, for callers that already hold the queue's lock.
bool slotFree(const std::string& slot);
std::optional<std::size_t> putInFirstFreeSlot(TStrArr& queue, const std::string& text);

struct QueuedText {
    std::size_t slot;
    std::string text;
};

// The occupied slots in slot order, copied under the lock.
std::vector<QueuedText> queuedTexts(TStrArr& queue, TCriticalSectionDefined& lock);
// Empties a slot under the lock.
void emptySlot(TStrArr& queue, TCriticalSectionDefined& lock, std::size_t slot);
// Number of occupied slots, under the lock.
std::size_t pendingCount(TStrArr& queue, TCriticalSectionDefined& lock);
// Empties every slot, under the lock.
void clearQueue(TStrArr& queue, TCriticalSectionDefined& lock);

}  // namespace bm
