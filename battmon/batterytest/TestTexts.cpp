/*
 * Holds the fixed window texts and turns state codes and register values into status lines.
 * Unknown codes are handled in two ways: rstPhaseText() and capStateText() return nothing, so the
 * chains keep their last text, while rstFaultText() always yields a text.
 */
#include "batterytest/TestTexts.h"

#include "protocol/DeviceValues.h"

namespace bm {

// A const at namespace scope is local to its source file unless declared extern before, so these
// definitions need the header's declarations to be visible elsewhere.
const char* const kRstMonitorCaption = "内阻测试";
const char* const kCapMonitorCaption = "容量测试";
const char* const kTestingLabel = "正在测试请稍候............";
const char* const kCancelTestButton = "取消测试";
const char* const kRstCommandSent = "测试命令已发送!";
const char* const kCloseWhileTesting = "正在测试,请先取消测试再关闭窗体";
const char* const kCancelQuestion = "正在测试,确定要取消测试吗?";
const char* const kRstCancelled = "内阻测试被取消";
const char* const kCapCancelled = "容量测试被取消";
const char* const kCancelSendFailed = "发送取消命令失败";
const char* const kCrcCheckFailed = "CRC检验失败!";
const char* const kCapPreparing = "正在准备...";
const char* const kCapMayBeRunning = "通讯中断,容量测试可能仍在进行...";

std::optional<std::string> rstPhaseText(std::uint8_t phase)
{
    // A literal of its own: changing kCapPreparing does not change this line.
    if (phase == 0) return std::string("正在准备...");
    if (phase >= 1 && phase <= 15) return "正在测试第" + std::to_string(phase) + "个循环...";
    if (phase == kRstPhaseEnded) return std::string("内阻测试正常结束...");
    return std::nullopt;
}

std::string rstFaultText(std::uint8_t fault)
{
    static const char* const kFaults[] = {"正常...",        "通讯故障",   "浮充电流异常", "内部放电管损坏",
                                          "放电电流异常",   "找不到内阻单元", "无数据返回",   "CRC失败"};
    // The index is the fault code, so the order of the entries matters. Code 7 takes the last one;
    // 8 falls through to "故障代码8".
    if (fault < std::size(kFaults)) return kFaults[fault];
    return "故障代码" + std::to_string(fault);
}

std::optional<std::string> capStateText(std::uint8_t state)
{
    // 0xF9 to 0xFF have no text here but still count as over in capTestOver(), so such an end
    // shows the text kept from before.
    switch (state) {
    case 0x00: return std::string(kCapPreparing);
    case 0x80: return std::string("正在测试...");
    case 0xF0: return std::string("命令停止...");
    case 0xF1: return std::string("按钮停止...");
    case 0xF2: return std::string("组压停止...");
    case 0xF3: return std::string("单压停止...");
    case 0xF4: return std::string("时间停止...");
    case 0xF5: return std::string("容量停止...");
    case 0xF6: return std::string("通讯故障...");
    case 0xF7: return std::string("输入电压错误...");
    case 0xF8: return std::string("内部放电管损坏...");
    default: return std::nullopt;
    }
}

std::string capCapacityLine(std::uint16_t tenthsAh) { return "已放容量:" + tenthsText(tenthsAh) + "AH"; }
std::string capTimeLine(std::uint16_t minutes) { return "已放时间:" + std::to_string(minutes) + "分"; }
std::string capGroupVoltageLine(std::uint16_t tenthsV) { return "组压:" + tenthsText(tenthsV) + "V"; }

std::string capCurrentLine(std::uint16_t signMagnitude) { return "电流:" + shortestSignMagnitudeText(signMagnitude) + "A"; }

std::string capMinVoltageLine(std::uint16_t cell, std::uint16_t mv, bool serial)
{
    // The voltage text is the same for both links; only the wording around the cell number
    // differs.
    const std::string volts = millivoltText(mv) + "V";
    if (serial) return "最低电压:第" + std::to_string(cell) + "节--" + volts;
    return "最低电压:" + std::to_string(cell) + "--" + volts;
}

}  // namespace bm
