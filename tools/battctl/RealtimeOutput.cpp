#include "RealtimeOutput.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "realtime/RealtimeText.h"
#include "Printable.h"

namespace battctl {
namespace {

// A title as one line: the window breaks some over two.
std::string OneLine(std::string title)
{
    for (auto at = title.find("\r\n"); at != std::string::npos; at = title.find("\r\n")) title.erase(at, 2);
    return title;
}

// A value the window draws in red is marked with a trailing "*".
std::string Marked(const std::string& text, bool alarm) { return alarm ? text + "*" : text; }

void PrintGroupRow(std::ostream& out, const bm::RealtimeReading& r)
{
    out << "整组电池测量量\n";
    const auto titles = bm::GroupColumnTitles(r.equipmentType);
    const auto texts = bm::GroupRowTexts(r);
    for (std::size_t i = 0; i < titles.size() && i < texts.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if (bm::GroupColumnHidden(r.equipmentType, column)) continue;
        out << "  " << OneLine(titles[i]) << ": " << Marked(texts[i], r.groupColumnAlarm(column)) << "\n";
    }
}

void PrintCells(std::ostream& out, const bm::RealtimeReading& r)
{
    out << "电压_内阻\n电池编号\t电压(V)\t内阻(uΩ)\n";
    const std::size_t n = std::max(r.cellVoltages.size(), r.cellResistances.size());
    for (std::size_t k = 0; k < n; ++k) {
        out << bm::PointNumberText(k) << "#";
        out << "\t" << (k < r.cellVoltages.size() ? Marked(bm::MillivoltText(r.cellVoltages[k]), r.voltageAlarm(k)) : "");
        out << "\t"
            << (k < r.cellResistances.size() ? Marked(bm::IntegerText(r.cellResistances[k]), r.resistanceAlarm(k)) : "")
            << "\n";
    }
}

void PrintTemperaturesAndTieBars(std::ostream& out, const bm::RealtimeReading& r)
{
    const std::size_t n = std::max(r.temperatures.size(), r.tieBars.size());
    if (n == 0) return;
    out << "温度_连接条\n编号\t温度(℃)\t连接条电阻(uΩ)\n";
    for (std::size_t k = 0; k < n; ++k) {
        out << bm::PointNumberText(k) << "#\t";
        if (k < r.temperatures.size()) out << Marked(bm::SignMagnitudeText(r.temperatures[k]), r.temperatureAlarm(k));
        out << "\t";
        if (k < r.tieBars.size()) out << Marked(bm::IntegerText(r.tieBars[k]), r.tieBarAlarm(k));
        out << "\n";
    }
}

void PrintCapacities(std::ostream& out, const bm::RealtimeReading& r)
{
    if (r.capacities.empty()) return;
    out << "剩余容量\n编号\t值(%)\n";
    for (std::size_t k = 0; k < r.capacities.size(); ++k)
        out << bm::PointNumberText(k) << "#\t" << Marked(bm::IntegerText(r.capacities[k]), r.capacityAlarm(k)) << "\n";
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v) { return bm::ShortestText(v); }
const char* JsonBool(bool b) { return b ? "true" : "false"; }

template <typename T>
std::string JsonArray(const std::vector<T>& items, const std::function<std::string(std::size_t)>& item)
{
    std::string out = "[";
    for (std::size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + item(k);
    return out + "]";
}

std::string CellsJson(const bm::RealtimeReading& r)
{
    return JsonArray(r.cellVoltages, [&](std::size_t k) {
        const std::uint16_t rst = k < r.cellResistances.size() ? r.cellResistances[k] : 0;
        return "{\"n\":" + std::to_string(k + 1) + ",\"voltage\":" + JsonNumber(r.cellVoltage(k)) +
               ",\"resistance\":" + std::to_string(rst) + ",\"voltage_alarm\":" + JsonBool(r.voltageAlarm(k)) +
               ",\"resistance_alarm\":" + JsonBool(r.resistanceAlarm(k)) + "}";
    });
}

std::string TrendJson(const bm::RealtimeReading& r)
{
    return JsonArray(r.trend, [&](std::size_t k) {
        const bm::TrendRecord& t = r.trend[k];
        return "{\"time\":" + JsonString(bm::StampTimeText(t.time())) + ",\"voltage\":" + JsonNumber(t.voltage()) +
               ",\"current\":" + JsonNumber(t.current()) + "}";
    });
}

}  // namespace

void PrintReadingText(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r)
{
    out << "查看站点名称: " << Printable(h.stationName) << "\n";
    out << "电池组名称: " << Printable(h.groupName) << "\n";
    out << "电池节数: " << r.counts.N << "\n";
    out << "电压更新时间: " << (r.hasVoltageTime ? bm::VoltageTimeText(r) : "") << "\n";
    out << "内阻更新时间: " << (r.hasResistanceTime ? bm::ResistanceTimeText(r) : "") << "\n";
    out << "设备类型: " << r.traits().name << "\n";
    PrintGroupRow(out, r);
    PrintCells(out, r);
    PrintTemperaturesAndTieBars(out, r);
    PrintCapacities(out, r);
    out << "组压电流曲线\n时间\t组压(V)\t电流(A)\n";
    for (const bm::TrendRecord& t : r.trend)
        out << bm::StampTimeText(t.time()) << "\t" << bm::ShortestText(t.voltage()) << "\t"
            << bm::ShortestText(t.current()) << "\n";
}

void PrintReadingJson(std::ostream& out, const ReadingHeader& h, const bm::RealtimeReading& r)
{
    const auto ambient = r.ambient();
    out << "{\"station\":" << h.stationId << ",\"group\":" << h.groupId
        << ",\"station_name\":" << JsonString(h.stationName) << ",\"group_name\":" << JsonString(h.groupName)
        << ",\"equipment_type\":" << r.equipmentType
        << ",\"collect_time\":" << JsonString(bm::VoltageTimeText(r))
        << ",\"resistance_collect_time\":" << JsonString(bm::ResistanceTimeText(r))
        << ",\"voltage\":" << JsonNumber(r.groupVoltage()) << ",\"current\":" << JsonNumber(r.groupCurrent())
        << ",\"float_current\":" << JsonNumber(r.floatCurrent()) << ",\"ambient\":["
        << JsonNumber(ambient[0]) << "," << JsonNumber(ambient[1]) << "]"
        << ",\"cells\":" << CellsJson(r)
        << ",\"temperatures\":" << JsonArray(r.temperatures, [&](std::size_t k) { return JsonNumber(r.temperature(k)); })
        << ",\"tiebars\":" << JsonArray(r.tieBars, [&](std::size_t k) { return std::to_string(r.tieBars[k]); })
        << ",\"capacities\":"
        << JsonArray(r.capacities, [&](std::size_t k) { return std::to_string(r.capacities[k]); })
        << ",\"trend\":" << TrendJson(r) << "}\n";
}

}  // namespace battctl
