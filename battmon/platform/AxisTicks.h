#pragma once
// The ticks of a chart's value axis and the labels written under them. Qt Charts prints a tick a
// hair below zero (a step added up from a negative start, or -0.3 under "%.0f") as "-0"; the
// charts take their labels from here instead, where a zero never carries a sign.
#include <string>
#include <vector>

namespace bm {

struct AxisTick {
    double value = 0;
    std::string text;
};

// `v` with `decimals` decimals ("%.*f"); a value that reads as zero reads "0", "0.0", ...
std::string axisLabelText(double v, int decimals);

// Ticks at anchor + k * step that lie in [min, max], labelled with `decimals` decimals, or more
// (up to 6) where neighbours would otherwise read alike. None for an empty range or a step that
// is not positive; at most 1000.
std::vector<AxisTick> axisTicks(double min, double max, double anchor, double step, int decimals);

}  // namespace bm
