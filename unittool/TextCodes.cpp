/*
 * Recognises UTF-8 and converts text of other charsets to it. catalogueFileText joins the two:
 * only bytes that fail the strict check go through iconv as code page 936. The check has to come
 * first, since code page 936 would also accept much UTF-8 and give wrong characters.
 */
#include "TextCodes.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace ut {

bool isUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E4 BD A0 gives 4, then 13D, then 4F60.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string toUtf8(std::string_view bytes, const char* fromCharset)
{
    iconv_t cd = iconv_open("UTF-8", fromCharset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert from ") + fromCharset);
    std::string out;
    // A two-byte character of code page 936 mostly takes three bytes in UTF-8; longer output
    // simply makes the string grow.
    out.reserve(bytes.size() * 3 / 2 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buf[512];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        // E2BIG only says that buf is full: in and inLeft already stand behind the converted part,
        // so the next pass goes on from there.
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid or truncated sequence: mark it and go on after its first byte.
        out += '?';
        ++in;
        --inLeft;
        // Puts the converter back into its initial state before it resumes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::string catalogueFileText(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (isUtf8(bytes)) return std::string(bytes);
    return toUtf8(bytes, "CP936");
}

}  // namespace ut
