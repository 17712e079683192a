#include "common/AddressText.h"

#include <algorithm>

namespace common {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

std::optional<std::uint32_t> parseDottedQuad(std::string_view t)
{
    std::uint32_t address = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= t.size() || t[i] != '.') return std::nullopt;
            ++i;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Stops after a fourth digit, enough to refuse "0001" below while value stays at most 9999
        // and cannot overflow.
        while (i < t.size() && digit(t[i]) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(t[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        address = (address << 8) | value;
    }
    if (i != t.size()) return std::nullopt;
    return address;
}

bool looksLikeDottedQuad(std::string_view t)
{
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c == '.' || digit(c); });
}

bool isHostName(std::string_view t)
{
    // Only one dot goes: "a.." still holds an empty label and fails.
    if (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.empty() || t.size() > 253) return false;
    std::string_view last;
    while (true) {
        const auto dot = t.find('.');
        const std::string_view label = t.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!letter(c) && !digit(c) && c != '-' && c != '_') return false;
        last = label;
        if (dot == std::string_view::npos) break;
        t.remove_prefix(dot + 1);
    }
    return !std::all_of(last.begin(), last.end(), digit);
}

}  // namespace common
