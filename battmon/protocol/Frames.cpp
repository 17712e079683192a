#include "protocol/Frames.h"

#include <algorithm>
#include <cstdio>

#include "platform/OperationLogs.h"

namespace bm {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexDigitsOf(std::string_view text)
{
    std::string d;
    d.reserve(text.size());
    for (char c : text)
        if (HexValue(c) >= 0) d.push_back(c);
    return d;
}

// Digits [from, from + n) of t, 1-based as the checks count them; empty when out of range.
std::string_view Digits(std::string_view t, std::size_t from, std::size_t n)
{
    if (from == 0 || from - 1 + n > t.size()) return {};
    return t.substr(from - 1, n);
}

long HexNumber(std::string_view digits)
{
    long v = 0;
    for (char c : digits) {
        int h = HexValue(c);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

bool SameHead(std::string_view t, std::string_view request)
{
    return t.size() >= 4 && request.size() >= 4 && t.substr(0, 4) == request.substr(0, 4);
}

// Rules 1 and 2 of both read forms: slave address and function, then the byte count.
bool ReadHeadMatches(std::string_view t, std::string_view request)
{
    if (!SameHead(t, request)) return false;
    long count = HexNumber(Digits(request, 9, 4));
    if (count < 0 || Digits(request, 9, 4).size() != 4) return false;
    return Hex2(static_cast<std::uint32_t>(2 * count)) == Digits(t, 5, 2);
}

}  // namespace

std::string Hex4(std::uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", value);
    return buf;
}

std::string Hex2(std::uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", value);
    return buf;
}

std::uint16_t Crc16(ByteView bytes)
{
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : bytes) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = (reg & 1u) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : static_cast<std::uint16_t>(reg >> 1);
    }
    return reg;
}

std::string CrcText(std::string_view text)
{
    const std::string d = HexDigitsOf(text);
    Bytes bytes;
    bytes.reserve(d.size() / 2 + 1);
    for (std::size_t i = 0; i < d.size(); i += 2) {
        if (i + 1 < d.size())
            bytes.push_back(static_cast<std::uint8_t>(HexValue(d[i]) * 16 + HexValue(d[i + 1])));
        else
            bytes.push_back(static_cast<std::uint8_t>(HexValue(d[i])));
    }
    const std::string full = Hex4(Crc16(bytes));
    return full.substr(2, 2) + full.substr(0, 2);
}

std::string HexOfBytes(ByteView bytes, std::size_t first, std::size_t last)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    if (bytes.empty() || first > last || first >= bytes.size()) return s;
    if (last >= bytes.size()) last = bytes.size() - 1;
    s.reserve((last - first + 1) * 2);
    for (std::size_t i = first; i <= last; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0xF]);
    }
    return s;
}

std::string HexOfBytes(ByteView bytes) { return bytes.empty() ? std::string() : HexOfBytes(bytes, 0, bytes.size() - 1); }

Bytes TextToBytes(std::string_view text)
{
    const std::string d = HexDigitsOf(text);
    Bytes out;
    out.reserve(d.size() / 2);
    for (std::size_t i = 0; i + 1 < d.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(HexValue(d[i]) * 16 + HexValue(d[i + 1])));
    return out;
}

bool FitsFrameLayout(int unit, int group) { return unit >= 0 && unit <= 15 && group >= 0 && group <= 15; }

namespace {

std::string Request(int unit, int group, const char* function, int addr, long countOrValue)
{
    if (!FitsFrameLayout(unit, group))
        throw FrameLayoutError("控制单元地址和电池组号须在0到15之间(CTRLM_Addr=" + std::to_string(unit) +
                               ",BatGroupID=" + std::to_string(group) + ")");
    if (addr < 0 || addr > 0xFFFF)
        throw FrameLayoutError("register address out of range: " + std::to_string(addr));
    if (countOrValue < 0 || countOrValue > 0xFFFF)
        throw FrameLayoutError("register count out of range: " + std::to_string(countOrValue));
    char head[3];
    std::snprintf(head, sizeof head, "%X%X", unit, group);
    std::string text = std::string(head) + function + Hex4(static_cast<std::uint32_t>(addr)) +
                       Hex4(static_cast<std::uint32_t>(countOrValue));
    return text + CrcText(text);
}

}  // namespace

std::string ReadRequest(int unit, int group, int addr, int count) { return Request(unit, group, "03", addr, count); }

