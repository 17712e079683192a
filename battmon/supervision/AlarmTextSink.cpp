/*
 * Puts alarm texts into the SMS and mail queues, both or just one as two flags choose.
 */
#include "supervision/AlarmTextSink.h"

#include "alerts/AlertQueues.h"

namespace bm {

void queueAlarmText(const std::string& text)
{
    QueueSms(text);
    QueueMail(text);
}

AlarmTextSink alarmTextSinkFor(bool sms, bool mail)
{
    if (sms && mail) return &queueAlarmText;
    // Capturing nothing, the lambda converts to the plain function pointer.
    if (sms) return [](const std::string& text) { QueueSms(text); };
    if (mail) return [](const std::string& text) { QueueMail(text); };
    return nullptr;
}

}  // namespace bm
