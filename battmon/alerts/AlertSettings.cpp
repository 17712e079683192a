/*
 * Reads a recipient count and turns anything unusable into 0.
 */
#include "alerts/AlertSettings.h"

#include "platform/Ini.h"

namespace bm {

int alertRecipientCount(const IniFile& ini, const char* file, const char* section, const char* key,
                        std::string& problem)
{
    const int n = ini.readInteger(section, key, 0);
    if (n <= 0) return 0;
    // 1000 is still accepted and 1001 refused. The caller's problem text stays untouched in the
    // other cases.
    if (n > kMaxAlertRecipients) {
        problem = std::string(file) + " " + key + "=" + std::to_string(n) + " is more than " +
                  std::to_string(kMaxAlertRecipients) + " recipients: refused, these alerts are off";
        return 0;
    }
    return n;
}

}  // namespace bm
