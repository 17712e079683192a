#pragma once
// Helpers of the battsim tests: groups of every type, decoding as battmon's windows decode, and slot
// arithmetic written here again (not taken from battsim) so the tests check the model independently.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Scenario.h"
#include "SimGroup.h"

namespace bsimtest {

inline constexpr bsim::ClockSeconds kClock = 1734259507;  // 2024-12-15 10:45:07

struct TypeCase {
    int type;
    bool maxSizes;  // every point count at the type's limit
};

inline void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << "type" << c.type << (c.maxSizes ? "_max" : "_default");
}

inline std::vector<TypeCase> allTypeCases()
{
    std::vector<TypeCase> v;
    for (int t : {0, 1, 2, 3, 5, 6, 10}) {
        v.push_back({t, false});
        v.push_back({t, true});
    }
    return v;
}

inline bsim::GroupConfig configFor(const TypeCase& c, int unit = 1, int group = 2)
{
    bsim::GroupConfig g;
    g.unit = unit;
    g.group = group;
    g.type = c.type;
    if (c.maxSizes) {
        const auto l = bsim::limitsOf(c.type);
        g.cells = l.cells;
        g.temps = l.temps;
        g.tiebars = l.tiebars;
        g.rcaps = l.rcaps;
    }
    bsim::resolveSizes(g);
    return g;
}

struct Decoded {
    int year, month, day, hour, minute, second;
};

inline Decoded decodeStamp(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2)
{
    return {w0 >> 8, w0 & 0xFF, w1 >> 8, w1 & 0xFF, w2 >> 8, w2 & 0xFF};
}

inline bool plausible(const Decoded& d)
{
    return d.year <= 99 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour <= 23 &&
           d.minute <= 59 && d.second <= 59;
}

inline long long order(const Decoded& d)
{
    return ((((d.year * 13LL + d.month) * 32 + d.day) * 24 + d.hour) * 60 + d.minute) * 60 + d.second;
}

// Slot starts base + (i - 1) * recLen, i = 1 .. capacity: what battmon's range check accepts.
inline bool isSlotStart(long addr, const bm::TLogArea& a)
{
    for (long i = 1; i <= a.Capacity; ++i)
        if (a.HeadAddr + 2 + (i - 1) * a.RecLen == addr) return true;
    return false;
}

// Address of record k (from 1) of a walk from `start`, wrapping at the end of the ring.
inline long walkAddr(long start, long k, const bm::TLogArea& a)
{
    const long base = a.HeadAddr + 2;
    return base + ((start - base) + (k - 1) * a.RecLen) % (static_cast<long>(a.RecLen) * a.Capacity);
}

inline int signMag(std::uint16_t w) { return (w & 0x8000) ? -(w & 0x7FFF) : (w & 0x7FFF); }

}  // namespace bsimtest
