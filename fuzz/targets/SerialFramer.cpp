// Where a serial reply ends, on a line that says anything: requests of every shape, bytes in reads
// of any size at any time, silences. No byte is made up, no reply is longer than a chunk, what is
// due ends when the time comes, and a whole reply straight after its request ends with its last byte.
#include "FuzzInput.h"
#include "protocol/Frames.h"
#include "protocol/SerialReplyFramer.h"

namespace {
using bm::SerialReplyFramer;
using Micros = SerialReplyFramer::Micros;

constexpr int kBauds[] = {0, 1200, 9600, 19200, 115200};

struct Line {
    SerialReplyFramer framer;
    Micros now{0};
    std::size_t in = 0;   // bytes received
    std::size_t out = 0;  // bytes handed on (replies and skipped tails)

    void take(const SerialReplyFramer::Outputs& outputs)
    {
        for (const auto& o : outputs) {
            if (o.bytes.empty()) bmfuzz::finding();
            if (!o.skipped && o.bytes.size() > SerialReplyFramer::kMaxChunk) bmfuzz::finding();
            out += o.bytes.size();
        }
        if (out > in) bmfuzz::finding();
    }
    // Whatever was due by now has ended.
    void silence(Micros at)
    {
        now = at;
        take(framer.timeout(now));
        if (const auto due = framer.deadline(); due && *due <= now) bmfuzz::finding();
    }
    SerialReplyFramer::Outputs receive(Micros later, bm::ByteView bytes)
    {
        now += later;
        in += bytes.size();
        auto got = framer.received(now, bytes);
        take(got);
        return got;
    }
};

// The reply a good unit gives: the exception reply's function byte never occurs inside it, so no
// shorter frame can end early within it.
bm::Bytes GoodReply(bmfuzz::FuzzInput& in, const bm::Bytes& request)
{
    const std::uint8_t function = request[1], exception = static_cast<std::uint8_t>(function | 0x80);
    bm::Bytes reply;
    if (function == 0x03) {
        const int count = (request[4] << 8) | request[5];
        reply = {request[0], function, static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < 2 * count; ++i) {
            const std::uint8_t b = in.byte();
            reply.push_back(b == exception ? 0 : b);
        }
    } else {
        reply.assign(request.begin(), request.end() - 2);
    }
    const std::uint16_t crc = bm::crc16(reply);
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    for (std::size_t i = 1; i + 4 < reply.size(); ++i)
        if (reply[i] == exception) reply.clear();  // an echo of such bytes may be read either way
    return reply;
}
}  // namespace

BATTMON_FUZZ_TARGET(SerialFramer)
{
    bmfuzz::FuzzInput in(data, size);
    Line line;
    line.framer.setBaud(kBauds[in.pick(5)]);
    bm::Bytes request;
    bool fresh = false;  // nothing came since the request went out
    int steps = 0;
    while (!in.empty() && ++steps < 2000) {
        switch (in.pick(5)) {
        case 0: {  // a request of ours
            const int unit = in.pick(16), group = in.pick(16), addr = in.word();
            request = bm::textToBytes(in.byte() & 1 ? bm::writeRequest(unit, group, addr, in.word())
                                                    : bm::readRequest(unit, group, addr, 1 + in.pick(125)));
            line.take(line.framer.sent(request));
            fresh = true;
            break;
        }
        case 1: {  // any request bytes at all
            const auto bytes = in.take(in.pick(12));
            request.assign(bytes.begin(), bytes.end());
            line.take(line.framer.sent(request));
            fresh = request.size() >= 8;
            break;
        }
        case 2: {  // bytes off the line
            const Micros later{in.word()};
            line.receive(later, in.take(in.byte()));
            fresh = false;
            break;
        }
        case 3: {  // the good reply, in reads of any size
            if (!fresh || !line.framer.expectedLength()) break;
            const bm::Bytes reply = GoodReply(in, request);
            if (reply.size() != *line.framer.expectedLength()) break;
            SerialReplyFramer::Outputs got;
            for (std::size_t at = 0; at < reply.size();) {
                const std::size_t n = std::min<std::size_t>(1 + in.pick(64), reply.size() - at);
                for (auto& o : line.receive(Micros{in.byte()}, bm::ByteView(reply).subspan(at, n)))
                    got.push_back(std::move(o));
                at += n;
            }
            if (got.size() != 1 || got[0].skipped || got[0].bytes != reply) bmfuzz::finding();
            fresh = false;
            break;
        }
        default: {  // silence: to the deadline, or some while
            const auto due = line.framer.deadline();
            line.silence(due && *due > line.now && (in.byte() & 1) ? *due : line.now + Micros{in.word()});
            break;
        }
        }
    }
    // Nothing is held back for good: the reply, then its tail, end at their deadlines.
    for (int i = 0; i < 2; ++i)
        if (const auto due = line.framer.deadline()) line.silence(std::max(line.now, *due));
    if (line.framer.deadline()) bmfuzz::finding();
    return 0;
}
