/*
 * Decides from the address text whether a target is a serial port or a UDP station, and brings
 * addresses to one spelling so that targets can be compared. linkKeyOf() builds on isSerialLink()
 * and dottedQuad(); the request helpers only fill in the target's unit and group.
 */
#include "protocol/LinkTarget.h"

#include <cctype>

#include "common/AddressText.h"
#include "protocol/Frames.h"

namespace bm {

bool isSerialLink(std::string_view tsAddr)
{
    if (tsAddr.size() < 3) return false;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    return up(tsAddr[0]) == 'C' && up(tsAddr[1]) == 'O' && up(tsAddr[2]) == 'M';
}

std::optional<std::string> dottedQuad(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    const auto a = common::parseDottedQuad(text);
    if (!a) return std::nullopt;
    return std::to_string(*a >> 24) + '.' + std::to_string((*a >> 16) & 0xFF) + '.' + std::to_string((*a >> 8) & 0xFF) +
           '.' + std::to_string(*a & 0xFF);
}

bool sameSerialPort(const LinkTarget& a, const LinkTarget& b)
{
    if (a.BPS != b.BPS || a.TS_Addr.size() != b.TS_Addr.size()) return false;
    for (std::size_t i = 0; i < a.TS_Addr.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a.TS_Addr[i])) != std::toupper(static_cast<unsigned char>(b.TS_Addr[i])))
            return false;
    return true;
}

std::string linkKeyOf(const LinkTarget& t)
{
    // Blanks are dropped anywhere in the text, so "com 3" and "COM3" both give "serial:COM3".
    auto folded = [](std::string_view text, bool upper) {
        std::string out;
        for (char c : text)
            if (c != ' ' && c != '\t')
                out += static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                               : std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    if (isSerialLink(t)) return "serial:" + folded(t.TS_Addr, true);
    const auto addr = dottedQuad(t.TS_Addr);
    return "udp:" + (addr ? *addr : folded(t.TS_Addr, false)) + ":" + std::to_string(t.Port);
}

std::string readRequestFor(const LinkTarget& t, int addr, int count)
{
    return readRequest(t.CTRLM_Addr, t.BatGroupID, addr, count);
}

std::string writeRequestFor(const LinkTarget& t, int addr, unsigned value)
{
    // The cast keeps the low 16 bits of the value, the width of one register.
    return writeRequest(t.CTRLM_Addr, t.BatGroupID, addr, static_cast<std::uint16_t>(value));
}

}  // namespace bm
