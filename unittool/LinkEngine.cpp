#include "LinkEngine.h"

#include "Address.h"

namespace ut {

bool IsCompleteReply(const std::vector<std::uint8_t>& d)
{
    return (d.size() == 11 || d.size() == 12) && d[d.size() - 2] == 0x7E && d[d.size() - 1] == 0xE7;
}

LogRow LinkEngine::sent(const Frame& frame, const std::string& targetIp, const std::string& timeText)
{
    expected_ = targetIp;
    armed_ = true;
    return {timeText, targetIp, std::to_string(frame.size()), HexBytesText(frame.data(), frame.size())};
}

Reception LinkEngine::received(const std::vector<std::uint8_t>& d, const std::string& senderIp,
                               std::uint16_t senderPort, const std::string& timeText)
{
    Reception r;
    // The unit answers from its own port; anything else on our port (another program, our own
    // request looped back) is no reply.
    // Compared as addresses: the target may have been typed "127.0.30.01".
    const auto from = ParseIpv4(senderIp);
    const auto want = ParseIpv4(expected_);
    if (!armed_ || !from || !want || *from != *want || senderPort != kUnitPort) return r;
    r.row = {timeText, senderIp, std::to_string(d.size()), HexBytesText(d.data(), d.size())};
    if (!IsCompleteReply(d)) {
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
    return r;
}

}  // namespace ut
