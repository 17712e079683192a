/*
 * Turns the raw words of a reading into the texts of the group row, the collect times and the
 * point numbers. The equipment type's group block layout decides how many columns there are, which
 * words are signed and which columns are hidden, so these functions have to agree on the same word
 * order.
 */
#include "realtime/RealtimeText.h"

namespace bm {

namespace {

// The real-time view shows its collect times with two blanks: "25-06-04  09:05:30".
constexpr StampGap kCollectStampGap = StampGap::Two;

// Word 0, the group voltage, has no sign; the signed words run from 1 up to the layout's last one.
bool isSignedGroupWord(int equipmentType, std::size_t i)
{
    return i >= 1 && i <= traitsOf(equipmentType).groupBlock->lastSignedWord;
}

}  // namespace

std::string voltageTimeText(const RealtimeReading& r) { return stampText(r.voltageTime(), kCollectStampGap); }
std::string resistanceTimeText(const RealtimeReading& r) { return stampText(r.resistanceTime(), kCollectStampGap); }

std::string groupWordText(int equipmentType, std::size_t i, std::uint16_t word)
{
    if (i == 0) return shortestTenthsText(word);
    if (isSignedGroupWord(equipmentType, i)) return signMagnitudeText(word);
    return integerText(word);
}

std::vector<std::string> groupRowTexts(const RealtimeReading& r)
{
    // The result has one text per column even before the block has arrived; missing words become
    // "".
    const std::size_t columns = r.groupLayout().columns;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < columns; ++i)
        texts.push_back(i < r.groupBlock.size() ? groupWordText(r.equipmentType, i, r.groupBlock[i]) : "");
    return texts;
}

std::vector<std::string> groupColumnTitles(int equipmentType)
{
    // Titles stand in word order, so title i belongs to text i of groupRowTexts: 15 for the
    // extended block, 10 otherwise.
    if (traitsOf(equipmentType).groupBlock->extended)
        return {"组压\r\n(V)",        "充放电电流\r\n(A)",        "充放电电流补码",
                "浮充电流\r\n(A)",    "环境温度1\r\n(℃)",         "环境温度2\r\n(℃)",
                "最高电压电池号",     "最低电压电池号",           "最高内阻电池号",
                "均差值\r\n(mV)",     "极差值\r\n(mV)",           "按最低电池容量整组剩余容量\r\n(%)",
                "按最低电池容量整组带载时间\r\n(min)", "按组压整组剩余容量\r\n(%)", "按组压整组带载时间\r\n(min)"};
    return {"组压\r\n(V)",       "充放电电流\r\n(A)", "浮充电流\r\n(A)", "环境温度1\r\n(℃)", "环境温度2\r\n(℃)",
            "最高电压电池号",    "最低电压电池号",    "最高内阻电池号",  "均差值\r\n(mV)",   "极差值\r\n(mV)"};
}

bool groupColumnHidden(int equipmentType, int column)
{
    // The column number is the bit number itself, unlike the column alarm word, where column c
    // uses bit c - 1. The range test comes first because a negative or too large shift is
    // undefined.
    return column >= 0 && column < 16 && ((traitsOf(equipmentType).groupBlock->hiddenColumns >> column) & 1u) != 0;
}

std::string pointNumberText(std::size_t k) { return threeDigitText(static_cast<int>(k + 1)); }


}  // namespace bm
