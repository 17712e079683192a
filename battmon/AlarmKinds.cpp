/*
 * Turns alarm bit numbers, grid columns and raw time words into display text and flags, out of two
 * constant tables and with no changing state. Messages look their kind up by bit, while a grid
 * column stores the bit it shows, so reordering either table changes what users read.
 */
#include "AlarmKinds.h"

#include <cstdio>

namespace bm {

namespace {

constexpr std::array<const char*, 16> kKindTexts{
    "单体电压", "单体内阻", "连接条电阻", "电池温度", "组压",   "电流",           "浮充电流",   "环境温度",
    "容量",     "设备",     "通讯",       "浮充电压", "浮充组压", "放电电压", "电池剩余容量低", "电池组需更换",
};

constexpr std::array<DetailColumn, kDetailColumnCount> kColumns{{
    {"站点名称", -1, true, 80},
    {"电池组名称", -1, true, 80},
    {"单体电压", 0, true, 80},
    {"单体内阻", 1, true, 80},
    {"连接条电阻", 2, false, 80},
    {"电池温度", 3, false, 80},
    {"组压", 4, true, 80},
    {"充放电电流", 5, true, 80},
    {"浮充电流", 6, false, 80},
    {"环境温度", 7, true, 80},
    {"设备", 8, true, 80},
    {"通讯", 9, false, 80},
    {"浮充电压", 10, true, 80},
    {"浮充组压", 11, true, 80},
    {"", 12, false, 80},
    {"更新时间", -1, true, 200},
}};

}  // namespace

const char* AlarmKindText(int bit) { return bit >= 0 && bit < 16 ? kKindTexts[bit] : ""; }

bool BitProducesText(int bit) { return bit >= 0 && bit < 16 && bit != 2 && bit != 3 && bit != 6; }

std::string AlarmText(const std::string& stationName, const std::string& groupName, int bit, bool raised)
{
    return stationName + "-" + groupName + " " + AlarmKindText(bit) + " " + (raised ? "告警" : "恢复");
}

const std::array<DetailColumn, kDetailColumnCount>& DetailColumns() { return kColumns; }

bool ColumnHasCircle(int column)
{
    // For alarm columns the index is the bit plus 2; the gaps 4, 5 and 8 are bits 2, 3 and 6, the
    // ones BitProducesText leaves out.
    return column == 2 || column == 3 || column == 6 || column == 7 || (column >= 9 && column <= 14);
}

std::string CollectTimeText(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2)
{
    char buf[32];
    // Each byte is a plain binary number: 0x1803 prints as 24-03.
    std::snprintf(buf, sizeof buf, "%.2d-%.2d-%.2d %.2d:%.2d:%.2d", w0 >> 8, w0 & 0xFF, w1 >> 8, w1 & 0xFF, w2 >> 8,
                  w2 & 0xFF);
    return buf;
}

}  // namespace bm
