/*
 * Checks and decodes the 8-byte requests and builds the replies to them. Each reply builder takes
 * the Request that parseRequest returned, reuses its address fields or raw bytes, and adds the
 * extension last, so crcAt stays the same in both forms.
 */
#include "SimFrame.h"

#include "SimCrc.h"

namespace bsim {
namespace {

void pushCrc(Bytes& b)
{
    const std::uint16_t crc = modbusCrc(b.data(), b.size());
    // The CRC goes out low byte first, while addresses and register words go out high byte first.
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// Must follow the CRC, which does not cover these four bytes. A request for address 0x0102 adds 01
// 02 7E E7.
void pushExtension(Bytes& b, const Request& req)
{
    b.push_back(static_cast<std::uint8_t>(req.addr >> 8));
    b.push_back(static_cast<std::uint8_t>(req.addr & 0xFF));
    b.push_back(0x7E);
    b.push_back(0xE7);
}

}  // namespace

std::optional<Request> parseRequest(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != kRequestSize) return std::nullopt;
    const std::uint16_t crc = modbusCrc(bytes.data(), 6);
    if (bytes[6] != (crc & 0xFF) || bytes[7] != (crc >> 8)) return std::nullopt;
    if (bytes[1] != kRead && bytes[1] != kWrite) return std::nullopt;
    Request r;
    r.slave = bytes[0];
    r.function = bytes[1];
    r.addr = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    r.countOrValue = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    r.raw.assign(bytes.begin(), bytes.end());
    return r;
}

ReplyFrame readReply(const Request& req, std::span<const std::uint16_t> words, Form form)
{
    ReplyFrame f;
    // The length field is a single byte: 125 words give 250, but 128 would wrap to 0, so callers
    // must limit the count.
    f.bytes = {req.slave, req.function, static_cast<std::uint8_t>(2 * words.size())};
    for (std::uint16_t w : words) {
        f.bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        f.bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    f.crcAt = f.bytes.size();
    pushCrc(f.bytes);
    if (form == Form::Extended) pushExtension(f.bytes, req);
    return f;
}

ReplyFrame writeEcho(const Request& req, Form form)
{
    // The raw bytes already end in a CRC that parseRequest has checked, so none is computed; it
    // starts at index 6.
    ReplyFrame f{req.raw, 6};
    if (form == Form::Extended) pushExtension(f.bytes, req);
    return f;
}

ReplyFrame exceptionReply(const Request& req, std::uint8_t code, Form form)
{
    ReplyFrame f;
    f.bytes = {req.slave, static_cast<std::uint8_t>(req.function | 0x80), code};
    f.crcAt = f.bytes.size();
    pushCrc(f.bytes);
    if (form == Form::Extended) pushExtension(f.bytes, req);
    return f;
}

Form udpReadForm(int equipmentType)
{
    return (equipmentType == 1 || equipmentType == 10) ? Form::Plain : Form::Extended;
}

Form udpWriteForm(int equipmentType) { return equipmentType == 1 ? Form::Plain : Form::Extended; }

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0xF]);
    }
    return s;
}

}  // namespace bsim
