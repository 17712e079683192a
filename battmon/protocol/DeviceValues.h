#pragma once
// The encodings of the values the control unit keeps in its registers and the texts shown for
// them: every decoder, window, report, sheet and battctl takes them from here.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace bm {

// printf into a string, of any length.
template <typename... Args>
std::string formatText(const char* format, Args... args)
{
    char small[64];
    const int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Sign and magnitude: bit 15 the sign, bits 0-14 the magnitude in 1/scale units (temperatures
// and currents in tenths). 0x8000 is a negative zero.
double signMagnitudeValue(std::uint16_t word, double scale = 10.0);
// A number back into its word; nullopt when it is no number or its magnitude passes 0x7FFF.
// The sign of a negative zero is kept.
std::optional<std::uint16_t> signMagnitudeWord(double value, double scale = 10.0);
// A number of 1/scale units as an unsigned word; nullopt when it is no number or outside 0..max.
std::optional<std::uint16_t> scaledWord(double value, double scale, double max = 0xFFFF);

std::string millivoltText(std::uint16_t mV);            // "%.3f" of mV / 1000: "2.235"
std::string tenthsText(std::uint16_t tenths);            // "%.1f" of tenths / 10: "52.8", "0.0"
std::string signMagnitudeText(std::uint16_t word);       // TenthsText of the magnitude, "-" when bit 15
std::string shortestTenthsText(unsigned tenths);         // shortest decimal: 535 -> "53.5", 530 -> "53"
std::string shortestSignMagnitudeText(std::uint16_t word);  // the same with "-" when bit 15: "-10", "-0"
std::string integerText(std::uint32_t value);            // resistances, tie-bars, capacities, counts
std::string threeDigitText(int number);                  // "%.3d": "007", "300", "1234"
// Shortest decimal form of a number that reads back as the same double (chart read-outs, JSON).
std::string shortestText(double value);

}  // namespace bm
