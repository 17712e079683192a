#include "protocol/LinkTarget.h"

#include <cctype>

#include "protocol/Frames.h"

namespace bm {

bool IsSerialLink(std::string_view tsAddr)
{
    if (tsAddr.size() < 3) return false;
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    return up(tsAddr[0]) == 'C' && up(tsAddr[1]) == 'O' && up(tsAddr[2]) == 'M';
}

bool SameSerialPort(const LinkTarget& a, const LinkTarget& b)
{
    if (a.BPS != b.BPS || a.TS_Addr.size() != b.TS_Addr.size()) return false;
    for (std::size_t i = 0; i < a.TS_Addr.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a.TS_Addr[i])) != std::toupper(static_cast<unsigned char>(b.TS_Addr[i])))
            return false;
    return true;
}

std::string ReadRequestFor(const LinkTarget& t, int addr, int count)
{
    return ReadRequest(t.CTRLM_Addr, t.BatGroupID, addr, count);
}

std::string WriteRequestFor(const LinkTarget& t, int addr, unsigned value)
{
    return WriteRequest(t.CTRLM_Addr, t.BatGroupID, addr, static_cast<std::uint16_t>(value));
}

}  // namespace bm
