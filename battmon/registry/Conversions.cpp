/*
 * Converts between typed text, numbers and calendar dates. Text that does not parse ends in notA,
 * which throws ConversionError with the offending text in its message. Dates pass through
 * std::chrono day counts measured from kDayZero, so dayNumberOf and dateOfDayNumber are inverse
 * for whole days within the accepted range.
 */
#include "registry/Conversions.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Gbk.h"

namespace bm {
namespace {

// The cast matters for double-byte text: where char is signed, a byte such as 0xB5 would be
// negative and be trimmed as a blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

[[noreturn]] void notA(std::string_view what, std::string_view text)
{
    throw ConversionError("'" + std::string(text) + "' is not a valid " + std::string(what) + " value");
}

// Day 0; 1900-01-01 is therefore day 2.
constexpr std::chrono::sys_days kDayZero = std::chrono::year{1899} / 12 / 30;

}  // namespace

std::string trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string fieldText(std::string_view typed, std::size_t capacity) { return trim(cutToGbkBytes(trim(typed), capacity)); }

std::int32_t textToInt(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // from_chars reads a minus but no plus, so the plus is removed by hand. A shorter length shows
    // that one was removed, and "+-5" is refused here.
    if (digits.empty() || (digits.size() < text.size() && digits.front() == '-')) notA("integer", text);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // The end test refuses trailing text such as "12a"; ec reports a number beyond 32 bits, such
    // as 2147483648.
    if (ec != std::errc() || end != digits.data() + digits.size()) notA("integer", text);
    return value;
}

double textToFloat(std::string_view text)
{
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // from_chars would take "inf", "nan" and hex-looking texts; the dialogs mean plain decimals.
    if (s.empty()) notA("floating point", text);
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            notA("floating point", text);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) notA("floating point", text);
    return value;
}

std::string floatToText(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", value);
    std::string text = buf;
    // The field shows its exponent bare: "1E20", "1E-5", not "1E+20", "1E-05".
    const auto e = text.find('E');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.erase(0, 1);
    // Leading zeros go, but an exponent of nothing else keeps one: "-05" loses its sign, then its
    // zero, and comes back as "-5".
    const auto digits = exponent.find_first_not_of('0');
    exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

// The date is not checked here: year and month must be valid. 2009-04-17 gives 39920.
double dayNumberOf(const CivilDate& date)
{
    const std::chrono::year_month_day ymd{std::chrono::year{date.year}, std::chrono::month{static_cast<unsigned>(date.month)},
                                          std::chrono::day{static_cast<unsigned>(date.day)}};
    return static_cast<double>((std::chrono::sys_days{ymd} - kDayZero).count());
}

CivilDate dateOfDayNumber(double dayNumber)
{
    // NaN, infinity and anything beyond three million days give the default date, which is day 0.
    // The limit also keeps the cast to long and the resulting year within range.
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 3.0e6) return {};
    // Truncation, not floor: -1.25 is day -1, 1899-12-29, with .25 as its time; floor would land
    // on the 28th.
    const auto days = static_cast<long>(std::trunc(dayNumber));
    const std::chrono::year_month_day ymd{kDayZero + std::chrono::days{days}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

double wholeDay(double dayNumber) { return dayNumberOf(dateOfDayNumber(dayNumber)); }

std::string dateText(const CivilDate& date)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buf;
}

CivilDate parseDateText(std::string_view text)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string s(text);
    // The count of 3 shows that nothing followed the day. Length and dash positions are tested as
    // well because %4d skips blanks and takes fewer digits: " 2009-4-17" has ten characters but no
    // dash at index 4.
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || s[4] != '-' || s[7] != '-')
        notA("date", text);
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    // Refuses days the calendar lacks, such as 2009-02-30.
    if (!ymd.ok()) notA("date", text);
    return {y, m, d};
}

}  // namespace bm
