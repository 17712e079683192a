#include "platform/OperationLogs.h"

#include <atomic>

#include "platform/DayLog.h"
#include "platform/ProgramRoot.h"

namespace bm {

TCriticalSectionDefined CommLogLock;
TCriticalSectionDefined GlobalLogLock;
TCriticalSectionDefined GsmLogLock;

namespace {

std::atomic<bool> commLogOn{false};

// Lines lost in the communication or GSM log are told in the global log; the global log tells
// its own in itself once it can be written again.
void noteInGlobalLog(const std::string& text) { WriteGlobalLog(text); }

DayLog& commLog()
{
    static DayLog log(logDir, "Commlog", CommLogLock, noteInGlobalLog);
    return log;
}

DayLog& globalLog()
{
    static DayLog log(logDir, "GlobalLog_", GlobalLogLock);
    return log;
}

DayLog& gsmLog()
{
    static DayLog log(logDir, "GSMLog_", GsmLogLock, noteInGlobalLog);
    return log;
}

}  // namespace

void setCommLogEnabled(bool on) { commLogOn = on; }
bool commLogEnabled() { return commLogOn; }

void WriteCommLog(std::string_view text)
{
    if (commLogOn)
        commLog().append(text);
}

void WriteGlobalLog(std::string_view text) { globalLog().append(text); }

void writeGsmLog(std::string_view text) { gsmLog().append(text); }

}  // namespace bm
