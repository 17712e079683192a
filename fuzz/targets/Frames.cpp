// A control unit's reply bytes against the request they answer: the reply checks, the spans of a
// serial chunk, the data words and the log texts.
#include "FuzzInput.h"
#include "protocol/ExchangeOptions.h"
#include "protocol/Frames.h"
#include "protocol/LogWalk.h"

namespace {
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};
}

BATTMON_FUZZ_TARGET(Frames)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    const int type = kTypes[in.pick(7)];
    const int unit = in.pick(16), group = in.pick(16);
    const int addr = in.word();
    const bool write = in.byte() & 1;
    const bool serial = in.byte() & 1;
    const std::string request = write ? writeRequest(unit, group, addr, in.word())
                                      : readRequest(unit, group, addr, 1 + in.pick(125));
    // Most replies carry a right CRC, so that the checks behind it are reached.
    const bool fixCrc = in.byte() & 1;
    const auto body = in.rest();
    Bytes reply(body.begin(), body.end());
    if (fixCrc) {
        const std::uint16_t crc = crc16(reply);
        reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    }

    const bool plainRead = isPlainReadReply(reply, request);
    const bool extendedRead = isExtendedReadReply(reply, request);
    isPlainWriteEcho(reply, request);
    isExtendedWriteEcho(reply, request);
    standardReplyCheck()(reply, request, serial, type);
    crcOnlyReplyCheck()(reply, request, serial, type);
    capTestReplyCheck()(reply, request, serial, type);

    if (plainRead || extendedRead) {
        const auto words = replyWords(reply);
        if (3 + 2 * words.size() > reply.size()) bmfuzz::finding();
    }
    for (const FrameSpan& s : plainReplySpans(reply, request)) {
        if (s.offset > reply.size() || s.length > reply.size() - s.offset) bmfuzz::finding();
        isPlainReadReply(ByteView(reply).subspan(s.offset, s.length), request);
    }
    const std::string hex = HexOfBytes(reply);
    if (textToBytes(hex) != reply) bmfuzz::finding();
    CrcText(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    revDataLogText(reply);
    return 0;
}
