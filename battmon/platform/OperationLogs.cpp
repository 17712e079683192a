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
    static DayLog log(LogDir, "Commlog", CommLogLock, noteInGlobalLog);
    return log;
}

DayLog& globalLog()
{
    static DayLog log(LogDir, "GlobalLog_", GlobalLogLock);
    return log;
}

DayLog& gsmLog()
{
    static DayLog log(LogDir, "GSMLog_", GsmLogLock, noteInGlobalLog);
    return log;
}

}  // namespace

void SetCommLogEnabled(bool on) { commLogOn = on; }
bool CommLogEnabled() { return commLogOn; }

void WriteCommLog(std::string_view text)
{
    if (commLogOn)
        commLog().append(text);
}

void WriteGlobalLog(std::string_view text) { globalLog().append(text); }

void WriteGsmLog(std::string_view text) { gsmLog().append(text); }

}  // namespace bm
