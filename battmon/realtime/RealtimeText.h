#pragma once
// The text forms of the real-time values, the one place every window, report, export and
// `battctl realtime` takes them from.
#include <cstdint>
#include <string>
#include <vector>

#include "realtime/RealtimeReading.h"

namespace bm {

// Words 0-2 (voltage) or 3-5 (resistance) of the collect times, two blanks between date and
// time: "25-06-04  09:05:30". A trend record's time shows as StampTimeText.
std::string voltageTimeText(const RealtimeReading& r);
std::string resistanceTimeText(const RealtimeReading& r);

// Word i of the group block as the group row shows it: the group voltage in ShortestTenthsText,
// the signed words in SignMagnitudeText, the others in IntegerText.
std::string groupWordText(int equipmentType, std::size_t i, std::uint16_t word);
// Row 1 of the group grid: one text per shown-or-hidden column (GroupBlockLayout::columns);
// words past them (word 15 of the 17-word block) are never shown.
std::vector<std::string> groupRowTexts(const RealtimeReading& r);
// Titles of the columns 1 .. GroupBlockLayout::columns; "\r\n" where a title breaks.
std::vector<std::string> groupColumnTitles(int equipmentType);
// Columns of the group row that are hidden (GroupBlockLayout::hiddenColumns): 3, and 4 of the
// 17-word block.
bool groupColumnHidden(int equipmentType, int column);

std::string pointNumberText(std::size_t k);  // ThreeDigitText of k + 1

}  // namespace bm
