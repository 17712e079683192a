/*
 * Checks the mail text that buildMailMessage and encodeHeaderText produce, line by line, and the
 * yes or no of plausibleAddress. A built message goes through Lines, which cuts it at CR LF, and
 * encoded header values go through decodeWords. That decoder shares nothing with the code under
 * test, so an encoding mistake cannot cancel itself out on the way back. The tests start from the
 * fields of sample() and change only what they are about.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <regex>
#include <sstream>

#include "alerts/MailMessage.h"

using namespace bm;

namespace {

// Moves at behind each CR LF it finds, so "a\r\n\r\n" gives "a" and "". Text after the last CR LF
// is not returned; it leaves at short of the size and fails the expectation instead.
std::vector<std::string> Lines(const std::string& msg)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = msg.find("\r\n", at)) != std::string::npos; at = nl + 2) out.push_back(msg.substr(at, nl - at));
    EXPECT_EQ(at, msg.size()) << "every line ends CR LF";
    return out;
}

// Undoes the encoded words of a header value independently of the encoder.
std::string decodeWords(const std::string& value)
{
    // Only the base64 part of each word is captured. Whatever lies between words, such as the
    // break and blank of a fold, drops out, and a value without encoded words decodes to an empty
    // string.
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]+)\?=)");
    std::string out;
    for (std::sregex_iterator it(value.begin(), value.end(), word), end; it != end; ++it)
        out += QByteArray::fromBase64(QByteArray::fromStdString((*it)[1].str())).toStdString();
    return out;
}

MailFields sample()
{
    return {"alarm@station.example", "ops@example.com", "蓄电池告警", "一号站-1#电池组 单体电压 告警",
            "Tue, 15 Dec 2026 11:20:54 +0800", "id1@station.example"};
}

TEST(MailMessage, HeadersThenBlankLineThenBase64Body)
{
    const auto lines = Lines(buildMailMessage(sample()));
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Date: Tue, 15 Dec 2026 11:20:54 +0800");
    EXPECT_EQ(lines[1], "From: alarm@station.example");
    EXPECT_EQ(lines[2], "Reply-To: alarm@station.example");
    EXPECT_EQ(lines[3], "To: ops@example.com");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(lines[4].rfind("Subject: =?UTF-8?B?", 0), 0u);
    EXPECT_EQ(decodeWords(lines[4]), "蓄电池告警");
    EXPECT_EQ(lines[5], "Message-ID: <id1@station.example>");
    EXPECT_EQ(lines[6], "MIME-Version: 1.0");
    EXPECT_EQ(lines[7], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(lines[8], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(lines[9], "");
    std::string b64;
    for (std::size_t i = 10; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 76u);
        b64 += lines[i];
    }
    // The CR LF at the end is inside the encoded body: it is added to the text before encoding.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(b64)).toStdString(), "一号站-1#电池组 单体电压 告警\r\n");
}

TEST(MailMessage, AsciiSubjectStaysReadable)
{
    EXPECT_EQ(encodeHeaderText("Battery alarm"), "Battery alarm");
}

TEST(MailMessage, LongChineseSubjectIsFoldedIntoWholeCharacterWords)
{
    std::string subject;
    for (int i = 0; i < 40; ++i) subject += "蓄";
    const std::string value = encodeHeaderText(subject);
    EXPECT_EQ(decodeWords(value), subject);
    std::istringstream parts(value);
    int words = 0;
    for (std::string w; parts >> w; ++words) {
        EXPECT_LE(w.size(), 75u);
        const auto text = decodeWords(w);
        // The character takes three bytes in UTF-8, so a decoded length that does not divide by 3
        // means that a word was cut inside one.
        EXPECT_EQ(text.size() % 3, 0u) << "a word ends inside a character";
    }
    EXPECT_GT(words, 1);
    EXPECT_NE(value.find("\r\n "), std::string::npos) << "continuation lines start with a blank";
}

TEST(MailMessage, LineBreaksInSettingsCannotAddHeaders)
{
    MailFields m = sample();
    // The words may stay in the value; what must not happen is that a line of the message begins
    // with them.
    m.subject = "alarm\r\nBcc: victim@example.com";
    m.from = "a@b.example\r\nX-Injected: 1";
    const std::string msg = buildMailMessage(m);
    for (const auto& line : Lines(msg)) {
        EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
        EXPECT_NE(line.rfind("X-Injected:", 0), 0u) << line;
    }
}

struct AddrCase {
    std::string addr;
    bool ok;
};
void PrintTo(const AddrCase& c, std::ostream* os) { *os << '"' << c.addr << '"'; }
class Address : public ::testing::TestWithParam<AddrCase> {};

TEST_P(Address, PlausibleForTheEnvelope)
{
    EXPECT_EQ(plausibleAddress(GetParam().addr), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, Address,
                         ::testing::Values(AddrCase{"ops@example.com", true}, AddrCase{"postmaster@localhost", true},
                                           AddrCase{"", false}, AddrCase{"ops", false}, AddrCase{"@example.com", false},
                                           AddrCase{"ops@", false}, AddrCase{"o ps@example.com", false},
                                           AddrCase{"ops@example.com>\r\nRCPT TO:<x@y", false},
                                           AddrCase{"a@b@c", false}));

}  // namespace
