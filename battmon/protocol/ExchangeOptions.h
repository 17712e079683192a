#pragma once
// What differs between the windows that run the exchange cycle: delays, waits, the silence rule,
// the texts they show and how they check replies. One record per window kind.
#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Dialogs.h"
#include "protocol/Frames.h"

namespace bm {

// A message the cycle shows. An empty caption makes it a plain message (program title, no icon).
struct Notice {
    std::string caption;
    std::string text;
    DlgIcon icon = DlgIcon::Error;
};
bool operator==(const Notice& a, const Notice& b);
void showNotice(const Notice& n);

// Decides whether a reply answers the pending request. `serial` tells the link it came over.
using ReplyCheck = std::function<bool(ByteView reply, std::string_view request, bool serial, int equipmentType)>;

// The usual rule: the request's function code picks the read or write check; serial replies are
// plain frames, UDP replies take the form of the equipment type.
ReplyCheck standardReplyCheck();
// CRC over everything but the last two bytes against those two (the register backup).
ReplyCheck crcOnlyReplyCheck();
// The capacity test: over UDP the forms the equipment type answers in, over serial CRC only.
ReplyCheck capTestReplyCheck();

// Every window that talks to a control unit.
enum class ExchangeWindow {
    MainForm,                // supervision sweep
    InfoMonitor,             // real-time view
    History,                 // cell voltage
    SingleRSTHistory,        // cell resistance
    GroupVolCurrentHistory,  // group voltage/current
    TmprHistory,
    IntercellHistory,
    MonthReport,
    EventOrder,
    AlarmRecord,
    BatCapRecord,
    BatCapRecordVtl,
    RSTMonitor,              // internal-resistance test
    CapMonitor,              // capacity test
    DeviceDataBackup,
};

struct ExchangeOptions {
    int newRequestDelayMs = 50;              // arm delay of a new request
    int retryDelayMs = 100;                  // arm delay after a bad reply
    std::optional<int> serialRetryDelayMs;   // when a serial link retries differently
    int resendDelayMs = 50;                  // arm delay of a resend after silence
    int udpSendWaitMs = 0;                   // between activating the endpoint and sending
    int serialReopenWaitMs = 0;              // before setting up a serial port that was not open
    int serialWriteWaitMs = 30;              // between opening (or finding open) the port and writing
    bool serialWaitOnlyAfterOpen = false;    // the write wait only right after opening the port
    int linkCheckIntervalMs = 1000;          // 0: no link check at all
    int silenceTicks = 4;                    // silent link-check ticks before acting
    int silentResends = 1;                   // resends after silence before giving up
    int maxAttempts = 7;                     // sends of one request on bad replies
    int stopCommDelayMs = 1000;              // serial port closed this long after the end; 0: never
    bool reportLinkTicks = false;            // every tick is reported (the main window's status panel)
    bool linkCheckAfterEnd = false;          // the link check keeps running between conversations
    Notice retryFailure;                     // after maxAttempts bad replies
    std::optional<Notice> timeout;           // after the last silent resend; none: give up quietly
    Notice udpLinkError;
    Notice serialLinkError;
    ReplyCheck check;
    // Every reply checked is written to the comm log as " RevData:<hex>" before its check; the
    // bare CRC and frame checks of the test and backup windows alone write nothing.
    bool logReplies = true;
    // What the window does while it talks: the reason the status bar gives for the paused
    // supervision ("读取历史数据").
    std::string talk = "与站点通讯";

    int retryDelayFor(bool serial) const { return serial && serialRetryDelayMs ? *serialRetryDelayMs : retryDelayMs; }
};

ExchangeOptions ExchangeOptionsFor(ExchangeWindow window);

// The texts themselves, for windows and tests that name them.
extern const char* const kCaptionHint;     // "提示"
extern const char* const kUdpLinkFailed;   // "UDP连接失败，请查看该端口设置是否正确，或是否已被占用"
extern const char* const kSerialLinkFailed;  // "串口连接失败，请查看该串口是否已打开!"
extern const char* const kLinkTimeout;     // "连接超时,请检查连接并关闭窗口重新查看"
std::string readFailedText(int attempts);  // "读取" + n + "次失败!"

}  // namespace bm
