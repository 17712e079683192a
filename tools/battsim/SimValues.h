#pragma once
// Small value helpers of the simulated control unit: its clock and time stamps, the sign-and-magnitude
// encoding, and a repeatable noise source so every run of a scenario shows the same numbers.
#include <array>
#include <cstdint>
#include <string>

namespace bsim {

// Seconds since 1970-01-01 00:00:00 of the unit's own clock (no time zone: it is the wall clock of
// the station).
using ClockSeconds = std::int64_t;

struct Stamp {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

Stamp toStamp(ClockSeconds t);
ClockSeconds fromStamp(const Stamp& s);
// "YYYY-MM-DD HH:MM:SS"; throws std::invalid_argument for anything else or an impossible date.
ClockSeconds parseClock(const std::string& text);
std::string clockText(ClockSeconds t);

// Three registers: year within the century and month, day and hour, minute and second.
std::array<std::uint16_t, 3> stampWords(ClockSeconds t);

// 0.1-unit value as a sign-and-magnitude word (bit 15 = negative).
std::uint16_t SignMagnitude(int tenths);
int fromSignMagnitude(std::uint16_t word);

// Deterministic noise: the same key gives the same value in every run.
std::uint64_t mix(std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0, std::uint64_t d = 0);
// Uniform in [-spread, spread].
int jitter(int spread, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0, std::uint64_t d = 0);

inline constexpr ClockSeconds kMinute = 60;
inline constexpr ClockSeconds kHour = 3600;
inline constexpr ClockSeconds kDay = 86400;

}  // namespace bsim
