/*
 * Builds the complete text of an alert mail and checks addresses. Header values are first
 * flattened to one line; the subject is also encoded when it is not plain ASCII, and the body
 * always goes out as base64. The functions keep no state, and buildMailMessage does not check the
 * addresses it is given, so plausibleAddress is a separate step for the caller.
 */
#include "alerts/MailMessage.h"

#include <QByteArray>
#include <algorithm>

namespace bm {
namespace {

std::string oneLine(std::string s)
{
    // Each CR and each LF becomes a space, so a value cannot end its header line early.
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string base64(const std::string& bytes)
{
    const QByteArray b = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

bool plainAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    // "=?" would read as the start of an encoded word.
    return s.find("=?") == std::string::npos;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t utf8Len(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string encodeHeaderText(const std::string& utf8In)
{
    const std::string utf8 = oneLine(utf8In);
    if (plainAscii(utf8)) return utf8;
    // An encoded word is at most 75 characters: "=?UTF-8?B?" + base64 + "?=" leaves 63 for the
    // base64 text, i.e. 45 bytes of UTF-8 cut at a character boundary.
    constexpr std::size_t kMaxBytes = 45;
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t end = i;
        while (end < utf8.size()) {
            // The min keeps a sequence cut off at the end of the text from reaching past it.
            const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[end])), utf8.size() - end);
            // Twenty 3-byte characters make 60 bytes: the first word takes 15 of them (45 bytes,
            // 60 base64 characters), the second the other 5.
            if (end + len - i > kMaxBytes) break;
            end += len;
        }
        if (end == i) end = std::min(utf8.size(), i + kMaxBytes);
        // The space after the line break marks a folded header line; mail readers drop it between
        // two encoded words.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(utf8.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

std::string buildMailMessage(const MailFields& m)
{
    std::string msg;
    msg += "Date: " + oneLine(m.date) + "\r\n";
    msg += "From: " + oneLine(m.from) + "\r\n";
    msg += "Reply-To: " + oneLine(m.from) + "\r\n";
    msg += "To: " + oneLine(m.to) + "\r\n";
    msg += "Subject: " + encodeHeaderText(m.subject) + "\r\n";
    msg += "Message-ID: <" + oneLine(m.messageId) + ">\r\n";
    msg += "MIME-Version: 1.0\r\n";
    msg += "Content-Type: text/plain; charset=UTF-8\r\n";
    msg += "Content-Transfer-Encoding: base64\r\n";
    msg += "\r\n";
    const std::string body = base64(m.body + "\r\n");
    // The last piece may be shorter than 76 characters and still gets its CR LF.
    for (std::size_t i = 0; i < body.size(); i += 76) msg += body.substr(i, 76) + "\r\n";
    return msg;
}

bool plausibleAddress(const std::string& addr)
{
    if (addr.empty()) return false;
    for (unsigned char c : addr)
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    const auto at = addr.find('@');
    // "a@b" passes; "@b", "a@" and "a@b@c" do not.
    return at != std::string::npos && at > 0 && at + 1 < addr.size() && addr.find('@', at + 1) == std::string::npos;
}

}  // namespace bm
