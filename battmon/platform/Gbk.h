#pragma once
// Code page 936 at the boundaries: files, INI settings, logs and the modem carry GBK bytes,
// everything inside is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace bm {

// UTF-8 to code page 936. A character that 936 cannot hold becomes '?', as the Windows ANSI
// conversion does, so a conversion never fails.
std::string toGbk(std::string_view utf8);

// Code page 936 to UTF-8. Bytes that are not valid 936 (junk behind a short string, a stray
// lead byte at the end) become U+FFFD; reading never fails and never looks past the input.
std::string fromGbk(std::string_view gbk);

// The longest prefix of utf8 whose 936 form fits in maxBytes, never splitting a character.
std::string cutToGbkBytes(std::string_view utf8, std::size_t maxBytes);

// Length of the 936 form of utf8.
std::size_t gbkLength(std::string_view utf8);

}  // namespace bm
