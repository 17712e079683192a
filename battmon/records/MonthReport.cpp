/*
 * Decodes the monthly analysis record and presents it as ten labelled rows, cell colours and a
 * JSON object that can be read back. Cell numbers stay packed two to a word inside the record;
 * they are unpacked for display and JSON and packed again on reading. Labels and values are
 * separate arrays joined by index, so their order has to change together. Reading back uses the
 * raw members and passes over the texts made from them.
 */
#include "records/MonthReport.h"

#include <QJsonArray>

#include "protocol/DeviceValues.h"

namespace bm {

namespace {

// Does no bounds check: the span must reach at least to from + 3.
std::array<std::uint16_t, 4> words4(std::span<const std::uint16_t> w, std::size_t from)
{
    return {w[from], w[from + 1], w[from + 2], w[from + 3]};
}

std::string YesNo(bool yes) { return yes ? "是" : "否"; }

std::optional<long> intMember(const QJsonObject& o, const char* key, long min, long max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != static_cast<double>(static_cast<long>(d)) || d < min || d > max) return std::nullopt;
    return static_cast<long>(d);
}

std::optional<std::array<std::uint16_t, 4>> cellsMember(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Four words hold eight numbers; the limit keeps k / 2 within the array below.
    if (!v.isArray() || v.toArray().size() > 8) return std::nullopt;
    std::array<std::uint16_t, 4> words{};
    int k = 0;
    for (const QJsonValue& c : v.toArray()) {
        const double d = c.toDouble(-1);
        // Zero is refused because a zero byte means "no cell" in the packed form, and 255 is the
        // most a byte can hold.
        if (!c.isDouble() || d < 1 || d > 255 || d != static_cast<int>(d)) return std::nullopt;
        const auto n = static_cast<std::uint16_t>(d);
        auto& w = words[static_cast<std::size_t>(k / 2)];
        // Even positions start a word with its high byte, odd ones add the low byte: [3, 12, 7]
        // becomes 0x030C, 0x0700, 0, 0.
        w = static_cast<std::uint16_t>(k % 2 == 0 ? n << 8 : (w | n));
        ++k;
    }
    return words;
}

QJsonArray cellsJson(const std::array<std::uint16_t, 4>& words)
{
    QJsonArray a;
    // Empty bytes are left out, so gaps close up on a round trip: 0x0005, 0x0900 is written as [5,
    // 9] and read back as 0x0509. The numbers and their order survive.
    for (int n : cellNumbers(words)) a.append(n);
    return a;
}

}  // namespace

std::optional<MonthRecord> decodeMonthRecord(std::span<const std::uint16_t> w)
{
    // The last word read below is w[17], so this limit must not fall under 18 words.
    if (w.size() < kMonthShownWords) return std::nullopt;
    MonthRecord r;
    // Year and month share word 0: 0x0904 gives year 9 and month 4, which yearMonthText shows as
    // "09--04".
    r.year = w[0] >> 8;
    r.month = w[0] & 0xFF;
    // Read as signed, so 0xFFFF becomes -1; monthRecordFromJson accepts the same signed range.
    r.condition = static_cast<std::int16_t>(w[1]);
    r.advice = w[2];
    // Word 3 is passed over and has no field in the record.
    r.batteryHot = static_cast<std::int16_t>(w[4]);
    r.tieBars = static_cast<std::int16_t>(w[5]);
    r.charge = words4(w, 6);
    r.activate = words4(w, 10);
    r.replace = words4(w, 14);
    return r;
}

std::string monthGridTitle() { return "年-月"; }

std::string yearMonthText(const MonthRecord& r)
{
    return formatText("%.2d--%.2d", r.year, r.month);
}

std::optional<std::string> conditionText(int code)
{
    switch (code) {
    case 1: return "良好";
    case 2: return "一般";
    case 3: return "需个别更换";
    case 4: return "需整组更换";
    // nullopt leaves the choice of a substitute to the caller; monthRowValues shows an empty text.
    default: return std::nullopt;
    }
}

std::vector<int> cellNumbers(const std::array<std::uint16_t, 4>& words)
{
    std::vector<int> out;
    for (std::uint16_t w : words)
        for (int b : {w >> 8, w & 0xFF})
            if (b != 0) out.push_back(b);
    return out;
}

