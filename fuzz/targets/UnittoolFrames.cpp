// unittool's side of the wire and of its edits: hex texts typed by the user, the address and
// value fields, and datagrams from the unit (or anyone on the network) after a request.
#include "FuzzInput.h"
#include "unittool/Address.h"
#include "unittool/Frames.h"
#include "unittool/LinkEngine.h"
#include "unittool/ValueEdits.h"

BATTMON_FUZZ_TARGET(UnittoolFrames)
{
    bmfuzz::FuzzInput in(data, size);
    const std::string a = in.text(40), b = in.text(40);
    const auto bytes = ut::HexTextToBytes(a);
    if (bytes.count < 0 || static_cast<std::size_t>(bytes.count) > bytes.bytes.size()) bmfuzz::finding();
    ut::firstByte(a);
    ut::slaveAddressOf(a, b);
    ut::trim(a);
    ut::parseIpv4(a);
    ut::looksLikeIpv4(b);
    ut::normaliseByteEdit(a, true);
    ut::normaliseByteEdit(b, false);
    ut::addressOf(a, b);
    ut::modifyQuestion(a, a, b);

    const std::uint8_t slave = in.byte(), addrH = in.byte(), addrL = in.byte();
    const bool write = in.byte() & 1;
    const std::uint8_t valueH = in.byte(), valueL = in.byte();
    const ut::Frame frame = write ? ut::writeRequest(slave, addrH, addrL, valueH, valueL)
                                  : ut::readRequest(slave, addrH, addrL);
    ut::LinkEngine engine;
    engine.sent(frame, "127.0.0.2", "10:45:07");
    while (!in.empty()) {
        const auto port = static_cast<std::uint16_t>((in.byte() & 1) ? 4002 : 5000);
        const auto chunk = in.take(in.byte());
        const std::vector<std::uint8_t> datagram(chunk.begin(), chunk.end());
        ut::isCompleteReply(datagram);
        ut::completeReplyCrcOk(datagram);
        ut::hexBytesText(datagram.data(), datagram.size());
        engine.received(datagram, "127.0.0.2", port, "10:45:08");
    }
    return 0;
}
