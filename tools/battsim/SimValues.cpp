/*
 * Turns the unit's clock, a plain count of seconds, into calendar fields and back; the clock text
 * and the register words are both built on that pair of conversions. Signed readings are packed
 * into a word with a separate sign bit. The noise is a pure hash of its key with no state kept
 * between calls, so the order of calls does not change the numbers.
 */
#include "SimValues.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bsim {

Stamp toStamp(ClockSeconds t)
{
    using namespace std::chrono;
    const sys_seconds s{seconds{t}};
    // Rounds down rather than towards zero, so a time before 1970 falls on the right day: -1 gives
    // 1969-12-31 23:59:59.
    const auto day = floor<days>(s);
    const year_month_day ymd{day};
    const hh_mm_ss hms{s - day};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

ClockSeconds fromStamp(const Stamp& s)
{
    using namespace std::chrono;
    const sys_days d{year{s.year} / month{static_cast<unsigned>(s.month)} / day{static_cast<unsigned>(s.day)}};
    return d.time_since_epoch().count() * kDay + s.hour * kHour + s.minute * kMinute + s.second;
}

ClockSeconds parseClock(const std::string& text)
{
    Stamp s;
    char tail = 0;
    // tail only detects text after the seconds: a seventh conversion makes the count differ from 6
    // and the input is refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &s.year, &s.month, &s.day, &s.hour, &s.minute, &s.second,
                    &tail) != 6)
        throw std::invalid_argument("expected YYYY-MM-DD HH:MM:SS, got \"" + text + "\"");
    using namespace std::chrono;
    const year_month_day ymd{year{s.year}, month{static_cast<unsigned>(s.month)}, day{static_cast<unsigned>(s.day)}};
    if (!ymd.ok() || s.year < 2000 || s.year > 2099 || s.hour < 0 || s.hour > 23 || s.minute < 0 || s.minute > 59 ||
        s.second < 0 || s.second > 59)
        throw std::invalid_argument("no such time (years 2000 to 2099): \"" + text + "\"");
    return fromStamp(s);
}

std::string clockText(ClockSeconds t)
{
    const Stamp s = toStamp(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute,
                  s.second);
    return buf;
}

// 2024-03-15 14:30:05 gives 0x1803, 0x0F0E, 0x1E05.
std::array<std::uint16_t, 3> stampWords(ClockSeconds t)
{
    const Stamp s = toStamp(t);
    auto pair = [](int hi, int lo) { return static_cast<std::uint16_t>((hi & 0xFF) << 8 | (lo & 0xFF)); };
    return {pair(s.year % 100, s.month), pair(s.day, s.hour), pair(s.minute, s.second)};
}

// A magnitude over 0x7FFF is held there so that it cannot spill into the sign bit; -25 gives
// 0x8019.
std::uint16_t SignMagnitude(int tenths)
{
    const int mag = tenths < 0 ? -tenths : tenths;
    const auto low = static_cast<std::uint16_t>(mag > 0x7FFF ? 0x7FFF : mag);
    return tenths < 0 ? static_cast<std::uint16_t>(0x8000 | low) : low;
}

// 0x8019 gives -25; 0x8000, a negative zero, gives plain 0.
int fromSignMagnitude(std::uint16_t word)
{
    const int mag = word & 0x7FFF;
    return (word & 0x8000) ? -mag : mag;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    // splitmix64 over the key parts in turn
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t part : {a, b, c, d}) {
        // Adds to the scrambled result of the parts before, so the position of a part counts as
        // well as its value.
        x += part + 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        x = z ^ (z >> 31);
    }
    return x;
}

int jitter(int spread, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    if (spread <= 0) return 0;
    // A spread of 5 gives a span of 11: remainders 0 to 10 become -5 to 5.
    const auto span = static_cast<std::uint64_t>(2 * spread + 1);
    return static_cast<int>(mix(a, b, c, d) % span) - spread;
}

}  // namespace bsim
