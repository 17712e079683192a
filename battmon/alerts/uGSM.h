#pragma once
// The GSM modem data module: the SMS settings of "GSMConfig.ini" and the modem conversation
// that sends one text to every recipient.
#include <string>
#include <string_view>
#include <vector>

#include "alerts/ModemPort.h"
#include "alerts/SmsPdu.h"
#include "alerts/StopSignal.h"

namespace bm {

class IniFile;

inline constexpr const char* kGsmConfigFile = "GSMConfig.ini";
inline constexpr const char* kGsmConfigSection = "GSMConfig";

// The modem's answers go to the GSM log with control bytes and backslashes written as escapes
// (\r, \n, \xHH, \\), each burst a line; at most this many bytes of them per pause.
inline constexpr std::size_t kGsmRecvLogBytes = 4096;
std::string escapeModemText(std::string_view bytes);

// Section "GSMConfig" of "GSMConfig.ini"; read once, never written.
struct TGSMSettings {
    int Baud = 9600;
    int SPComm = 1;             // the port is "COM" + SPComm
    std::string DefIid = "+86";  // put in front of every number without "+"
    int MobileCount = 0;        // 0: SMS alerts are off
    bool IsLog = false;         // "IsLog" = 1 writes the GSM log
    std::vector<std::string> Mobiles;  // keys "1" .. "MobileCount", in order; refused ones left out
    // What was refused (a count too large, a number no PDU can carry), one global-log line each.
    std::vector<std::string> Problems;

    static TGSMSettings Read(const IniFile& ini);
    // From the program root; a missing file gives the defaults.
    static TGSMSettings load();
    std::string portName() const { return "COM" + std::to_string(SPComm); }
};

// "MobileCount" > 0 in the program root's "GSMConfig.ini": the SMS manager is wanted.
bool smsAlertsConfigured();

// Owns the modem port. Used by the SMS worker thread only: it opens, talks and closes there.
class TGSM {
public:
    TGSM(TGSMSettings settings, GsmTimings timings);
    ~TGSM();

    const TGSMSettings& settings() const { return settings_; }
    // The device the port name stands for (see SerialDeviceName).
    const std::string& device() const { return device_; }
    bool portOpen() const { return CommGSM.isOpen(); }

    // One plain open attempt, as the module does when it is created.
    bool openNow();
    // Open check before a pass: a port found closed is closed and reopened after a settling
    // pause; a short pause follows in every case. True when the port is open.
    bool openPort(const StopSignal& stop);
    // PDU mode, then the text to each recipient in list order. False when anything failed
    // (the rest of the recipients are skipped) or stop was raised.
    bool sendToAll(const std::string& utf8Text, const StopSignal& stop);
    void closePort() { CommGSM.close(); }

    // One line of the GSM log while "IsLog" is 1.
    void logLine(const std::string& text) const;

private:
    bool Pause(std::chrono::milliseconds d, const StopSignal& stop);

    TGSMSettings settings_;
    GsmTimings timings_;
    std::string device_;
    ModemPort CommGSM;
};

}  // namespace bm
