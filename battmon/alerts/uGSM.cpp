#include "alerts/uGSM.h"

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
    s.MobileCount = ini.ReadInteger(sec, "MobileCount", 0);
    s.IsLog = ini.ReadInteger(sec, "IsLog", 0) == 1;
    for (int i = 1; i <= s.MobileCount; ++i) s.Mobiles.push_back(ini.ReadString(sec, std::to_string(i), ""));
    return s;
}

TGSMSettings TGSMSettings::Load() { return Read(IniFile::Load(ProgramRoot() / kGsmConfigFile)); }

bool SmsAlertsConfigured()
{
    return IniFile::Load(ProgramRoot() / kGsmConfigFile).ReadInteger(kGsmConfigSection, "MobileCount", 0) > 0;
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

bool TGSM::Pause(std::chrono::milliseconds d, const StopSignal& stop)
{
    // The modem's answers are never evaluated, only logged while the log is on.
    return CommGSM.Wait(d, timings_.readInterval, stop, [this](std::string_view bytes) {
        if (settings_.IsLog) LogLine("Recv:" + FromGbk(bytes));
    });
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
    try {
        for (const auto& step : SmsSendSteps(utf8Text, settings_.Mobiles, settings_.DefIid, timings_)) {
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