std::string cellListText(const std::array<std::uint16_t, 4>& words)
{
    const std::vector<int> cells = cellNumbers(words);
    if (cells.empty()) return "无";
    std::string text;
    // Each number brings its own two blanks, so a list that is not empty also begins with them.
    for (int n : cells) text += "  " + threeDigitText(n);
    return text;
}

const std::array<std::string, kMonthRows>& monthRowLabels()
{
    // Entry i names entry i of monthRowValues; monthRecordJson pairs the two by index.
    static const std::array<std::string, kMonthRows> labels = {
        "总体运行情况",   "充电机浮充电压过低需调整", "充电机浮充电压过高需调整", "需升高蓄电池室温度",
        "需降低蓄电池室温度", "电池温度过高需检查充电机", "连接条需维护",             "需充电电池编号",
        "需活化电池编号", "需更换电池编号"};
    return labels;
}

std::array<std::string, kMonthRows> monthRowValues(const MonthRecord& r)
{
    // The low four bits of advice answer one row each, so 0x5 gives "是" for the first and third of
    // them. The two rows after these are "是" for exactly 1, and any other number reads as "否".
    return {conditionText(r.condition).value_or(""),
            YesNo(r.advice & 0x1),
            YesNo(r.advice & 0x2),
            YesNo(r.advice & 0x4),
            YesNo(r.advice & 0x8),
            YesNo(r.batteryHot == 1),
            YesNo(r.tieBars == 1),
            cellListText(r.charge),
            cellListText(r.activate),
            cellListText(r.replace)};
}

MonthCellColour monthCellColourOf(int gridRow, int column)
{
    if (column != 1) return MonthCellColour::Normal;
    // Counted with the title row as 0, rows 9 and 10 are entries 8 and 9 of monthRowValues: the
    // cells to activate and the cells to replace.
    if (gridRow == 9) return MonthCellColour::Yellow;
    if (gridRow == 10) return MonthCellColour::Red;
    return MonthCellColour::Normal;
}

QJsonObject monthRecordJson(const MonthRecord& r)
{
    QJsonArray rows;
    // Entry 0 is used again below as "condition_text"; for an unknown condition it is empty, while
    // "condition" still holds the number.
    const auto values = monthRowValues(r);
    for (std::size_t i = 0; i < kMonthRows; ++i)
        rows.append(QJsonObject{{"label", QString::fromStdString(monthRowLabels()[i])},
                                {"value", QString::fromStdString(values[i])}});
    return QJsonObject{{"year_month", QString::fromStdString(yearMonthText(r))},
                       {"year", r.year},
                       {"month", r.month},
                       {"condition", r.condition},
                       {"condition_text", QString::fromStdString(values[0])},
                       {"advice", r.advice},
                       {"battery_hot", r.batteryHot},
                       {"tie_bars", r.tieBars},
                       {"charge", cellsJson(r.charge)},
                       {"activate", cellsJson(r.activate)},
                       {"replace", cellsJson(r.replace)},
                       {"rows", rows}};
}

std::optional<MonthRecord> monthRecordFromJson(const QJsonObject& o)
{
    // The bounds are those of the byte or 16-bit word each member came from, so the casts further
    // down lose nothing.
    const auto year = intMember(o, "year", 0, 255);
    const auto month = intMember(o, "month", 0, 255);
    const auto condition = intMember(o, "condition", -32768, 32767);
    const auto advice = intMember(o, "advice", 0, 0xFFFF);
    const auto hot = intMember(o, "battery_hot", -32768, 32767);
    const auto tie = intMember(o, "tie_bars", -32768, 32767);
    const auto charge = cellsMember(o, "charge");
    const auto activate = cellsMember(o, "activate");
    const auto replace = cellsMember(o, "replace");
    // One missing or bad member refuses the whole record, so no field is silently left at a
    // default.
    if (!year || !month || !condition || !advice || !hot || !tie || !charge || !activate || !replace) return std::nullopt;
    MonthRecord r;
    r.year = static_cast<int>(*year);
    r.month = static_cast<int>(*month);
    r.condition = static_cast<std::int16_t>(*condition);
    r.advice = static_cast<std::uint16_t>(*advice);
    r.batteryHot = static_cast<std::int16_t>(*hot);
    r.tieBars = static_cast<std::int16_t>(*tie);
    r.charge = *charge;
    r.activate = *activate;
    r.replace = *replace;
    return r;
}

}  // namespace bm
