#pragma once
// The tool's conversation rules without a socket: one frame out, the replies that come back
// from the expected sender logged, the first complete reply interpreted (shown even when its CRC
// is wrong, but flagged), then nothing more is listened to until the next send.
#include <cstdint>
#include <string>
#include <vector>

#include "Frames.h"

namespace ut {

inline constexpr std::uint16_t kUnitPort = 4002;

// One line of the send or receive log: the columns "时间", "控制单元IP", "长度", "内容".
struct LogRow {
    std::string time;
    std::string ip;
    std::string length;
    std::string content;
    std::string note;  // what the tool could not accept or check in it; empty when all is well
};

enum class ReplyKind {
    Ignored,      // not from the expected address, or the handler is not armed: not logged
    Logged,       // logged only (not a complete reply); the handler stays armed
    OtherPort,    // from the expected address but not port 4002: logged with a note, not used, armed
    Complete,     // a complete reply that is neither a read nor the test echo; logged, unarmed
    ReadValue,    // a read reply: value = bytes 3 and 4
    TestEcho,     // the echo of the resistance-test command: value = bytes 4 and 5
};

struct Reception {
    ReplyKind kind = ReplyKind::Ignored;
    LogRow row;  // the receive-log line unless Ignored
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    bool crcOk = true;  // false: a complete reply whose CRC is wrong, shown all the same
};

// 11 or 12 bytes ending 7E E7.
bool isCompleteReply(const std::vector<std::uint8_t>& d);
// The CRC-16 of a complete reply: the plain frame before its start address and 7E E7 ends in
// the CRC of the bytes before it, low byte first.
bool completeReplyCrcOk(const std::vector<std::uint8_t>& d);

class LinkEngine {
public:
    // Remembers the target as the expected sender, arms the handler and gives the send-log line.
    // `targetIp` is an IPv4 address as text (leading zeros read as decimal).
    LogRow sent(const Frame& frame, const std::string& targetIp, const std::string& timeText);

    Reception received(const std::vector<std::uint8_t>& datagram, const std::string& senderIp,
                       std::uint16_t senderPort, const std::string& timeText);

    bool armed() const { return armed_; }
    const std::string& expectedSender() const { return expected_; }

private:
    std::string expected_;
    bool armed_ = false;
};

}  // namespace ut
