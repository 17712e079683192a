#pragma once
// Readings of the real-time view as the window hands them to the report.
#include <cstdio>

#include "realtime/RealtimeReport.h"

namespace bmtest {

inline bm::report::RealtimeReportInput realtimeReading(int cells, int equipmentType = 0)
{
    bm::report::RealtimeReportInput in;
    in.equipmentType = equipmentType;
    in.volCollectTime = "24-05-01  12:00:00";
    in.rstCollectTime = "24-05-01  11:00:00";
    in.tsName = "一号变电站";
    in.groupName = "1#组";
    in.batCount = cells;
    if (equipmentType == 10)
        in.groupWords = {"53.5", "-0.5", "65531", "1.2", "25.1", "24", "3", "7", "5", "12", "30",
                         "80", "120", "75", "110", "9"};
    else
        in.groupWords = {"53.5", "-0.5", "1.2", "25.1", "24", "3", "7", "5", "12", "30"};
    for (int k = 0; k < cells; ++k) {
        char v[16];
        std::snprintf(v, sizeof v, "%.3f", 2.1 + (k + 1) / 1000.0);
        in.points.push_back({v, std::to_string(300 + k + 1)});
    }
    return in;
}

// The temperature page: temperatures for every row, tie-bars for the first `tiebars` rows.
inline bm::report::RealtimeReportInput temperatureReading(const std::vector<std::string>& temps, int tiebars)
{
    auto in = realtimeReading(0);
    in.page = bm::report::CellPage::TemperatureTieBar;
    in.batCount = 24;
    for (std::size_t k = 0; k < temps.size(); ++k)
        in.points.push_back({temps[k], static_cast<int>(k) < tiebars ? std::to_string(100 + k + 1) : ""});
    return in;
}

}  // namespace bmtest
