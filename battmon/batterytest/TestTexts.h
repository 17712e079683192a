#pragma once
// Every text the two battery-test windows show, and the value formats of their status lines, in
// one place: the windows, battctl and the tests take them from here.
#include <cstdint>
#include <optional>
#include <string>

namespace bm {

// Request tags of the test windows.
inline constexpr const char* kTagStartTest = "SendMonitorCommand";
inline constexpr const char* kTagReadState = "SendReadStateCommand";
inline constexpr const char* kTagReadGroup = "SendReadGroupmeasureCommand";
inline constexpr const char* kTagReadMinVol = "SendReadMinVolCommand";
inline constexpr const char* kTagCancelTest = "CancelMonitorCommand";

extern const char* const kRstMonitorCaption;  // "内阻测试"
extern const char* const kCapMonitorCaption;  // "容量测试"
extern const char* const kTestingLabel;       // "正在测试请稍候............"
extern const char* const kCancelTestButton;   // "取消测试"
extern const char* const kRstCommandSent;     // "测试命令已发送!"
extern const char* const kCloseWhileTesting;  // "正在测试,请先取消测试再关闭窗体"
extern const char* const kCancelQuestion;     // "正在测试,确定要取消测试吗?"
extern const char* const kRstCancelled;       // "内阻测试被取消"
extern const char* const kCapCancelled;       // "容量测试被取消"
extern const char* const kCancelSendFailed;   // "发送取消命令失败"
extern const char* const kCrcCheckFailed;     // "CRC检验失败!"
extern const char* const kCapPreparing;       // "正在准备..."
extern const char* const kCapMayBeRunning;    // "通讯中断,容量测试可能仍在进行..."

// Resistance test: the state word's high byte is the phase, its low byte a fault code.
// Phase 0, 1..15 and 0xF0 have texts; any other keeps the text shown before.
std::optional<std::string> rstPhaseText(std::uint8_t phase);
inline constexpr std::uint8_t kRstPhaseEnded = 0xF0;
// "正常..." for 0, the fault's name for 1..7; another code is named by its number.
std::string rstFaultText(std::uint8_t fault);

// Capacity test: the state is the high byte of the state block's word 0.
inline constexpr std::uint8_t kCapStateTesting = 0x80;
std::optional<std::string> capStateText(std::uint8_t state);  // none: keep the previous text
inline bool capTestOver(std::uint8_t state) { return (state & 0xF0) == 0xF0; }
// Over with a stop condition of the test itself (0xF0..0xF5) rather than a fault of the unit.
inline bool capTestStoppedNormally(std::uint8_t state) { return state >= 0xF0 && state <= 0xF5; }

// The status lines, from the registers as read.
std::string capCapacityLine(std::uint16_t tenthsAh);    // "已放容量:12.5AH"
std::string capTimeLine(std::uint16_t minutes);         // "已放时间:42分"
std::string capGroupVoltageLine(std::uint16_t tenthsV); // "组压:52.8V"
std::string capCurrentLine(std::uint16_t signMagnitude);  // "电流:-10A"
// UDP: "最低电压:17--2.015V"; serial: "最低电压:第17节--2.015V".
std::string capMinVoltageLine(std::uint16_t cell, std::uint16_t mv, bool serial);

}  // namespace bm
