/*
 * Builds the settings record that gives each window its own exchange behaviour. ExchangeOptionsFor
 * starts from the defaults of ExchangeOptions, fills in the common notices and the standard reply
 * check, then lets one switch case override what differs. The reply checks are small lambdas that
 * choose among the frame predicates by link, function code and equipment type, so code holding the
 * record needs only to call its check. Notices are plain data until showNotice puts them on
 * screen.
 */
#include "protocol/ExchangeOptions.h"

#include "protocol/uConst.h"

namespace bm {

const char* const kCaptionHint = "提示";
const char* const kUdpLinkFailed = "UDP连接失败，请查看该端口设置是否正确，或是否已被占用";
const char* const kSerialLinkFailed = "串口连接失败，请查看该串口是否已打开!";
const char* const kLinkTimeout = "连接超时,请检查连接并关闭窗口重新查看";

// The number only goes into the text and limits nothing. ExchangeOptionsFor passes a literal 7,
// which agrees with the default maxAttempts of 7; change one and the other must follow, or the
// message reports the wrong count.
std::string readFailedText(int attempts) { return "读取" + std::to_string(attempts) + "次失败!"; }

bool operator==(const Notice& a, const Notice& b)
{
    return a.caption == b.caption && a.text == b.text && a.icon == b.icon;
}

void showNotice(const Notice& n)
{
    if (n.caption.empty())
        ShowMessage(n.text);
    else
        dialogs().message(n.caption, n.text, n.icon, DlgButtons::Ok);
}

// True means the profile call returned no notice. Otherwise the notice is shown here first, so a
// caller that gets false need not report it again.
bool ApplyProfile(std::uint8_t equipmentType)
{
    const auto n = putProfileInForce(equipmentType);
    if (n) showNotice(*n);
    return !n;
}

ReplyCheck standardReplyCheck()
{
    return [](ByteView reply, std::string_view request, bool serial, int type) {
        // Only function code 06 takes the write path; every other code is checked as a read. The
        // equipment type matters over UDP alone, since serial replies are plain frames.
        if (isWriteRequest(request))
            return serial ? CheckPlainWriteEcho(reply, request) : CheckWriteEcho(reply, request, type);
        return serial ? CheckPlainReadReply(reply, request) : CheckReadReply(reply, request, type);
    };
}

ReplyCheck crcOnlyReplyCheck()
{
    // Request, link and type are ignored: a match shows that the frame arrived intact, not which
    // request it belongs to.
    return [](ByteView reply, std::string_view, bool, int) { return crcTrails(reply); };
}

ReplyCheck capTestReplyCheck()
{
    return [](ByteView reply, std::string_view request, bool serial, int type) {
        // Serial returns before the function code is looked at, so reads and writes get the same
        // CRC test there.
        if (serial) return crcTrails(reply);
        if (isWriteRequest(request))
            return usesPlainWriteOverUdp(type) ? isPlainWriteEcho(reply, request) : isExtendedWriteEcho(reply, request);
        return usesPlainReadOverUdp(type) ? isPlainReadReply(reply, request) : isExtendedReadReply(reply, request);
    };
}

ExchangeOptions ExchangeOptionsFor(ExchangeWindow window)
{
    ExchangeOptions o;
    // The assignments before the switch are the common base. A case that leaves one alone inherits
    // it, so an edit here reaches every window that does not override it.
    o.retryFailure = Notice{kCaptionHint, readFailedText(7), DlgIcon::Error};
    o.timeout = Notice{"", kLinkTimeout, DlgIcon::None};
    o.udpLinkError = Notice{kCaptionHint, kUdpLinkFailed, DlgIcon::Error};
    o.serialLinkError = Notice{kCaptionHint, kSerialLinkFailed, DlgIcon::Error};
    o.check = standardReplyCheck();

    // Each ExchangeWindow value has a case and there is no default. A new value without one would
    // run silently on the base settings.
    switch (window) {
    case ExchangeWindow::MainForm:
        o.newRequestDelayMs = 100;
        o.resendDelayMs = 100;
        o.udpSendWaitMs = 50;
        o.serialReopenWaitMs = 3;
        o.stopCommDelayMs = 0;
        o.reportLinkTicks = true;
        o.linkCheckAfterEnd = true;
        o.timeout.reset();  // the sweep gives the group up and polls the next one
        break;
    case ExchangeWindow::InfoMonitor:
        o.serialReopenWaitMs = 3;
        o.talk = "读取实时数据";
        break;
    case ExchangeWindow::History:
    case ExchangeWindow::SingleRSTHistory:
    case ExchangeWindow::GroupVolCurrentHistory:
    case ExchangeWindow::MonthReport:
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::EventOrder:
        o.udpSendWaitMs = 3;
        o.serialReopenWaitMs = 3;
        // The empty caption sends this notice down the plain-message branch of showNotice, where
        // the icon is not used.
        o.retryFailure = Notice{"", readFailedText(7), DlgIcon::None};
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::AlarmRecord:
        o.udpSendWaitMs = 3;
        o.serialReopenWaitMs = 3;
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::TmprHistory:
        o.udpLinkError = Notice{"Prompt", "UDP连接失败", DlgIcon::Error};
        o.serialLinkError = Notice{"Prompt", "串口连接失败!", DlgIcon::Error};
        o.timeout = Notice{"", "连接超时,请检查连接", DlgIcon::None};
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::IntercellHistory:
        o.udpLinkError = Notice{"Prompt", "UDP连接失败!", DlgIcon::Error};
        o.serialLinkError = Notice{"Prompt", "串口连接失败!", DlgIcon::Error};
        o.timeout = Notice{"", "连接超时,请检查连接", DlgIcon::None};
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::BatCapRecord:
        o.serialReopenWaitMs = 3;
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::BatCapRecordVtl:
        o.serialReopenWaitMs = 3;
        // With the default of four silent ticks, silence is acted on after about 8 seconds here,
        // against about 4 at the usual 1000 ms.
        o.linkCheckIntervalMs = 2000;
        o.talk = "读取历史数据";
        break;
    case ExchangeWindow::RSTMonitor:
        o.newRequestDelayMs = 100;
        o.serialWriteWaitMs = 5;
        // Five resends instead of one: a request that meets only silence goes out up to six times
        // before the conversation gives up.
        o.silentResends = 5;
        o.stopCommDelayMs = 0;
        o.retryFailure = Notice{"Prompt", "Reading fails 7 times!", DlgIcon::Error};
        o.talk = "内阻测试";
        break;
    case ExchangeWindow::CapMonitor:
        o.newRequestDelayMs = 100;
        o.retryDelayMs = 80;
        // Zero is a set value, unlike an empty optional, so retryDelayFor(true) returns 0 while
        // UDP retries still wait the 80 ms above.
        o.serialRetryDelayMs = 0;  // a serial CRC failure is written again at once
        o.resendDelayMs = 80;
        o.serialWriteWaitMs = 5;
        o.stopCommDelayMs = 0;
        o.retryFailure = Notice{kCaptionHint, "CRC检验失败!", DlgIcon::Error};
        o.check = capTestReplyCheck();
        o.logReplies = false;
        o.talk = "容量测试";
        break;
    case ExchangeWindow::DeviceDataBackup:
        // Paced, watched and resent like the history windows; the write wait follows the
        // opening of the port only.
        o.serialWaitOnlyAfterOpen = true;
        o.stopCommDelayMs = 0;
        o.retryFailure = Notice{kCaptionHint, "CRC检验失败!", DlgIcon::Error};
        o.check = crcOnlyReplyCheck();
        o.logReplies = false;
        o.talk = "设备数据备份";
        break;
    }
    return o;
}

}  // namespace bm
