/*
 * Turns a capacity record into plain data for drawing: curve points with axis ranges, cell bars,
 * and the text grids of samples and cells. Each function works from the record alone and keeps no
 * state. An empty record gives an empty curve or bars, while the grids still come back with their
 * column titles.
 */
#include "history/CapCharts.h"

#include <algorithm>

#include "protocol/DeviceValues.h"
#include "records/CapText.h"

namespace bm {
namespace {

// A range round [lo, hi] with a margin, never empty.
std::pair<double, double> padded(double lo, double hi)
{
    // The floor of 0.5 keeps a constant series off a zero-height axis: 54.0 to 54.0 becomes 53.5
    // to 54.5, while 40 to 60 gets a margin of 2.
    const double pad = std::max((hi - lo) / 10.0, 0.5);
    return {lo - pad, hi + pad};
}

}  // namespace

CapCurve capCurveOf(const CapRecord& r)
{
    CapCurve c;
    if (r.samples.empty()) return c;
    const auto t0 = stampDateTime(r.samples.front().time);
    double previous = 0;
    double vlo = 1e9, vhi = -1e9, ilo = 1e9, ihi = -1e9;
    for (std::size_t j = 0; j < r.samples.size(); ++j) {
        const CapSample& s = r.samples[j];
        const auto t = stampDateTime(s.time);
        // The fallback counts on from the previous point. With stamps 10:00, 10:05 and one without
        // a date, the minutes are 0, 5 and 6. If the first stamp has no date there is no origin,
        // so the samples are simply numbered 0, 1, 2 and so on.
        double m = j == 0 ? 0 : previous + 1;
        if (t0 && t) m = static_cast<double>(t0->secsTo(*t)) / 60.0;
        previous = m;
        // Voltage is stored in tenths, so 534 becomes 53.4 V; the current carries its sign apart
        // from its magnitude and must be decoded before it is compared.
        const double v = s.voltage / 10.0, i = signMagnitudeValue(s.current);
        c.voltage.push_back({m, v});
        c.current.push_back({m, i});
        vlo = std::min(vlo, v), vhi = std::max(vhi, v), ilo = std::min(ilo, i), ihi = std::max(ihi, i);
        c.minutes = std::max(c.minutes, m);
    }
    // A single sample, or samples sharing one stamp, would leave the time axis without width.
    if (c.minutes <= 0) c.minutes = 1;
    std::tie(c.voltageMin, c.voltageMax) = padded(vlo, vhi);
    std::tie(c.currentMin, c.currentMax) = padded(ilo, ihi);
    return c;
}

CapBars capBarsOf(const CapRecord& r)
{
    CapBars b;
    if (r.samples.empty()) return b;
    const CapSample& last = r.samples.back();
    for (std::uint16_t mv : last.cells) b.volts.push_back(mv / 1000.0);
    const double top = b.volts.empty() ? 1 : *std::max_element(b.volts.begin(), b.volts.end());
    // Cells up to 2100 mV give 2.1 V and an axis end of 2.31; with no cells or all at zero the end
    // is 1, so the scale never collapses.
    b.max = top > 0 ? top + top / 10 : 1;
    b.title = "末次采样 " + stampText(last.time, kCapStampGap);
    return b;
}

HistoryGrid capSampleGrid(const CapRecord* r)
{
    const int n = r ? static_cast<int>(r->samples.size()) : 0;
    // Row 0 holds the titles, and at least one row stays below it even when there are no samples.
    HistoryGrid g(4, std::max(2, n + 1));
    g.widths = {15, 150, kDefaultColumnWidth, kDefaultColumnWidth};
    const auto titles = capSampleListTitles();
    for (int c = 0; c < 3; ++c) g.at(c + 1, 0) = titles[static_cast<std::size_t>(c)];
    for (int j = 0; j < n; ++j) {
        const auto texts = capSampleRowTexts(static_cast<std::size_t>(j), r->samples[static_cast<std::size_t>(j)]);
        for (int c = 0; c < 4; ++c) g.at(c, j + 1) = texts[static_cast<std::size_t>(c)];
    }
    return g;
}

HistoryGrid capCellGrid(const CapRecord* r, int selected, int cells)
{
    HistoryGrid g(3, std::max(1, cells) + 1);
    g.widths = {15, kDefaultColumnWidth, kDefaultColumnWidth};
    const auto titles = capCellListTitles();
    g.at(1, 0) = titles[0];
    g.at(2, 0) = titles[1];
    // Before a page is read, or with a selection outside its samples, the titled but otherwise
    // blank grid is the answer.
    if (!r || selected < 0 || selected >= static_cast<int>(r->samples.size())) return g;
    const auto rows = capCellRowTexts(r->samples[static_cast<std::size_t>(selected)]);
    // The grid is sized by the caller's cell count, not by the sample, so surplus cells are cut
    // off and missing ones leave blank rows.
    for (std::size_t i = 0; i < rows.size() && static_cast<int>(i) + 1 < g.rows; ++i) {
        g.at(1, static_cast<int>(i) + 1) = rows[i][0];
        g.at(2, static_cast<int>(i) + 1) = rows[i][1];
    }
    return g;
}

}  // namespace bm
