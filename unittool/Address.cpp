/*
 * Trims typed text before handing it to the shared dotted-quad functions, and prints an address
 * with its top byte first.
 */
#include "Address.h"

#include "Frames.h"
#include "common/AddressText.h"

namespace ut {

std::optional<std::uint32_t> parseIpv4(std::string_view text) { return common::parseDottedQuad(trim(text)); }

std::string ipv4Text(std::uint32_t a)
{
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' + std::to_string((a >> 8) & 0xFF) +
           '.' + std::to_string(a & 0xFF);
}

bool looksLikeIpv4(std::string_view text) { return common::looksLikeDottedQuad(trim(text)); }

}  // namespace ut
