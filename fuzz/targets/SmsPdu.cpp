// The SMS of an alarm text as a PDU for the modem: numbers and country prefix come from the
// settings, the text from device and registry names. The modem's answers are only escaped and
// converted from code page 936 for the GSM log, so those are their parsers: an escaped answer
// holds no control byte that could split or forge a log line.
#include "FuzzInput.h"
#include "alerts/SmsPdu.h"
#include "alerts/uGSM.h"
#include "platform/Gbk.h"

BATTMON_FUZZ_TARGET(SmsPdu)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    const std::string number = in.text(40), prefix = in.text(8);
    const std::string text = in.restText();
    smsNumberField(number, prefix);
    smsUserData(text);
    const std::string pdu = smsPduText(number, prefix, text);
    smsCmgsLength(pdu);
    smsCmgsLength(text);
    smsSendSteps(text, {number, prefix}, prefix, GsmTimings{});
    for (const char c : escapeModemText(fromGbk(text)))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) bmfuzz::finding();
    const std::string answer = fromGbk(text);
    toGbk(answer);
    cutToGbkBytes(text, number.size());
    gbkLength(text);
    return 0;
}
