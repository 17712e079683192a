// The texts and value formats of the two test windows.
#include <gtest/gtest.h>

#include "batterytest/TestTexts.h"

using namespace bm;

// Text and end are checked separately because they do not go together: 0xFC ends the test without
// a text of its own, while 0x80 has a text and does not end it.
struct StateCase {
    int state;
    const char* text;  // nullptr: none (the previous text stays)
    bool over;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << std::hex << c.state; }
class CapStateTexts : public ::testing::TestWithParam<StateCase> {};
TEST_P(CapStateTexts, TextAndEnd)
{
    const auto& c = GetParam();
    const auto t = capStateText(static_cast<std::uint8_t>(c.state));
    if (c.text)
        EXPECT_EQ(t, std::optional<std::string>(c.text));
    else
        EXPECT_FALSE(t.has_value());
    EXPECT_EQ(capTestOver(static_cast<std::uint8_t>(c.state)), c.over);
}
// 0xEF and 0xF0 sit on either side of the point where states begin to mean the end; 0x81 shows
// that the testing text belongs to 0x80 exactly.
INSTANTIATE_TEST_SUITE_P(
    States, CapStateTexts,
    ::testing::Values(StateCase{0x00, "正在准备...", false}, StateCase{0x80, "正在测试...", false},
                      StateCase{0xF0, "命令停止...", true}, StateCase{0xF1, "按钮停止...", true},
                      StateCase{0xF2, "组压停止...", true}, StateCase{0xF3, "单压停止...", true},
                      StateCase{0xF4, "时间停止...", true}, StateCase{0xF5, "容量停止...", true},
                      StateCase{0xF6, "通讯故障...", true}, StateCase{0xF7, "输入电压错误...", true},
                      StateCase{0xF8, "内部放电管损坏...", true}, StateCase{0xFC, nullptr, true},
                      StateCase{0x81, nullptr, false}, StateCase{0x10, nullptr, false}, StateCase{0xEF, nullptr, false}));

// Capacity, voltage and current come in tenths, so 125 reads 12.5. Capacity and voltage keep the
// decimal even when it is zero. In 0x8064 the top bit is the sign and 0x64 is 100 tenths, written
// as -10 without the decimal.
TEST(CapLines, StateBlockAndGroupBlockAsTheWindowWritesThem)
{
    EXPECT_EQ(capCapacityLine(125), "已放容量:12.5AH");
    EXPECT_EQ(capTimeLine(42), "已放时间:42分");
    EXPECT_EQ(capCapacityLine(0), "已放容量:0.0AH");
    EXPECT_EQ(capGroupVoltageLine(528), "组压:52.8V");
    EXPECT_EQ(capGroupVoltageLine(2400), "组压:240.0V");
    EXPECT_EQ(capCurrentLine(0x8064), "电流:-10A");  // ShortestSignMagnitudeText
}

// Cell voltage is in thousandths with three decimals kept, so 2015 reads 2.015. The last argument
// selects the serial wording.
TEST(CapLines, LowestCellSaysTheCellOverTheSerialLine)
{
    EXPECT_EQ(capMinVoltageLine(17, 2015, false), "最低电压:17--2.015V");
    EXPECT_EQ(capMinVoltageLine(17, 2015, true), "最低电压:第17节--2.015V");
    EXPECT_EQ(capMinVoltageLine(3, 12500, false), "最低电压:3--12.500V");
}

// Phases 0 to 15 and 0xF0 are dereferenced only where a text exists; 16 gives none. A fault code
// without a text of its own, such as 9, is shown by number.
TEST(RstTexts, FaultThenPhase)
{
    EXPECT_EQ(rstFaultText(0) + *rstPhaseText(0), "正常...正在准备...");
    EXPECT_EQ(rstFaultText(2) + *rstPhaseText(3), "浮充电流异常正在测试第3个循环...");
    EXPECT_EQ(*rstPhaseText(15), "正在测试第15个循环...");
    EXPECT_EQ(*rstPhaseText(0xF0), "内阻测试正常结束...");
    EXPECT_FALSE(rstPhaseText(16).has_value());
    EXPECT_EQ(rstFaultText(7), "CRC失败");
    EXPECT_EQ(rstFaultText(9), "故障代码9");
}
