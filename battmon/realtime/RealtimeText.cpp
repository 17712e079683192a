#include "realtime/RealtimeText.h"

namespace bm {

namespace {

// The real-time view shows its collect times with two blanks: "25-06-04  09:05:30".
constexpr StampGap kCollectStampGap = StampGap::Two;

bool IsSignedGroupWord(int equipmentType, std::size_t i)
{
    const std::size_t last = equipmentType == 10 ? 5 : 4;
    return i >= 1 && i <= last;
}

}  // namespace

std::string VoltageTimeText(const RealtimeReading& r) { return StampText(r.voltageTime(), kCollectStampGap); }
std::string ResistanceTimeText(const RealtimeReading& r) { return StampText(r.resistanceTime(), kCollectStampGap); }

std::string GroupWordText(int equipmentType, std::size_t i, std::uint16_t word)
{
    if (i == 0) return ShortestTenthsText(word);
    if (IsSignedGroupWord(equipmentType, i)) return SignMagnitudeText(word);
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
                "均差值\r\n(mV)",     "极差值\r\n(mV)",           "按最低电池容量整组剩余容量",
                "按最低电池容量整组带载时间", "按组压整组剩余容量", "按组压整组带载时间"};
    return {"组压\r\n(V)",       "充放电电流\r\n(A)", "浮充电流\r\n(A)", "环境温度1\r\n(℃)", "环境温度2\r\n(℃)",
            "最高电压电池号",    "最低电压电池号",    "最高内阻电池号",  "均差值\r\n(mV)",   "极差值\r\n(mV)"};
}

bool GroupColumnHidden(int equipmentType, int column)
{
    return column == 3 || (equipmentType == 10 && column == 4);
}

std::string PointNumberText(std::size_t k) { return ThreeDigitText(static_cast<int>(k + 1)); }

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
