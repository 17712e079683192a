#pragma once
// The three day logs of the program folder's "Log": communication, global and GSM, each under
// its own lock.
#include <string_view>

#include "platform/CriticalSection.h"

namespace bm {

extern TCriticalSectionDefined CommLogLock;
extern TCriticalSectionDefined GlobalLogLock;
extern TCriticalSectionDefined GsmLogLock;

// The main window's "Comm Log" box; off until someone ticks it.
void setCommLogEnabled(bool on);
bool commLogEnabled();

// "Log/Commlog<date>.log", only while the communication log is switched on.
void WriteCommLog(std::string_view text);
// "Log/GlobalLog_<date>.log", always.
void WriteGlobalLog(std::string_view text);
// "Log/GSMLog_<date>.log"; the caller checks the modem's "IsLog" setting.
void writeGsmLog(std::string_view text);

}  // namespace bm
