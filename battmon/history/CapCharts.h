#pragma once
// The two charts of a capacity record as data: the discharge curve (group voltage and current
// over the minutes of the test, on two axes) and the cells' voltages at the end of the test as
// bars. The window only draws them.
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryView.h"
#include "records/CapRecord.h"

namespace bm {

struct CapCurve {
    std::vector<std::pair<double, double>> voltage;  // (minutes from the first sample, V)
    std::vector<std::pair<double, double>> current;  // (minutes, A; negative while discharging)
    double minutes = 0;                              // the bottom axis' end
    double voltageMin = 0, voltageMax = 0;
    double currentMin = 0, currentMax = 0;
};

struct CapBars {
    std::vector<double> volts;  // cell 1 ... n, at the last sample
    double max = 0;             // the axis' end: the largest plus a tenth
    std::string title;          // "末次采样 <time>"
};

// Minutes come from the samples' stamps; a sample whose stamp names no date counts as one
// minute after the one before.
CapCurve capCurveOf(const CapRecord& r);
CapBars capBarsOf(const CapRecord& r);

// The grids of a page: the sample list and the cell list of sample `selected` (from 0). Both
// keep the window's set-up before the page has been read.
HistoryGrid capSampleGrid(const CapRecord* r);
HistoryGrid capCellGrid(const CapRecord* r, int selected, int cells);

}  // namespace bm
