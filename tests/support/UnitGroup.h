#pragma once
// The group the device-reading tests talk to: station 3, group 2 behind unit 1 at 127.0.0.2:4002.
#include <cstdint>

#include "registry/Records.h"

namespace bmtest {

inline bm::TBatGroupRecord unitGroup(int type = 0, int cells = 24, int temps = 0, int tiebars = 0)
{
    bm::TBatGroupRecord g;
    g.TS_ID = 3;
    g.TS_Addr = "127.0.0.2";
    g.Port = 4002;
    g.CTRLM_Addr = 1;
    g.BatGroupID = 2;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatCount = cells;
    g.BatTemperatureCount = temps;
    g.TieBarRSTCount = tiebars;
    return g;
}

}  // namespace bmtest
