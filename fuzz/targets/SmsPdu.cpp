// The SMS of an alarm text as a PDU for the modem: numbers and country prefix come from the
// settings, the text from device and registry names.
#include "FuzzInput.h"
#include "alerts/SmsPdu.h"

BATTMON_FUZZ_TARGET(SmsPdu)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    const std::string number = in.text(40), prefix = in.text(8);
    const std::string text = in.restText();
    SmsNumberField(number, prefix);
    SmsUserData(text);
    const std::string pdu = SmsPduText(number, prefix, text);
    SmsCmgsLength(pdu);
    SmsCmgsLength(text);
    SmsSendSteps(text, {number, prefix}, prefix, GsmTimings{});
    return 0;
}
