#pragma once
// A station's address as people type it, read the same way by battmon, battctl and unittool.
// Dotted quads are read here rather than by the socket library, which takes "010" for octal 8:
// people copy "192.168.001.010" from device labels and mean 192.168.1.10. Callers trim the text
// their own way first.
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// Four decimal parts 0-255 of 1 to 3 digits each, leading zeros allowed; nullopt for anything
// else.
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// Digits and dots only: meant as an address, so never a host name, even when it does not parse.
bool looksLikeDottedQuad(std::string_view text);

// A name a resolver can look up: dot-separated labels of 1 to 63 letters, digits, '-' or '_'
// (not beginning or ending with '-'), at most 253 characters, one trailing dot allowed. The
// last label is not all digits, or the resolver would read the text as a (short, octal or
// hexadecimal) address instead.
bool isHostName(std::string_view text);

}  // namespace common
