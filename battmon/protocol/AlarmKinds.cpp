/*
 * Maps alarm bits to message texts through a table indexed by bit number, so the order of its
 * entries is fixed.
 */
#include "protocol/AlarmKinds.h"

#include <array>

namespace bm {

namespace {

constexpr std::array<const char*, 16> kKindTexts{
    "单体电压", "单体内阻", "连接条电阻", "电池温度", "组压",   "电流",           "浮充电流",   "环境温度",
    "容量",     "设备",     "通讯",       "浮充电压", "浮充组压", "放电电压", "电池剩余容量低", "电池组需更换",
};

}  // namespace

const char* alarmKindText(int bit) { return bit >= 0 && bit < 16 ? kKindTexts[bit] : ""; }

bool bitProducesText(int bit) { return bit >= 0 && bit < 16 && bit != 2 && bit != 3 && bit != 6; }

// Does not consult bitProducesText: bit 2 still gives a full message, and a bit out of range
// leaves the kind empty.
std::string alarmText(const std::string& stationName, const std::string& groupName, int bit, bool raised)
{
    return stationName + "-" + groupName + " " + alarmKindText(bit) + " " + (raised ? "告警" : "恢复");
}

}  // namespace bm
