#pragma once
// The text forms of the capacity records: captions, messages, head labels, sample and cell
// rows, and the two label sets of the printed report. Every window, report, sheet and
// `battctl history` takes them from here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/CapRecord.h"

namespace bm {

inline constexpr const char* kCapTitle = "电池容量记录";
inline constexpr const char* kCapPromptCaption = "提示";          // caption of the messages below
inline constexpr const char* kCapNoRecordsText = "无可显示的记录";
inline constexpr const char* kCapCountOutOfRangeText = "记录条数越界";
inline constexpr const char* kNextPageCaption = "下一页";
inline constexpr const char* kPriorPageCaption = "上一页";

// Titles of the sample list (columns 1-3) and the cell list (columns 1-2).
std::vector<std::string> capSampleListTitles();  // "时间", "组压(V)", "电流(A)"
std::vector<std::string> capCellListTitles();    // "电池号", "电压(V)"

// Captions of the head labels: start, end, capacity, lowest cell, voltage. Row-wise windows
// end them with a full-width colon ("开始时间："), column-wise ones with an ASCII colon.
struct CapLabelCaptions {
    std::string start, end, capacity, lowCell, voltage;
};
CapLabelCaptions capCaptionsOf(bool columnWise);

// The seven head labels of a page as shown: start, end, capacity, lowest cell 1, its voltage,
// lowest cell 2, its voltage (the last two labels are hidden in the window but printed).
std::array<std::string, 7> capHeadLabelTexts(const CapRecordHead& head, bool columnWise);

std::string capCapacityText(std::uint16_t tenthAh);  // TenthsText + "AH"
std::string capLowVoltText(std::uint16_t mV);        // MillivoltText + "V"

// Row j (from 0) of the sample list: number from 1, time (kCapStampGap), group voltage
// (TenthsText), current (SignMagnitudeText).
std::vector<std::string> capSampleRowTexts(std::size_t j, const CapSample& s);
// The cell list of a sample: per cell its number from 1 and its voltage (MillivoltText).
std::vector<std::vector<std::string>> capCellRowTexts(const CapSample& s);

// The printed report's texts: the row-wise window prints Chinese, the column-wise one English.
struct CapReportLabels {
    std::string siteLabel, groupLabel, title, time, groupVoltage, current, voltage;
};
CapReportLabels capReportLabelsOf(bool columnWise);

}  // namespace bm
