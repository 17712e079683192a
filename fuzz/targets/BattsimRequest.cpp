// battsim's request side: bytes from a client over UDP or the serial line, cut into requests and
// answered by a station of one group of each equipment type.
#include <map>
#include <memory>

#include "FuzzInput.h"
#include "Station.h"

namespace {
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};

bsim::Station& stationOf(int type)
{
    static std::map<int, std::unique_ptr<bsim::Station>> stations;
    auto& s = stations[type];
    if (!s) {
        bsim::Scenario scenario;
        bsim::GroupConfig g;
        g.unit = 1;
        g.group = 2;
        g.type = type;
        bsim::resolveSizes(g);
        scenario.groups.push_back(g);
        s = std::make_unique<bsim::Station>(scenario, 1734259507);
    }
    return *s;
}
}  // namespace

BATTMON_FUZZ_TARGET(BattsimRequest)
{
    bmfuzz::FuzzInput in(data, size);
    bsim::Station& station = stationOf(kTypes[in.pick(7)]);
    bsim::SerialFramer framer;
    std::int64_t ms = 0;
    while (!in.empty()) {
        const bool serial = in.byte() & 1;
        ms += in.byte() * 2;
        const auto chunk = in.take(in.byte() % 32);
        bsim::parseRequest(chunk);
        if (!serial) {
            station.handle(chunk, bsim::Link::Udp, ms);
            continue;
        }
        for (const auto& frame : framer.feed(chunk, ms)) {
            if (frame.size() != 8) bmfuzz::finding();
            station.handle(frame, bsim::Link::Serial, ms);
        }
    }
    return 0;
}
