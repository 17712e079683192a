/*
 * Builds the texts for a capacity record: list titles and rows, head labels and report labels.
 * Stamps share the gap kCapStampGap, and the layout flag picks the wording or punctuation of the
 * labels.
 */
#include "records/CapText.h"

#include "protocol/DeviceValues.h"

namespace bm {

std::vector<std::string> capSampleListTitles() { return {"时间", "组压(V)", "电流(A)"}; }
std::vector<std::string> capCellListTitles() { return {"电池号", "电压(V)"}; }

CapLabelCaptions capCaptionsOf(bool columnWise)
{
    // Column-wise types get the ASCII colon, the others the full-width one.
    const std::string colon = columnWise ? ":" : "：";
    return {"开始时间" + colon, "结束时间" + colon, "容量" + colon, "最低电池号" + colon, "电压" + colon};
}

std::string capCapacityText(std::uint16_t tenthAh) { return tenthsText(tenthAh) + "AH"; }
std::string capLowVoltText(std::uint16_t mV) { return millivoltText(mV) + "V"; }

std::array<std::string, 7> capHeadLabelTexts(const CapRecordHead& h, bool columnWise)
{
    const CapLabelCaptions c = capCaptionsOf(columnWise);
    // The two lowest cells share the same captions, so only their position tells them apart:
    // entries 3 and 4 are the first cell and its voltage, 5 and 6 the second, counted from 0.
    return {c.start + stampText(h.start, kCapStampGap), c.end + stampText(h.end, kCapStampGap),
            c.capacity + capCapacityText(h.capacity),  c.lowCell + threeDigitText(h.lowCell1),
            c.voltage + capLowVoltText(h.lowVolt1),    c.lowCell + threeDigitText(h.lowCell2),
            c.voltage + capLowVoltText(h.lowVolt2)};
}

std::vector<std::string> capSampleRowTexts(std::size_t j, const CapSample& s)
{
    // j counts from 0 and the list from 1, so sample 0 shows as 1.
    return {std::to_string(j + 1), stampText(s.time, kCapStampGap), tenthsText(s.voltage), signMagnitudeText(s.current)};
}

std::vector<std::vector<std::string>> capCellRowTexts(const CapSample& s)
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t n = 0; n < s.cells.size(); ++n) rows.push_back({std::to_string(n + 1), millivoltText(s.cells[n])});
    return rows;
}

CapReportLabels capReportLabelsOf(bool columnWise)
{
    if (columnWise) return {"Site name:", "String name:", "Capacity history", "Date/Time", "String Vol(V)", "Current(A)", "Vol(V)"};
    return {"站点名称：", "电池组名称：", "电池容量记录", "时间", "组压(V)", "电流(A)", "电压(V)"};
}

}  // namespace bm
