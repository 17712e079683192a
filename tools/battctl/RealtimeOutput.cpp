/*
 * Formats one finished real-time reading as text tables or as a single JSON object. The text form
 * follows the window: group values, cells, temperatures with tie bars, capacities and the trend,
 * with a trailing "*" on values in alarm. The JSON form is assembled by hand from small helpers
 * that return strings, so their results must already be valid JSON when joined. Both forms only
 * read the reading and keep no state.
 */
#include "RealtimeOutput.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "realtime/RealtimeText.h"
#include "Printable.h"

namespace battctl {
namespace {

// A title as one line: the window breaks some over two.
std::string oneLine(std::string title)
{
    // Removes the break without putting a space in its place: "ab\r\ncd" becomes "abcd".
    for (auto at = title.find("\r\n"); at != std::string::npos; at = title.find("\r\n")) title.erase(at, 2);
    return title;
}

// A value the window draws in red is marked with a trailing "*".
std::string marked(const std::string& text, bool alarm) { return alarm ? text + "*" : text; }

void printGroupRow(std::ostream& out, const bm::RealtimeReading& r)
{
    out << "整组电池测量量\n";
    const auto titles = bm::groupColumnTitles(r.equipmentType);
    const auto texts = bm::groupRowTexts(r);
    // Titles and texts are paired by index, and the loop ends with the shorter list so that
    // neither is read past its end.
    for (std::size_t i = 0; i < titles.size() && i < texts.size(); ++i) {
        // Columns are numbered from 1 in the bm functions: title 0 belongs to column 1. Hidden and
        // alarm tests both need this number, not the index.
        const int column = static_cast<int>(i) + 1;
        if (bm::groupColumnHidden(r.equipmentType, column)) continue;
        out << "  " << oneLine(titles[i]) << ": " << marked(texts[i], r.groupColumnAlarm(column)) << "\n";
    }
}

void printCells(std::ostream& out, const bm::RealtimeReading& r)
{
    out << "电压_内阻\n电池编号\t电压(V)\t内阻(uΩ)\n";
    // The two lists can differ in length, so the longer one sets the rows and a missing value
    // leaves its field empty. With 3 voltages and 2 resistances, the third line ends after its
    // second tab.
    const std::size_t n = std::max(r.cellVoltages.size(), r.cellResistances.size());
    for (std::size_t k = 0; k < n; ++k) {
        out << bm::pointNumberText(k) << "#";
        out << "\t" << (k < r.cellVoltages.size() ? marked(bm::millivoltText(r.cellVoltages[k]), r.voltageAlarm(k)) : "");
        out << "\t"
            << (k < r.cellResistances.size() ? marked(bm::integerText(r.cellResistances[k]), r.resistanceAlarm(k)) : "")
            << "\n";
    }
}

void printTemperaturesAndTieBars(std::ostream& out, const bm::RealtimeReading& r)
{
    const std::size_t n = std::max(r.temperatures.size(), r.tieBars.size());
    // The heading is left out as well when there is neither a temperature nor a tie bar. Otherwise
    // the longer list sets the rows, as for the cells, and the tab between the two columns is
    // always written.
    if (n == 0) return;
    out << "温度_连接条\n编号\t温度(℃)\t连接条电阻(uΩ)\n";
    for (std::size_t k = 0; k < n; ++k) {
        out << bm::pointNumberText(k) << "#\t";
        if (k < r.temperatures.size()) out << marked(bm::signMagnitudeText(r.temperatures[k]), r.temperatureAlarm(k));
        out << "\t";
        if (k < r.tieBars.size()) out << marked(bm::integerText(r.tieBars[k]), r.tieBarAlarm(k));
        out << "\n";
    }
}

void printCapacities(std::ostream& out, const bm::RealtimeReading& r)
{
    if (r.capacities.empty()) return;
    out << "剩余容量\n编号\t值(%)\n";
    for (std::size_t k = 0; k < r.capacities.size(); ++k)
        out << bm::pointNumberText(k) << "#\t" << marked(bm::integerText(r.capacities[k]), r.capacityAlarm(k)) << "\n";
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters and the closing zero fit into the eight bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The text is inserted without quotes, so it has to be in the form of a JSON number.
std::string jsonNumber(double v) { return bm::shortestText(v); }
const char* jsonBool(bool b) { return b ? "true" : "false"; }

// `item` receives the index and not the element, which lets it look up alarms and parallel lists
// for the same position. `items` supplies only the length; an empty one gives "[]".
template <typename T>
std::string jsonArray(const std::vector<T>& items, const std::function<std::string(std::size_t)>& item)
{
    std::string out = "[";
    for (std::size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + item(k);
    return out + "]";
}

// One object per voltage, numbered from 1. A cell without a resistance value is given 0, so each
// object has the same keys.
std::string cellsJson(const bm::RealtimeReading& r)
{
    return jsonArray(r.cellVoltages, [&](std::size_t k) {
        const std::uint16_t rst = k < r.cellResistances.size() ? r.cellResistances[k] : 0;
        return "{\"n\":" + std::to_string(k + 1) + ",\"voltage\":" + jsonNumber(r.cellVoltage(k)) +
               ",\"resistance\":" + std::to_string(rst) + ",\"voltage_alarm\":" + jsonBool(r.voltageAlarm(k)) +
               ",\"resistance_alarm\":" + jsonBool(r.resistanceAlarm(k)) + "}";
    });
}

// Times are written as text and therefore quoted, while voltage and current are plain numbers.
std::string trendJson(const bm::RealtimeReading& r)
{
    return jsonArray(r.trend, [&](std::size_t k) {
        const bm::TrendRecord& t = r.trend[k];
        return "{\"time\":" + jsonString(bm::stampTimeText(t.time())) + ",\"voltage\":" + jsonNumber(t.voltage()) +
               ",\"current\":" + jsonNumber(t.current()) + "}";
    });
}

}  // namespace

void printReadingText(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r)
{
    out << "查看站点名称: " << printable(h.stationName) << "\n";
    out << "电池组名称: " << printable(h.groupName) << "\n";
    out << "电池节数: " << r.counts.N << "\n";
    // A time that was not read leaves its line with an empty value, so the number of heading lines
    // stays the same.
    out << "电压更新时间: " << (r.hasVoltageTime ? bm::voltageTimeText(r) : "") << "\n";
    out << "内阻更新时间: " << (r.hasResistanceTime ? bm::resistanceTimeText(r) : "") << "\n";
    out << "设备类型: " << r.traits().name << "\n";
    printGroupRow(out, r);
    printCells(out, r);
    printTemperaturesAndTieBars(out, r);
    printCapacities(out, r);
    // Trend values carry no alarm mark. The heading is printed even when there are no trend
    // records.
    out << "组压电流曲线\n时间\t组压(V)\t电流(A)\n";
    for (const bm::TrendRecord& t : r.trend)
        out << bm::stampTimeText(t.time()) << "\t" << bm::shortestText(t.voltage()) << "\t"
            << bm::shortestText(t.current()) << "\n";
}

void printReadingJson(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r)
{
    // Taken once, as both ambient values are written from it.
    const auto ambient = r.ambient();
    // Names go through jsonString() and not printable(), whose escapes would remain in the text
    // after the JSON is parsed. Alarm flags appear only with the cells; temperatures, tie bars and
    // capacities are plain arrays of numbers.
    out << "{\"station\":" << h.stationId << ",\"group\":" << h.groupId
        << ",\"station_name\":" << jsonString(h.stationName) << ",\"group_name\":" << jsonString(h.groupName)
        << ",\"equipment_type\":" << r.equipmentType
        << ",\"collect_time\":" << jsonString(bm::voltageTimeText(r))
        << ",\"resistance_collect_time\":" << jsonString(bm::resistanceTimeText(r))
        << ",\"voltage\":" << jsonNumber(r.groupVoltage()) << ",\"current\":" << jsonNumber(r.groupCurrent())
        << ",\"float_current\":" << jsonNumber(r.floatCurrent()) << ",\"ambient\":["
        << jsonNumber(ambient[0]) << "," << jsonNumber(ambient[1]) << "]"
        << ",\"cells\":" << cellsJson(r)
        << ",\"temperatures\":" << jsonArray(r.temperatures, [&](std::size_t k) { return jsonNumber(r.temperature(k)); })
        << ",\"tiebars\":" << jsonArray(r.tieBars, [&](std::size_t k) { return std::to_string(r.tieBars[k]); })
        << ",\"capacities\":"
        << jsonArray(r.capacities, [&](std::size_t k) { return std::to_string(r.capacities[k]); })
        << ",\"trend\":" << trendJson(r) << "}\n";
}

}  // namespace battctl
