#include "LinkEngine.h"

#include "Address.h"

namespace ut {
namespace {

std::string crcFailedNote(ReplyKind kind, std::uint8_t function)
{
    const std::string head = "CRC校验失败：";
    if (kind == ReplyKind::ReadValue) return head + "所示数值未经校验（标※），不可当作控制单元的寄存器值。";
    if (kind == ReplyKind::TestEcho) return head + "所示回复未经校验（标※），内阻测试是否已开始无法确认。";
    if (function == 0x06) return head + "回复未经校验，修改是否成功无法确认。";
    return head + "回复未经校验。";
}

}  // namespace

bool isCompleteReply(const std::vector<std::uint8_t>& d)
{
    return (d.size() == 11 || d.size() == 12) && d[d.size() - 2] == 0x7E && d[d.size() - 1] == 0xE7;
}

bool completeReplyCrcOk(const std::vector<std::uint8_t>& d)
{
    if (!isCompleteReply(d)) return false;
    const std::size_t crcAt = d.size() - 6;
    return crc16(d.data(), crcAt) == (d[crcAt] | (d[crcAt + 1] << 8));
}

LogRow LinkEngine::sent(const Frame& frame, const std::string& targetIp, const std::string& timeText)
{
    expected_ = targetIp;
    armed_ = true;
    return {timeText, targetIp, std::to_string(frame.size()), hexBytesText(frame.data(), frame.size()), {}};
}

Reception LinkEngine::received(const std::vector<std::uint8_t>& d, const std::string& senderIp,
                               std::uint16_t senderPort, const std::string& timeText)
{
    Reception r;
    // Compared as addresses: the target may have been typed "127.0.30.01". Other senders on our
    // port (another program, our own request looped back from another address) are not logged.
    const auto from = parseIpv4(senderIp);
    const auto want = parseIpv4(expected_);
    if (!armed_ || !from || !want || *from != *want) return r;
    r.row = {timeText, senderIp, std::to_string(d.size()), hexBytesText(d.data(), d.size()), {}};
    // Not the unit's port: another program on its address, or a unit misconfigured. Recorded so
    // it does not vanish, but no reply.
    if (senderPort != kUnitPort) {
        r.kind = ReplyKind::OtherPort;
        r.row.ip += ":" + std::to_string(senderPort);
        r.row.note = "收到来自端口 " + std::to_string(senderPort) + " 的数据（控制单元的端口为 " +
                     std::to_string(kUnitPort) + "），未作为回复采用，已记入通讯记录。";
        return r;
    }
    if (!isCompleteReply(d)) {
        r.kind = ReplyKind::Logged;
        return r;
    }
    armed_ = false;
    r.kind = ReplyKind::Complete;
    if (d[1] == 0x03) {
        r.kind = ReplyKind::ReadValue;
        r.high = d[3];
        r.low = d[4];
    } else if (d[1] == 0x06 && d[2] == 0x01 && d[3] == 0xDC) {
        r.kind = ReplyKind::TestEcho;
        r.high = d[4];
        r.low = d[5];
    }
    r.crcOk = completeReplyCrcOk(d);
    if (!r.crcOk) r.row.note = crcFailedNote(r.kind, d[1]);
    return r;
}

}  // namespace ut
