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
    const IniFile ini = IniFile::Parse(text);
    ini.ReadString(section, key, "");
    ini.ReadInteger(section, key, 0);
    ini.ReadBool(section, key, false);
    ini.HasKey(section, key);
    int n = 0;
    ParseIniInteger(key, n);
    // The counts of these files are refused beyond a bound; a fuzzed file only asks small ones.
    if (ini.ReadInteger("GSMConfig", "MobileCount", 0) <= 1000) TGSMSettings::Read(ini);
    if (ini.ReadInteger("comm", "recipientsCount", 0) <= 1000)
        TSmtpInfo::Read(ini, "/nonexistent/battmon-fuzz.key");
    return 0;
}
