#pragma once
// Where the sweep runner puts alarm texts when no journal takes them first (the journal queues
// them itself, once their rows are kept).
#include <string>

namespace bm {

// By default QueueSms then QueueMail.
using AlarmTextSink = void (*)(const std::string& text);
void queueAlarmText(const std::string& text);
// Into the queues that some worker empties only (a queue nobody empties fills up, and then
// every text costs a "queue full" line); null when neither is.
AlarmTextSink alarmTextSinkFor(bool sms, bool mail);

}  // namespace bm
