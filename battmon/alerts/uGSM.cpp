#include "alerts/uGSM.h"

#include "alerts/AlertSettings.h"
#include "platform/Gbk.h"
#include "platform/Ini.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "platform/SerialPortNames.h"

namespace bm {

TGSMSettings TGSMSettings::Read(const IniFile& ini)
{
    TGSMSettings s;
    const char* sec = kGsmConfigSection;
    s.Baud = ini.ReadInteger(sec, "Baud", 9600);
    s.SPComm = ini.ReadInteger(sec, "SPComm", 1);
    s.DefIid = ini.ReadString(sec, "DefIid", "+86");
    std::string problem;
    s.MobileCount = AlertRecipientCount(ini, kGsmConfigFile, sec, "MobileCount", problem);
    if (!problem.empty()) s.Problems.push_back(problem);
    s.IsLog = ini.ReadInteger(sec, "IsLog", 0) == 1;
    for (int i = 1; i <= s.MobileCount; ++i) {
        const std::string number = ini.ReadString(sec, std::to_string(i), "");
        std::string why;
        if (SmsNumberUsable(number, s.DefIid, why))
            s.Mobiles.push_back(number);
        else
            s.Problems.push_back(std::string(kGsmConfigFile) + " mobile " + std::to_string(i) + " \"" + number +
                                 "\" refused: " + why);
    }
    return s;
}

TGSMSettings TGSMSettings::Load()
{
    TGSMSettings s = Read(IniFile::Load(ProgramRoot() / kGsmConfigFile));
    for (const auto& p : s.Problems) WriteGlobalLog(p);
    return s;
}

bool SmsAlertsConfigured()
{
    std::string problem;
    const int n = AlertRecipientCount(IniFile::Load(ProgramRoot() / kGsmConfigFile), kGsmConfigFile,
                                      kGsmConfigSection, "MobileCount", problem);
    if (!problem.empty()) WriteGlobalLog(problem);
    return n > 0;
}

TGSM::TGSM(TGSMSettings settings, GsmTimings timings)
    : settings_(std::move(settings)), timings_(timings), device_(SerialDeviceName(settings_.PortName()))
{
}

TGSM::~TGSM() { CommGSM.Close(); }

void TGSM::LogLine(const std::string& text) const
{
    if (settings_.IsLog) WriteGsmLog(text);
}

std::string EscapeModemText(std::string_view bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

bool TGSM::Pause(std::chrono::milliseconds d, const StopSignal& stop)
{
    // The modem's answers are never evaluated, only logged while the log is on: escaped, so that
    // they cannot split or forge lines, and bounded, so that a babbling modem cannot fill the disk.
    std::size_t logged = 0, left = 0;
    const bool ok = CommGSM.Wait(d, timings_.readInterval, stop, [&](std::string_view bytes) {
        if (!settings_.IsLog) return;
        if (logged >= kGsmRecvLogBytes) {
            left += bytes.size();
            return;
        }
        const std::string_view part = bytes.substr(0, kGsmRecvLogBytes - logged);
        logged += part.size();
        left += bytes.size() - part.size();
        LogLine("Recv:" + EscapeModemText(FromGbk(part)));
    });
    if (left > 0) LogLine("Recv: (" + std::to_string(left) + " more bytes not logged)");
    return ok;
}

bool TGSM::OpenNow() { return CommGSM.Open(device_, settings_.Baud); }

bool TGSM::OpenPort(const StopSignal& stop)
{
    if (!CommGSM.IsOpen()) {
        if (!stop.WaitFor(timings_.openSettle)) return false;
        CommGSM.Close();
        if (!stop.WaitFor(timings_.reopenGap)) return false;
        OpenNow();
    }
    if (!Pause(timings_.afterOpen, stop)) return false;
    return CommGSM.IsOpen();
}

bool TGSM::SendToAll(const std::string& utf8Text, const StopSignal& stop)
{
    bool cut = false;
    const std::string text = SmsFitText(utf8Text, cut);
    if (cut)
        WriteGlobalLog("SMS text longer than " + std::to_string(kSmsMaxChars) + " characters, sent cut to " +
                       std::to_string(kSmsMaxChars) + ": " + utf8Text);
    try {
        for (const auto& step : SmsSendSteps(text, settings_.Mobiles, settings_.DefIid, timings_)) {
            CommGSM.Write(step.command, stop);
            LogLine("Send:" + step.command);
            if (!Pause(step.pause, stop)) return false;
        }
        return true;
    } catch (const ModemPortError&) {
        return false;
    }
}

}  // namespace bm
