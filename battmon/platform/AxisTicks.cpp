#include "platform/AxisTicks.h"

#include <cmath>
#include <cstdio>

namespace bm {

namespace {

constexpr int kMostDecimals = 6;
constexpr long kMostTicks = 1000;

bool distinct(const std::vector<AxisTick>& ticks)
{
    for (std::size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i].text == ticks[i - 1].text) return false;
    return true;
}

}  // namespace

std::string axisLabelText(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    return s;
}

std::vector<AxisTick> axisTicks(double min, double max, double anchor, double step, int decimals)
{
    std::vector<AxisTick> ticks;
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(anchor) || !std::isfinite(step)) return ticks;
    if (!(max > min) || !(step > 0)) return ticks;
    // Each tick from the anchor by one multiplication, not by adding steps up, and a tick within
    // a billionth of a step of an end or of zero taken as lying on it.
    const double slack = step * 1e-9;
    const double first = std::ceil((min - anchor) / step - 1e-9);
    if (!std::isfinite(first) || (max - min) / step > kMostTicks) return ticks;
    for (double k = first;; k += 1) {
        double v = anchor + k * step;
        if (v > max + slack) break;
        if (std::fabs(v) < slack) v = 0;
        ticks.push_back({std::min(std::max(v, min), max), {}});
    }
    for (int d = std::max(0, decimals); d <= kMostDecimals; ++d) {
        for (auto& t : ticks) t.text = axisLabelText(t.value, d);
        if (distinct(ticks)) break;
    }
    return ticks;
}

}  // namespace bm
