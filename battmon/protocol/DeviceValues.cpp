/*
 * Converts between register words, numbers and display text. A number becomes a word through
 * scaledWord, which rounds and range-checks the magnitude before signMagnitudeWord adds the sign
 * bit. The sign-and-magnitude texts format the magnitude alone and put the minus in front
 * themselves, so a negative zero still shows its sign.
 */
#include "protocol/DeviceValues.h"

#include <cmath>

namespace bm {

namespace {
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint16_t kMagnitude = 0x7FFF;
}  // namespace

double signMagnitudeValue(std::uint16_t word, double scale)
{
    const double magnitude = (word & kMagnitude) / scale;
    return (word & kSignBit) ? -magnitude : magnitude;
}

std::optional<std::uint16_t> scaledWord(double value, double scale, double max)
{
    const double x = std::round(value * scale);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(x >= 0 && x <= max)) return std::nullopt;
    return static_cast<std::uint16_t>(x);
}

std::optional<std::uint16_t> signMagnitudeWord(double value, double scale)
{
    const auto magnitude = scaledWord(std::fabs(value), scale, kMagnitude);
    if (!magnitude) return std::nullopt;
    // signbit, unlike a comparison of the rounded result with 0, keeps the sign of values that
    // round to nothing: -0.04 at scale 10 gives 0x8000.
    return static_cast<std::uint16_t>(*magnitude | (std::signbit(value) ? kSignBit : 0));
}

std::string millivoltText(std::uint16_t mV) { return formatText("%.3f", mV / 1000.0); }

std::string tenthsText(std::uint16_t tenths) { return formatText("%.1f", tenths / 10.0); }

std::string signMagnitudeText(std::uint16_t word)
{
    const std::string magnitude = tenthsText(word & kMagnitude);
    return (word & kSignBit) ? "-" + magnitude : magnitude;
}

std::string shortestTenthsText(unsigned tenths)
{
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10 != 0) s += "." + std::to_string(tenths % 10);
    return s;
}

std::string shortestSignMagnitudeText(std::uint16_t word)
{
    return ((word & kSignBit) ? "-" : "") + shortestTenthsText(word & kMagnitude);
}

std::string integerText(std::uint32_t value) { return std::to_string(value); }

std::string threeDigitText(int number) { return formatText("%.3d", number); }

std::string shortestText(double value)
{
    // The fewest digits that read back as the same double, like Delphi's FloatToStr, which
    // writes whole numbers below 1e15 out ("300", never "3e+02").
    const bool plain = std::fabs(value) >= 1 && std::fabs(value) < 1e15;
    for (int precision = 1; precision <= 17; ++precision) {
        const std::string text = formatText("%.*g", precision, value);
        // 300 prints as "3e+02" at precision 1, which would read back equal but is skipped;
        // precision 3 gives "300".
        if (plain && text.find('e') != std::string::npos) continue;
        double back = 0;
        if (std::sscanf(text.c_str(), "%lf", &back) == 1 && back == value) return text;
    }
    // NaN ends up here, as it never equals itself when read back.
    return formatText("%.17g", value);
}

}  // namespace bm
