#include "Address.h"

#include <algorithm>

#include "Frames.h"

namespace ut {

std::optional<std::uint32_t> ParseIpv4(std::string_view text)
{
    const std::string t = Trim(text);
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned part = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<unsigned>(t[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
        address = (address << 8) | part;
        if (++parts < 4) {
            if (i >= t.size() || t[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != t.size()) return std::nullopt;
    return address;
}

std::string Ipv4Text(std::uint32_t a)
{
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
           '.' + std::to_string(a & 0xFF);
}

bool LooksLikeIpv4(std::string_view text)
{
    const std::string t = Trim(text);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace ut
