#pragma once
// One alert e-mail as it goes over SMTP: headers and a UTF-8 body, all lines ending CR LF.
#include <string>

namespace bm {

struct MailFields {
    std::string from;     // also Reply-To
    std::string to;
    std::string subject;  // UTF-8
    std::string body;     // UTF-8
    std::string date;     // RFC 5322 date-time
    std::string messageId;  // without the angle brackets
};

// Date, From, Reply-To, To, Subject, Message-ID, MIME-Version, Content-Type
// text/plain; charset=UTF-8 and Content-Transfer-Encoding base64, then the body in base64
// lines of 76 characters. A subject beyond printable ASCII becomes RFC 2047 encoded words
// ("=?UTF-8?B?...?=") that never split a character. Line breaks in header values are removed,
// so a setting cannot add headers.
std::string buildMailMessage(const MailFields& m);

// The subject header's value as BuildMailMessage writes it (possibly folded over lines).
std::string encodeHeaderText(const std::string& utf8);

// True when addr can stand in MAIL FROM / RCPT TO: non-empty, no blanks, controls or angle
// brackets, exactly one "@" with text on both sides.
bool plausibleAddress(const std::string& addr);

}  // namespace bm
