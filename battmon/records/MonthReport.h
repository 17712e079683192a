#pragma once
// The monthly analysis record: decoding, the condition texts, the ten analysis rows with their
// cell lists and colours, and its JSON form.
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bm {

inline constexpr const char* kMonthTitle = "月分析报告";
inline constexpr std::size_t kMonthRecordWords = 38;
inline constexpr std::size_t kMonthShownWords = 18;  // words 18..37 are not shown
inline constexpr std::size_t kMonthRows = 10;

struct MonthRecord {
    int year = 0, month = 0;  // bytes of word 0
    std::int16_t condition = 0;  // 1..4
    std::uint16_t advice = 0;    // bits 0-3
    std::int16_t batteryHot = 0;  // 1: battery too warm, check the charger
    std::int16_t tieBars = 0;     // 1: tie-bars need maintenance
    std::array<std::uint16_t, 4> charge{}, activate{}, replace{};  // cell numbers, two a word
    bool operator==(const MonthRecord&) const = default;
};

// nullopt when fewer than the 18 shown words came.
std::optional<MonthRecord> decodeMonthRecord(std::span<const std::uint16_t> words);

std::string monthGridTitle();                         // "年-月"
std::string yearMonthText(const MonthRecord& r);      // "%.2d--%.2d": "09--04"
// "良好", "一般", "需个别更换", "需整组更换"; nullopt for a code outside 1..4.
std::optional<std::string> conditionText(int code);

// The cell numbers of a list in order, high byte before low byte, zeros left out.
std::vector<int> cellNumbers(const std::array<std::uint16_t, 4>& words);
// "无" when all four words are 0, else two blanks and "%.3d" per cell number.
std::string cellListText(const std::array<std::uint16_t, 4>& words);

// Labels of rows 1..10 (index 0..9), in grid order.
const std::array<std::string, kMonthRows>& monthRowLabels();
// Values of rows 1..10. Row 1 of a condition code outside 1..4 is empty rather than the
// previous month's text.
std::array<std::string, kMonthRows> monthRowValues(const MonthRecord& r);

enum class MonthCellColour { Normal, Yellow, Red };
// Grid row 9 (cells to activate) is yellow and row 10 (cells to replace) red in the value
// column, whatever their text.
MonthCellColour monthCellColourOf(int gridRow, int column);

// {"year_month", "year", "month", "condition", "condition_text", "advice" (word 2),
//  "battery_hot", "tie_bars" (words 4, 5 as numbers), "charge", "activate", "replace" (cell
//  numbers), "rows": [{"label", "value"}] x 10}.
QJsonObject monthRecordJson(const MonthRecord& r);
// The record back; cell lists are packed from the front. nullopt when a member is missing or
// out of its word's range.
std::optional<MonthRecord> monthRecordFromJson(const QJsonObject& o);

}  // namespace bm
