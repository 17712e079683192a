#pragma once
// Text read from record files (names, titles, the alarm texts built from them) as it reaches the
// terminal: a control character could move the cursor, forge a line or split a tab-separated
// column, so each is written as an escape (\xHH, or \u00HH for the C1 controls); a backslash is
// doubled so that an escape in the output always means one.
#include <string>
#include <string_view>

namespace battctl {

inline std::string printable(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            const auto d = static_cast<unsigned char>(s[++i]);
            out += "\\u00";
            out += hex[d >> 4];
            out += hex[d & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace battctl
