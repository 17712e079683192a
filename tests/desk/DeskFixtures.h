#pragma once
// What the desk tests share: the site's stations and groups in Data, and payloads as a poller
// publishes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "publish/MqttPayloads.h"
#include "registry/RecordStore.h"

namespace bmtest {

// 一号站 with groups 1# and 2#, 二号站 with group 1#, written as the editor writes them; 二号站 is
// reached on `secondPort` and is of equipment type `secondType`.
inline void WriteDeskSite(const std::string& secondPort = "4003", int secondType = 0)
{
    using namespace bm;
    RecordStore store;
    store.OpenEditorFiles();
    ASSERT_EQ(store.AddStation({"1", "一号站", false, "", "9600", "127.0.0.2", "4002", "1", 0}), OpResult::Done);
    ASSERT_EQ(store.AddStation({"2", "二号站", false, "", "9600", "127.0.0.3", secondPort, "1", secondType}),
              OpResult::Done);
    for (auto [ts, name, id] : {std::tuple{"1", "一号站", "1"}, std::tuple{"1", "一号站", "2"}, std::tuple{"2", "二号站", "1"}}) {
        GroupInput g;
        g.TS_ID = ts;
        g.TS_Name = name;
        g.BatGroupID = id;
        g.BatGroupName = std::string(id) + "#电池组";
        g.Brand = "B";
        g.Model = "M";
        g.BatCount = "24";
        g.BatCap = "100";
        g.GoUseDate = 45000;
        g.RemarkLines = {"无"};
        ASSERT_EQ(store.AddGroup(g), OpResult::Done);
    }
}

// A group's state; the station's name in it is the poller's own ("站<ts>" unless given).
inline std::string StatePayload(int ts, int group, std::uint16_t word, bool linked = true, std::string station = {})
{
    bm::publish::GroupState s;
    s.tsId = ts;
    s.groupId = group;
    s.station = station.empty() ? "站" + std::to_string(ts) : std::move(station);
    s.group = std::to_string(group) + "#电池组";
    s.alarmWord = word;
    s.alarms = bm::publish::AlarmKindsOf(word);
    s.linked = linked;
    s.collectTime = "2024-12-15 10:45:07";
    return bm::publish::EncodeState(s);
}

inline std::string StatusPayload(const std::string& id, bool online, const std::string& stations, int groups = -1)
{
    bm::publish::PollerStatus s;
    s.pollerId = id;
    s.online = online;
    s.time = "2024-12-15 10:45:07";
    s.stations = stations;
    s.groups = groups;
    return bm::publish::EncodeStatus(s);
}

}  // namespace bmtest
