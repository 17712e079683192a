/*
 * Checks command-line values while CLI11 parses them and prepares texts for messages. The
 * validators and the two address checks share one convention: an empty string accepts the value,
 * other text is the complaint shown to the user. A refused value is repeated through one helper
 * that keeps it short and printable. hideUrlSecrets stands apart from the checks and rewrites just
 * the URLs inside a longer text.
 */
#include "ArgChecks.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "Printable.h"
#include "common/AddressText.h"
#include "protocol/LinkTarget.h"
#include "publish/MqttSettings.h"
#include "registry/Records.h"

namespace battctl {

namespace {

// A value as an error message repeats it: printable and short.
std::string echo(std::string_view text)
{
    // The cut comes before printable(), so the limit counts the characters typed: a value of 30
    // shows its first 24 and then "...".
    constexpr std::size_t kShown = 24;
    return "\"" + printable(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

}  // namespace

CLI::Validator wholeNumber(const std::string& what, std::int64_t min, std::int64_t max)
{
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    // The lambda holds copies of the name, the range text and the limits because CLI11 calls it at
    // parse time, after this function has returned.
    return CLI::Validator(
        [what, range, min, max](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            // from_chars takes neither a leading blank nor a '+', so both are refused. It stops at
            // the first character that is no digit: "12x" leaves stop short of end. A number
            // beyond 64 bits is reported in ec.
            const auto [stop, ec] = std::from_chars(text.data(), end, value, 10);
            if (text.empty() || stop != end || ec != std::errc() || value < min || value > max)
                return echo(text) + " is no " + what + ": a whole number from " + range;
            return {};
        },
        "from " + range);
}

CLI::Validator stationNumber()
{
    return wholeNumber("station number (TS_ID)", std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
}

CLI::Validator groupNumber()
{
    return wholeNumber("group number (BatGroupID)", std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
}

CLI::Validator hexBytes()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            bool hex = !text.empty() && text.size() % 2 == 0;
            // The cast matters: isxdigit is undefined for a negative char, which a byte above 127
            // can be.
            for (char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            return hex ? std::string() : echo(text) + " is no bytes in hex: pairs of hex digits, at least one";
        },
        "hex bytes");
}

namespace {
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}
}  // namespace

std::string addressProblem(std::string_view text)
{
    text = trimBlanks(text);
    // A name whose last label is all digits is no host name: "1.2.3.400" and "10.1" are refused.
    if (bm::dottedQuad(text) || common::isHostName(text)) return {};
    return echo(text) + " is neither an IPv4 address (four decimal numbers from 0 to 255) nor a host name";
}

std::string stationAddressProblem(std::string_view text)
{
    if (auto problem = addressProblem(text); !problem.empty()) return problem;
    // addressProblem trimmed its own copy of the view, so the blanks must go again before the
    // length is measured.
    text = trimBlanks(text);  // the station file keeps the text without them
    if (text.size() > bm::kTSAddrCap)
        return echo(text) + " is longer than the " + std::to_string(bm::kTSAddrCap) +
               " characters a station's address keeps";
    return {};
}

std::string hideUrlSecrets(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    // Each search resumes at i, the end of the last URL, so several URLs in one text are handled
    // in turn.
    for (auto scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", i)) {
        // The URL is the word around "://".
        std::size_t start = scheme, end = scheme + 3;
        // Blanks, control characters and quotes end a word; the unsigned cast keeps bytes above
        // 127, such as UTF-8 letters, inside it.
        auto inWord = [](char c) { return static_cast<unsigned char>(c) > ' ' && c != '"' && c != '\''; };
        while (start > i && inWord(text[start - 1])) --start;
        while (end < text.size() && inWord(text[end])) ++end;
        out.append(text.substr(i, start - i));
        out += bm::publish::shownUrl(text.substr(start, end - start));
        i = end;
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace battctl
