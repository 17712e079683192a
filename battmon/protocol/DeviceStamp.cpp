/*
 * Converts time stamps between three packed register words, six plain numbers, text and QDateTime.
 * The word and text conversions take any byte value, so a stamp that is no real date survives the
 * round trip; the calendar and the century are checked only on the way to and from QDateTime. The
 * parsing helpers share a cursor, `at`, that moves past what each one accepts, and one failed
 * helper makes the whole text fail.
 */
#include "protocol/DeviceStamp.h"

#include "protocol/DeviceValues.h"

namespace bm {

namespace {

int high(std::uint16_t w) { return w >> 8; }
int low(std::uint16_t w) { return w & 0xFF; }

// Up to three decimal digits; advances `at`.
std::optional<int> Number(std::string_view t, std::size_t& at)
{
    // At most three digits are taken, so v cannot overflow. A fourth digit stays in the text and
    // fails the next check: "2009-04-17" stops after "200", where "-" is expected but "9" follows.
    std::size_t n = 0;
    int v = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9' && n < 3) {
        v = v * 10 + (t[at] - '0');
        ++at;
        ++n;
    }
    if (n == 0 || v > 255) return std::nullopt;
    return v;
}

bool expect(std::string_view t, std::size_t& at, char c)
{
    if (at >= t.size() || t[at] != c) return false;
    ++at;
    return true;
}

// "a<sep>b<sep>c" of three numbers.
std::optional<std::array<int, 3>> triple(std::string_view t, std::size_t& at, char sep)
{
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !expect(t, at, sep)) return std::nullopt;
        const auto v = Number(t, at);
        if (!v) return std::nullopt;
        out[static_cast<std::size_t>(i)] = *v;
    }
    return out;
}

}  // namespace

DeviceStamp stampOfWords(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2)
{
    return {high(w0), low(w0), high(w1), low(w1), high(w2), low(w2)};
}

DeviceStamp stampOfWords(std::span<const std::uint16_t> words)
{
    auto at = [&](std::size_t i) -> std::uint16_t { return i < words.size() ? words[i] : 0; };
    return stampOfWords(at(0), at(1), at(2));
}

std::array<std::uint16_t, 3> stampWords(const DeviceStamp& s)
{
    // The masks keep an oversized field from spilling into its neighbour; year 9 and month 4 pack
    // to 0x0904.
    auto pack = [](int hi, int lo) { return static_cast<std::uint16_t>((hi & 0xFF) << 8 | (lo & 0xFF)); };
    return {pack(s.year, s.month), pack(s.day, s.hour), pack(s.minute, s.second)};
}

std::string stampDateText(const DeviceStamp& s) { return formatText("%.2d-%.2d-%.2d", s.year, s.month, s.day); }
std::string stampTimeText(const DeviceStamp& s) { return formatText("%.2d:%.2d:%.2d", s.hour, s.minute, s.second); }

std::string stampText(const DeviceStamp& s, StampGap gap)
{
    return stampDateText(s) + std::string(static_cast<std::size_t>(gap), ' ') + stampTimeText(s);
}

std::optional<DeviceStamp> parseStampText(std::string_view text)
{
    std::size_t at = 0;
    const auto date = triple(text, at, '-');
    if (!date) return std::nullopt;
    const std::size_t blanks = at;
    while (at < text.size() && text[at] == ' ') ++at;
    // At least one blank is required; otherwise "09-04-01708:30:05" would pass, its day ending
    // after three digits.
    if (at == blanks) return std::nullopt;
    const auto time = triple(text, at, ':');
    if (!time || at != text.size()) return std::nullopt;
    return DeviceStamp{(*date)[0], (*date)[1], (*date)[2], (*time)[0], (*time)[1], (*time)[2]};
}

std::optional<DeviceStamp> parseStampText(std::string_view date, std::string_view time)
{
    return parseStampText(std::string(date) + " " + std::string(time));
}

std::optional<QDateTime> stampDateTime(const DeviceStamp& s)
{
    // QDate would accept 2000 + 255 as the year 2255, so its validity test alone does not catch a
    // garbage year.
    if (s.year > 99) return std::nullopt;
    const QDate d(2000 + s.year, s.month, s.day);
    const QTime t(s.hour, s.minute, s.second);
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t);
}

std::optional<DeviceStamp> stampOfDateTime(const QDateTime& t)
{
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099) return std::nullopt;
    const QDate d = t.date();
    const QTime tm = t.time();
    return DeviceStamp{d.year() - 2000, d.month(), d.day(), tm.hour(), tm.minute(), tm.second()};
}

}  // namespace bm
