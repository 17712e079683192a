#include "records/CapText.h"

#include "protocol/DeviceValues.h"

namespace bm {

std::vector<std::string> CapSampleListTitles() { return {"时间", "组压(V)", "电流(A)"}; }
std::vector<std::string> CapCellListTitles() { return {"电池号", "电压(V)"}; }

CapLabelCaptions CapCaptionsOf(bool columnWise)
{
    const std::string colon = columnWise ? ":" : "：";
    return {"开始时间" + colon, "结束时间" + colon, "容量" + colon, "最低电池号" + colon, "电压" + colon};
}

std::string CapCapacityText(std::uint16_t tenthAh) { return TenthsText(tenthAh) + "AH"; }
std::string CapLowVoltText(std::uint16_t mV) { return MillivoltText(mV) + "V"; }

std::array<std::string, 7> CapHeadLabelTexts(const CapRecordHead& h, bool columnWise)
{
    const CapLabelCaptions c = CapCaptionsOf(columnWise);
    return {c.start + StampText(h.start, kCapStampGap), c.end + StampText(h.end, kCapStampGap),
            c.capacity + CapCapacityText(h.capacity),  c.lowCell + ThreeDigitText(h.lowCell1),
            c.voltage + CapLowVoltText(h.lowVolt1),    c.lowCell + ThreeDigitText(h.lowCell2),
            c.voltage + CapLowVoltText(h.lowVolt2)};
}

std::vector<std::string> CapSampleRowTexts(std::size_t j, const CapSample& s)
{
    return {std::to_string(j + 1), StampText(s.time, kCapStampGap), TenthsText(s.voltage), SignMagnitudeText(s.current)};
}

std::vector<std::vector<std::string>> CapCellRowTexts(const CapSample& s)
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t n = 0; n < s.cells.size(); ++n) rows.push_back({std::to_string(n + 1), MillivoltText(s.cells[n])});
    return rows;
}

CapReportLabels CapReportLabelsOf(bool columnWise)
{
    if (columnWise) return {"Site name:", "String name:", "Capacity history", "Date/Time", "String Vol(V)", "Current(A)", "Vol(V)"};
    return {"站点名称：", "电池组名称：", "电池容量记录", "时间", "组压(V)", "电流(A)", "电压(V)"};
}

}  // namespace bm
