// Settings files as anyone may have edited them: the INI reader, and the alert settings read
// from it (the counts and keys the workers loop over).
#include "FuzzInput.h"
#include "alerts/uGSM.h"
#include "alerts/uSMTP.h"
#include "platform/Ini.h"

BATTMON_FUZZ_TARGET(Ini)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    const std::string section = in.text(32), key = in.text(32);
    const std::string text = in.restText();
    const IniFile ini = IniFile::parse(text);
    ini.readString(section, key, "");
    ini.readInteger(section, key, 0);
    ini.readBool(section, key, false);
    ini.hasKey(section, key);
    int n = 0;
    parseIniInteger(key, n);
    // The counts of these files are refused beyond a bound; a fuzzed file only asks small ones.
    if (ini.readInteger("GSMConfig", "MobileCount", 0) <= 1000) TGSMSettings::Read(ini);
    if (ini.readInteger("comm", "recipientsCount", 0) <= 1000)
        TSmtpInfo::Read(ini, "/nonexistent/battmon-fuzz.key");
    return 0;
}
