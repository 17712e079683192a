#include "records/CapText.h"

#include <cstdio>

namespace bm {

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::vector<std::string> CapSampleListTitles() { return {"时间", "组压(V)", "电流(A)"}; }
std::vector<std::string> CapCellListTitles() { return {"电池号", "电压(V)"}; }

CapLabelCaptions CapCaptionsOf(bool columnWise)
{
    const std::string colon = columnWise ? ":" : "：";
    return {"开始时间" + colon, "结束时间" + colon, "容量" + colon, "最低电池号" + colon, "电压" + colon};
}

std::string CapCapacityText(std::uint16_t tenthAh) { return Format("%.1f", tenthAh / 10.0) + "AH"; }
std::string CapCellNumberText(std::uint16_t cell) { return Format("%.3d", static_cast<int>(cell)); }
std::string CapLowVoltText(std::uint16_t mV) { return CapCellVoltageText(mV) + "V"; }
std::string CapGroupVoltageText(std::uint16_t tenthV) { return Format("%.1f", tenthV / 10.0); }
std::string CapCellVoltageText(std::uint16_t mV) { return Format("%.3f", mV / 1000.0); }

std::string CapCurrentText(std::uint16_t w)
{
    const std::string magnitude = Format("%.1f", (w & 0x7FFF) / 10.0);
    return (w & 0x8000) ? "-" + magnitude : magnitude;
}

std::array<std::string, 7> CapHeadLabelTexts(const CapRecordHead& h, bool columnWise)
{
    const CapLabelCaptions c = CapCaptionsOf(columnWise);
    return {c.start + CapStampText(h.start),           c.end + CapStampText(h.end),
            c.capacity + CapCapacityText(h.capacity),  c.lowCell + CapCellNumberText(h.lowCell1),
            c.voltage + CapLowVoltText(h.lowVolt1),    c.lowCell + CapCellNumberText(h.lowCell2),
            c.voltage + CapLowVoltText(h.lowVolt2)};
}

std::vector<std::string> CapSampleRowTexts(std::size_t j, const CapSample& s)
{
    return {std::to_string(j + 1), CapStampText(s.time), CapGroupVoltageText(s.voltage), CapCurrentText(s.current)};
}

std::vector<std::vector<std::string>> CapCellRowTexts(const CapSample& s)
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t n = 0; n < s.cells.size(); ++n) rows.push_back({std::to_string(n + 1), CapCellVoltageText(s.cells[n])});
    return rows;
}

CapReportLabels CapReportLabelsOf(bool columnWise)
{
    if (columnWise) return {"Site name:", "String name:", "Capacity history", "Date/Time", "String Vol(V)", "Current(A)", "Vol(V)"};
    return {"站点名称：", "电池组名称：", "电池容量记录", "时间", "组压(V)", "电流(A)", "电压(V)"};
}

}  // namespace bm
