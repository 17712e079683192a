/*
 * Works out what the window shows from typed text and catalogue fields, without touching a widget.
 * Input that cannot be parsed gives a fallback or an empty text, not an error, so callers need no
 * error path.
 */
#include "ValueEdits.h"

#include <charconv>
#include <cstdint>

#include "Frames.h"

namespace ut {
namespace {

// A decimal integer with an optional sign, as typed; nullopt when it is none or overflows.
std::optional<long long> parseInteger(std::string_view text)
{
    std::string t = trim(text);
    std::string_view v = t;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a "+".
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // from_chars stops at the first character that is no digit; "12a" leaves a rest and is
    // refused.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

NormalisedByte normaliseByteEdit(std::string_view text, bool highByte)
{
    if (text.empty()) return {std::string("00"), "00"};
    const auto value = parseInteger(text);
    if (!value) return {std::string("00"), "00"};
    if (*value < 0) return {std::string(highByte ? "0" : "00"), "00"};
    if (*value >= 256) return {std::string("255"), "FF"};
    // Only 0 to 255 gets here, so the cast loses nothing: 16 stays as typed and is mirrored as 10.
    return {std::nullopt, Hex2(static_cast<std::uint8_t>(*value))};
}

AddressFields addressOf(std::string_view addrH, std::string_view addrL)
{
    AddressFields f;
    f.hex = trim(addrH) + trim(addrL);
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(f.hex.data(), f.hex.data() + f.hex.size(), value, 16);
    // "01" and "DC" give hex 01DC, which is 476, and so dec 477.
    if (!f.hex.empty() && ec == std::errc() && end == f.hex.data() + f.hex.size())
        f.dec = std::to_string(value + 1);
    return f;
}

std::string modifyQuestion(std::string_view name, std::string_view high, std::string_view low)
{
    std::string s = "确定把\" ";
    s += name;
    s += " \"修改为 \"";
    s += high;
    s += ' ';
    s += low;
    s += "\" 吗?";
    return s;
}

std::string testQuestion(std::string_view groupText)
{
    return "确定测试第" + std::string(groupText) + "组电池组内阻吗?";
}

}  // namespace ut
