#pragma once
// The unit's address as people type it, read as battmon reads a station's (common/AddressText.h),
// after unittool's own trim of blanks and control characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ut {

// Four decimal parts 0-255 of 1 to 3 digits each, leading zeros allowed; blanks around the text
// are ignored. nullopt for anything else.
std::optional<std::uint32_t> parseIpv4(std::string_view text);

// "a.b.c.d" without leading zeros.
std::string ipv4Text(std::uint32_t address);

// Digits and dots only (after trimming): meant as an address, so no host name either, even when
// it does not parse.
bool looksLikeIpv4(std::string_view text);

}  // namespace ut
