#pragma once
// A small site in Data as the editor writes it: two stations, three groups.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "registry/RecordStore.h"

namespace bmtest {

// 一号站 (127.0.0.2:4002) with groups 1# and 2#, 二号站 (127.0.0.3) with group 1#; 二号站 is reached on
// `secondPort` and is of equipment type `secondType`.
inline void writeSite(const std::string& secondPort = "4003", int secondType = 0)
{
    using namespace bm;
    RecordStore store;
    store.openEditorFiles();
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

}  // namespace bmtest
