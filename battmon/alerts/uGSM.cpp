/*
 * Reads the SMS settings, opens the modem port and plays the command list from smsSendSteps
 * through it. Numbers are checked once, in Read, and just the usable ones reach Mobiles, which is
 * what lets sendToAll encode them unchecked. The conversation runs on time, not on answers: each
 * write is followed by Pause, which logs what the modem says, and a Pause that returns false ends
 * the sending. The port has to be open before sendToAll, which does not open it itself.
 */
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
    s.Baud = ini.readInteger(sec, "Baud", 9600);
    s.SPComm = ini.readInteger(sec, "SPComm", 1);
    s.DefIid = ini.readString(sec, "DefIid", "+86");
    std::string problem;
    s.MobileCount = alertRecipientCount(ini, kGsmConfigFile, sec, "MobileCount", problem);
    if (!problem.empty()) s.Problems.push_back(problem);
    s.IsLog = ini.readInteger(sec, "IsLog", 0) == 1;
    for (int i = 1; i <= s.MobileCount; ++i) {
        const std::string number = ini.readString(sec, std::to_string(i), "");
        std::string why;
        // A refused number leaves no gap in the list: with three keys and the second refused,
        // Mobiles holds two entries while MobileCount stays 3.
        if (smsNumberUsable(number, s.DefIid, why))
            s.Mobiles.push_back(number);
        else
            s.Problems.push_back(std::string(kGsmConfigFile) + " mobile " + std::to_string(i) + " \"" + number +
                                 "\" refused: " + why);
    }
    return s;
}

TGSMSettings TGSMSettings::load()
{
    TGSMSettings s = Read(IniFile::load(programRoot() / kGsmConfigFile));
    for (const auto& p : s.Problems) WriteGlobalLog(p);
    return s;
}

// Goes by the count alone and does not look at the numbers, so it can be true while Read refuses
// each of them.
bool smsAlertsConfigured()
{
    std::string problem;
    const int n = alertRecipientCount(IniFile::load(programRoot() / kGsmConfigFile), kGsmConfigFile,
                                      kGsmConfigSection, "MobileCount", problem);
    if (!problem.empty()) WriteGlobalLog(problem);
    return n > 0;
}

// device_ is built from settings_ and not from the parameter, which has been moved from by then.
// This needs settings_ declared before device_ in the class.
TGSM::TGSM(TGSMSettings settings, GsmTimings timings)
    : settings_(std::move(settings)), timings_(timings), device_(serialDeviceName(settings_.portName()))
{
}

TGSM::~TGSM() { CommGSM.close(); }

void TGSM::logLine(const std::string& text) const
{
    if (settings_.IsLog) writeGsmLog(text);
}

std::string escapeModemText(std::string_view bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // Doubled so that a backslash followed by "r" in the modem's own text cannot be mistaken
        // for an escaped carriage return.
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
    const bool ok = CommGSM.wait(d, timings_.readInterval, stop, [&](std::string_view bytes) {
        if (!settings_.IsLog) return;
        if (logged >= kGsmRecvLogBytes) {
            left += bytes.size();
            return;
        }
        // The burst that crosses the limit is split: with 4000 bytes logged, a burst of 200 gives
        // 96 to the log and 104 to left.
        const std::string_view part = bytes.substr(0, kGsmRecvLogBytes - logged);
        logged += part.size();
        left += bytes.size() - part.size();
        logLine("Recv:" + escapeModemText(fromGbk(part)));
    });
    if (left > 0) logLine("Recv: (" + std::to_string(left) + " more bytes not logged)");
    return ok;
}

bool TGSM::openNow() { return CommGSM.open(device_, settings_.Baud); }

bool TGSM::openPort(const StopSignal& stop)
{
    if (!CommGSM.isOpen()) {
        if (!stop.waitFor(timings_.openSettle)) return false;
        CommGSM.close();
        if (!stop.waitFor(timings_.reopenGap)) return false;
        // The result is not used here, because isOpen decides at the end, after the pause that
        // follows in either case.
        openNow();
    }
    if (!Pause(timings_.afterOpen, stop)) return false;
    return CommGSM.isOpen();
}

bool TGSM::sendToAll(const std::string& utf8Text, const StopSignal& stop)
{
    bool cut = false;
    // Cutting here first makes the loss known for the log; smsUserData applies the same limit and
    // then finds nothing more to cut.
    const std::string text = smsFitText(utf8Text, cut);
    if (cut)
        WriteGlobalLog("SMS text longer than " + std::to_string(kSmsMaxChars) + " characters, sent cut to " +
                       std::to_string(kSmsMaxChars) + ": " + utf8Text);
    try {
        for (const auto& step : smsSendSteps(text, settings_.Mobiles, settings_.DefIid, timings_)) {
            CommGSM.write(step.command, stop);
            logLine("Send:" + step.command);
            if (!Pause(step.pause, stop)) return false;
        }
        return true;
    } catch (const ModemPortError&) {
        return false;
    }
}

}  // namespace bm
