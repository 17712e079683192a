#pragma once
// SMS-SUBMIT in PDU mode with UCS-2 text, as written to the GSM modem: pure text functions.
#include <chrono>
#include <string>
#include <vector>

namespace bm {

// One message carries 70 UCS-2 characters; a destination address at most 20 digits.
inline constexpr int kSmsMaxChars = 70;
inline constexpr int kSmsMaxDigits = 20;

// The text cut to kSmsMaxChars UTF-16 code units (never inside a surrogate pair); cut says
// whether anything was left out.
std::string smsFitText(const std::string& utf8Text, bool& cut);

// Whether a PDU can carry the number: after countryPrefix is put in front of a "+"-less number,
// "+" and 1 to kSmsMaxDigits digits. Otherwise why says what is wrong.
bool smsNumberUsable(const std::string& number, const std::string& countryPrefix, std::string& why);

// Destination number field: "+"-less numbers get countryPrefix in front; then the digit count
// as two upper-case hex digits, "91" (international numbering) and the digits in swapped pairs,
// padded with "F" to an even count.
std::string smsNumberField(const std::string& number, const std::string& countryPrefix);

// The text as UTF-16 code units, each four upper-case hex digits, behind the number of octets
// as two upper-case hex digits. A text beyond one message is cut (see SmsFitText), so the
// length octet is always right.
std::string smsUserData(const std::string& utf8Text);

// "001100" + number field + "000801" + user data: no service-centre address (the modem's
// default centre), SMS-SUBMIT with a relative validity period, message reference 0, protocol
// identifier 0, UCS-2 coding, validity 10 minutes.
std::string smsPduText(const std::string& number, const std::string& countryPrefix, const std::string& utf8Text);

// The length AT+CMGS announces: the octets of the PDU after the service-centre octet. For a
// 13-digit number that is 15 + the user data octets.
int smsCmgsLength(const std::string& pduText);

// Pacing of the modem conversation. Nothing is read back from the modem, so these pauses are
// all that keeps the commands apart.
struct GsmTimings {
    std::chrono::milliseconds openSettle{2000};   // before reopening a port found closed
    std::chrono::milliseconds reopenGap{100};     // between closing and reopening it
    std::chrono::milliseconds afterOpen{100};     // after every open check
    std::chrono::milliseconds openFailed{1000};   // after a failed open
    std::chrono::milliseconds afterCmgf{3000};    // after AT+CMGF=0
    std::chrono::milliseconds afterCmgs{3000};    // after AT+CMGS=...
    std::chrono::milliseconds afterPdu{3000};     // after the PDU text
    std::chrono::milliseconds afterCtrlZ{8000};   // after Ctrl-Z: the modem sends the message
    std::chrono::milliseconds betweenTexts{600};  // after each queued text
    std::chrono::milliseconds idle{3000};         // between passes over the queue
    std::chrono::milliseconds readInterval{100};  // silence that ends one burst of modem answer
};

struct ModemStep {
    std::string command;  // bytes written to the modem, exactly
    std::chrono::milliseconds pause;
};

// Everything written to the modem for one text: PDU mode once, then for each number in order
// AT+CMGS, the PDU text and Ctrl-Z, each followed by its pause.
std::vector<ModemStep> smsSendSteps(const std::string& utf8Text, const std::vector<std::string>& numbers,
                                    const std::string& countryPrefix, const GsmTimings& t);

}  // namespace bm
