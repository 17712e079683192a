#pragma once
// The text forms of the real-time values, the one place every window, report, export and
// `battctl realtime` takes them from.
#include <cstdint>
#include <string>
#include <vector>

#include "realtime/RealtimeReading.h"

namespace bm {

// "%.2d-%.2d-%.2d  %.2d:%.2d:%.2d" (two blanks between date and time).
std::string CollectTimeText(const CollectTime& t);
// Words 0-2 (voltage) or 3-5 (resistance) of the collect times.
std::string VoltageTimeText(const RealtimeReading& r);
std::string ResistanceTimeText(const RealtimeReading& r);
// "hh:mm:ss" of a trend record.
std::string TimeOfDayText(const CollectTime& t);

std::string CellVoltageText(std::uint16_t mV);           // "%.3f" of mV / 1000
std::string IntegerText(std::uint32_t value);              // resistances, tie-bars, capacities, counts
std::string SignMagnitudeText(std::uint16_t word);         // "%.1f" of magnitude / 10, "-" when bit 15
std::string GroupVoltageText(std::uint16_t decivolts);     // shortest decimal: 535 -> "53.5", 530 -> "53"
// Shortest decimal form of a number (chart read-outs, JSON).
std::string ShortestText(double value);

// Word i of the group block as the group row shows it.
std::string GroupWordText(int equipmentType, std::size_t i, std::uint16_t word);
// Row 1 of the group grid: one text per shown-or-hidden column 1 .. 10 (15 for type 10); word 15
// of a type-10 block is never shown.
std::vector<std::string> GroupRowTexts(const RealtimeReading& r);
// Titles of columns 1 .. 10 (15 for type 10); "\r\n" where a title breaks.
std::vector<std::string> GroupColumnTitles(int equipmentType);
// Columns of the group row that are hidden: 3, and 4 for type 10.
bool GroupColumnHidden(int equipmentType, int column);

std::string PointNumberText(std::size_t k);  // "%.3d" of k + 1
std::string EquipmentTypeName(int code);     // "Q7N", "Q7N_TA新", ...; empty for an unknown code

}  // namespace bm
