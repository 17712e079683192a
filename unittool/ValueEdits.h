#pragma once
// The pure rules behind the window's edits: value-edit normalisation, the address fields of a
// chosen register and the texts of the two confirmation boxes.
#include <optional>
#include <string>
#include <string_view>

namespace ut {

struct NormalisedByte {
    std::optional<std::string> edit;  // new text of the edit; nullopt = leave it as typed
    std::string mirror;               // two hexadecimal digits for the read-only mirror
};

// One value edit (high or low byte, decimal) after a change: empty or not an integer gives
// "00"; below 0 gives "0" (high) or "00" (low); 256 or more gives "255".
NormalisedByte normaliseByteEdit(std::string_view text, bool highByte);

struct AddressFields {
    std::string hex;  // Addr_H + Addr_L, trimmed
    std::string dec;  // value of the four digits + 1 (registers counted from 1); empty when not hex
};
AddressFields addressOf(std::string_view addrH, std::string_view addrL);

std::string modifyQuestion(std::string_view name, std::string_view high, std::string_view low);
std::string testQuestion(std::string_view groupText);

}  // namespace ut
