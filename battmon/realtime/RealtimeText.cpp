#include "realtime/RealtimeText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace bm {

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool SignMagnitudeWord(int equipmentType, std::size_t i)
{
    const std::size_t last = equipmentType == 10 ? 5 : 4;
    return i >= 1 && i <= last;
}

}  // namespace

std::string CollectTimeText(const CollectTime& t)
{
    return Format("%.2d-%.2d-%.2d  %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string VoltageTimeText(const RealtimeReading& r) { return CollectTimeText(r.voltageTime()); }
std::string ResistanceTimeText(const RealtimeReading& r) { return CollectTimeText(r.resistanceTime()); }

std::string TimeOfDayText(const CollectTime& t) { return Format("%.2d:%.2d:%.2d", t.hour, t.minute, t.second); }

std::string CellVoltageText(std::uint16_t mV) { return Format("%.3f", mV / 1000.0); }

std::string IntegerText(std::uint32_t value) { return std::to_string(value); }

std::string SignMagnitudeText(std::uint16_t word)
{
    const std::string magnitude = Format("%.1f", (word & 0x7FFF) / 10.0);
    return (word & 0x8000) ? "-" + magnitude : magnitude;
}

std::string GroupVoltageText(std::uint16_t decivolts)
{
    const unsigned whole = decivolts / 10u, tenth = decivolts % 10u;
    return tenth == 0 ? std::to_string(whole) : std::to_string(whole) + "." + std::to_string(tenth);
}

std::string ShortestText(double value)
{
    // The fewest digits that read back as the same double, like Delphi's FloatToStr, which
    // writes whole numbers below 1e15 out ("300", never "3e+02").
    const bool plain = std::fabs(value) >= 1 && std::fabs(value) < 1e15;
    for (int precision = 1; precision <= 17; ++precision) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (plain && std::strchr(buf, 'e')) continue;
        double back = 0;
        if (std::sscanf(buf, "%lf", &back) == 1 && back == value) return buf;
    }
    return Format("%.17g", value);
}

std::string GroupWordText(int equipmentType, std::size_t i, std::uint16_t word)
{
    if (i == 0) return GroupVoltageText(word);
    if (SignMagnitudeWord(equipmentType, i)) return SignMagnitudeText(word);
    return IntegerText(word);
}

std::vector<std::string> GroupRowTexts(const RealtimeReading& r)
{
    const std::size_t columns = r.isType10() ? 15 : 10;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < columns; ++i)
        texts.push_back(i < r.groupBlock.size() ? GroupWordText(r.equipmentType, i, r.groupBlock[i]) : "");
    return texts;
}

std::vector<std::string> GroupColumnTitles(int equipmentType)
{
    if (equipmentType == 10)
        return {"组压\r\n(V)",        "充放电电流\r\n(A)",        "充放电电流补码",
                "浮充电流\r\n(A)",    "环境温度1\r\n(℃)",         "环境温度2\r\n(℃)",
                "最高电压电池号",     "最低电压电池号",           "最高内阻电池号",
                "均差值\r\n(mV)",     "极差值\r\n(mV)",           "按最低电池容量整组剩余容量\r\n(%)",
                "按最低电池容量整组带载时间\r\n(min)", "按组压整组剩余容量\r\n(%)", "按组压整组带载时间\r\n(min)"};
    return {"组压\r\n(V)",       "充放电电流\r\n(A)", "浮充电流\r\n(A)", "环境温度1\r\n(℃)", "环境温度2\r\n(℃)",
            "最高电压电池号",    "最低电压电池号",    "最高内阻电池号",  "均差值\r\n(mV)",   "极差值\r\n(mV)"};
}

bool GroupColumnHidden(int equipmentType, int column)
{
    return column == 3 || (equipmentType == 10 && column == 4);
}

std::string PointNumberText(std::size_t k) { return Format("%.3d", static_cast<int>(k + 1)); }

std::string EquipmentTypeName(int code)
{
    switch (code) {
    case 0: return "Q7N";
    case 1: return "Q7N_48B";
    case 2: return "Q7N_380";
    case 3: return "Q7N300节";
    case 5: return "Q7N_380_New";
    case 6: return "Q7N_110";
    case 10: return "Q7N_TA新";
    default: return "";
    }
}

}  // namespace bm