std::string WriteRequest(int unit, int group, int addr, std::uint16_t value)
{
    return Request(unit, group, "06", addr, value);
}

bool IsWriteRequest(std::string_view request) { return request.size() >= 4 && request.substr(2, 2) == "06"; }

bool IsPlainReadReply(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 5) return false;
    const std::string t = HexOfBytes(reply, 0, n - 3);
    const std::string c = HexOfBytes(reply, n - 2, n - 1);
    if (!ReadHeadMatches(t, request)) return false;
    const long b = HexNumber(Digits(t, 5, 2));
    if (static_cast<long>(n) - 1 != b + 4) return false;
    return CrcText(t) == c;
}

bool IsExtendedReadReply(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 9) return false;
    const std::string t = HexOfBytes(reply);
    const std::string c = HexOfBytes(reply, n - 6, n - 5);
    if (!ReadHeadMatches(t, request)) return false;
    const long b = HexNumber(Digits(t, 5, 2));
    if (static_cast<long>(n) - 1 != b + 8) return false;
    if (Digits(request, 5, 4) != Digits(t, 2 * n - 7, 4)) return false;
    return CrcText(Digits(t, 1, 2 * n - 12)) == c;
}

bool IsPlainWriteEcho(ByteView reply, std::string_view request)
{
    const std::string t = HexOfBytes(reply);
    return SameHead(t, request) && t.size() == request.size() && t == request;
}

bool IsExtendedWriteEcho(ByteView reply, std::string_view request)
{
    const std::size_t n = reply.size();
    if (n < 12) return false;
    const std::string t = HexOfBytes(reply);
    return SameHead(t, request) && t.size() == request.size() + 8 &&
           std::string_view(t).substr(0, request.size()) == request &&
           Digits(request, 5, 4) == Digits(t, 2 * n - 7, 4);
}

bool UsesPlainReadOverUdp(int equipmentType) { return equipmentType == 1 || equipmentType == 10; }
bool UsesPlainWriteOverUdp(int equipmentType) { return equipmentType == 1; }

std::string SendLogText(std::string_view request) { return " Send:" + std::string(request); }
std::string RevDataLogText(ByteView reply) { return " RevData:" + HexOfBytes(reply); }
std::string SkippedLogText(ByteView bytes) { return " Skipped:" + HexOfBytes(bytes); }

std::vector<FrameSpan> PlainReplySpans(ByteView chunk, std::string_view request)
{
    // A flood of look-alike bytes must not turn one reply into thousands of checks.
    constexpr std::size_t kMaxSpans = 8;
    std::vector<FrameSpan> spans;
    const Bytes head = TextToBytes(request.substr(0, std::min<std::size_t>(request.size(), 4)));
    if (head.size() < 2) return spans;
    const bool write = head[1] == 0x06;
    const std::size_t n = chunk.size();
    for (std::size_t s = 0; s + 2 < n && spans.size() < kMaxSpans; ++s) {
        if (chunk[s] != head[0] || chunk[s + 1] != head[1]) continue;
        const std::size_t len = write ? 8 : static_cast<std::size_t>(chunk[s + 2]) + 5;
        if (len > n - s || (s == 0 && len == n)) continue;
        spans.push_back({s, len});
    }
    return spans;
}

namespace {

bool Logged(bool good, ByteView reply)
{
    WriteCommLog(RevDataLogText(reply));
    return good;
}

}  // namespace

bool CheckPlainReadReply(ByteView reply, std::string_view request)
{
    return Logged(IsPlainReadReply(reply, request), reply);
}

bool CheckReadReply(ByteView reply, std::string_view request, int equipmentType)
{
    return Logged(UsesPlainReadOverUdp(equipmentType) ? IsPlainReadReply(reply, request)
                                                      : IsExtendedReadReply(reply, request),
                  reply);
}

bool CheckPlainWriteEcho(ByteView reply, std::string_view request)
{
    return Logged(IsPlainWriteEcho(reply, request), reply);
}

bool CheckWriteEcho(ByteView reply, std::string_view request, int equipmentType)
{
    return Logged(UsesPlainWriteOverUdp(equipmentType) ? IsPlainWriteEcho(reply, request)
                                                       : IsExtendedWriteEcho(reply, request),
                  reply);
}

}  // namespace bm
