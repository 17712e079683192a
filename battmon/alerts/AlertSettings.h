#pragma once
// What the two alert settings files have in common: the number of recipients they name.
#include <string>

namespace bm {

class IniFile;

// More recipients than any station has; a count above it is a damaged or hostile file, and
// reading that many keys would take the program's memory and time.
inline constexpr int kMaxAlertRecipients = 1000;

// The count under key of section in file; a count above kMaxAlertRecipients is refused: 0 (the
// alerts are off) and problem says why. Negative counts are 0.
int alertRecipientCount(const IniFile& ini, const char* file, const char* section, const char* key,
                        std::string& problem);

}  // namespace bm
