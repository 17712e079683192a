#pragma once
// What the desk tests share: the site's stations and groups in Data (support/SiteFixtures.h), and
// payloads as a poller publishes them.
#include <cstdint>
#include <string>

#include "publish/MqttPayloads.h"
#include "support/SiteFixtures.h"

namespace bmtest {

// A group's state; the station's name in it is the poller's own ("站<ts>" unless given).
inline std::string statePayload(int ts, int group, std::uint16_t word, bool linked = true, std::string station = {},
                                std::string poller = {}, std::string collectTime = "2024-12-15 10:45:07")
{
    bm::publish::GroupState s;
    s.tsId = ts;
    s.groupId = group;
    s.station = station.empty() ? "站" + std::to_string(ts) : std::move(station);
    s.group = std::to_string(group) + "#电池组";
    s.alarmWord = word;
    s.alarms = bm::publish::alarmKindsOf(word);
    s.linked = linked;
    s.collectTime = std::move(collectTime);
    s.pollerId = std::move(poller);
    return bm::publish::encodeState(s);
}

inline std::string statusPayload(const std::string& id, bool online, const std::string& stations, int groups = -1)
{
    bm::publish::PollerStatus s;
    s.pollerId = id;
    s.online = online;
    s.time = "2024-12-15 10:45:07";
    s.stations = stations;
    s.groups = groups;
    return bm::publish::encodeStatus(s);
}

}  // namespace bmtest
