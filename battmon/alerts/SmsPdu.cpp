/*
 * Builds the hex text of an SMS PDU and the list of modem commands that sends it, without touching
 * a port. smsSendSteps calls smsPduText for each number, which joins the address from
 * smsNumberField to the body from smsUserData; smsCmgsLength then measures the result. The
 * encoders do not check the number, so it has to pass smsNumberUsable first.
 */
#include "alerts/SmsPdu.h"

#include <QString>
#include <cstdio>

namespace bm {
namespace {

std::string Hex2(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2X", v);
    return buf;
}

QString fit(const QString& text, bool& cut)
{
    cut = text.size() > kSmsMaxChars;
    if (!cut) return text;
    qsizetype n = kSmsMaxChars;
    // If the 70th unit opens a surrogate pair, the cut moves back to 69 units, as half a pair is
    // no character.
    if (text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

}  // namespace

std::string smsFitText(const std::string& utf8Text, bool& cut)
{
    const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
    const QString fitted = fit(text, cut);
    return cut ? fitted.toStdString() : utf8Text;
}

bool smsNumberUsable(const std::string& number, const std::string& countryPrefix, std::string& why)
{
    // Tested before the prefix is added, since a prefix such as "+86" alone would pass as a number
    // of two digits.
    if (number.empty()) {
        why = "no number";
        return false;
    }
    const std::string d = number[0] == '+' ? number : countryPrefix + number;
    if (d.size() < 2 || d[0] != '+') {
        why = "not a number";
        return false;
    }
    for (std::size_t i = 1; i < d.size(); ++i)
        if (d[i] < '0' || d[i] > '9') {
            why = "not a number";
            return false;
        }
    if (d.size() - 1 > static_cast<std::size_t>(kSmsMaxDigits)) {
        why = std::to_string(d.size() - 1) + " digits, at most " + std::to_string(kSmsMaxDigits);
        return false;
    }
    return true;
}

std::string smsNumberField(const std::string& number, const std::string& countryPrefix)
{
    std::string d = number;
    if (d.empty() || d[0] != '+') d = countryPrefix + d;
    // d is never empty when the prefix is set; guard the count all the same.
    std::string field = Hex2(static_cast<unsigned>(d.empty() ? 0 : d.size() - 1)) + "91";
    std::string digits = d.size() > 1 ? d.substr(1) : std::string{};
    if (digits.size() % 2 != 0) digits += 'F';
    // For +8613800138000 the 13 digits and the F form the pairs 86 13 80 01 38 00 0F, which become
    // 68 31 08 10 83 00 F0 behind "0D91".
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        field += digits[i + 1];
        field += digits[i];
    }
    return field;
}

std::string smsUserData(const std::string& utf8Text)
{
    bool cut = false;
    const QString text = fit(QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())), cut);
    std::string hex;
    hex.reserve(static_cast<std::size_t>(text.size()) * 4);
    char buf[8];
    for (QChar unit : text) {
        std::snprintf(buf, sizeof buf, "%4.4X", static_cast<unsigned>(unit.unicode()));
        hex += buf;
    }
    // Two hex digits make one octet. The longest text, 70 units, gives 280 digits and so 140
    // octets, "8C", which still fits the two-digit count.
    return Hex2(static_cast<unsigned>(hex.size() / 2)) + hex;
}

std::string smsPduText(const std::string& number, const std::string& countryPrefix, const std::string& utf8Text)
{
    return "001100" + smsNumberField(number, countryPrefix) + "000801" + smsUserData(utf8Text);
}

int smsCmgsLength(const std::string& pduText)
{
    // The minus one leaves out the leading "00", the service-centre octet, which AT+CMGS does not
    // count.
    return static_cast<int>(pduText.size() / 2) - 1;
}

std::vector<ModemStep> smsSendSteps(const std::string& utf8Text, const std::vector<std::string>& numbers,
                                    const std::string& countryPrefix, const GsmTimings& t)
{
    std::vector<ModemStep> steps;
    steps.push_back({"AT+CMGF=0\r", t.afterCmgf});
    for (const auto& number : numbers) {
        const std::string pdu = smsPduText(number, countryPrefix, utf8Text);
        steps.push_back({"AT+CMGS=0" + std::to_string(smsCmgsLength(pdu)) + "\r", t.afterCmgs});
        steps.push_back({pdu, t.afterPdu});
        steps.push_back({"\x1a\r", t.afterCtrlZ});
    }
    return steps;
}

}  // namespace bm
