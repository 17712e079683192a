#pragma once
// What every command that talks to a group looks up first: the group in the group file, its
// register profile and its link target.
#include <optional>

#include "protocol/LinkTarget.h"
#include "protocol/uConst.h"
#include "registry/Records.h"

namespace battctl {

struct RegisteredGroup {
    bm::TBatGroupRecord rec;
    bm::TRegProfile profile;
    bm::LinkTarget target;
};

// The group `group` of station `station`; nullopt, said on stderr, when the group file has none.
std::optional<bm::TBatGroupRecord> findGroup(int station, int group);

// The group with its profile put in force, as a window does before it opens: an unknown equipment
// type gets the window's own message on stderr and nullopt.
std::optional<RegisteredGroup> findRegisteredGroup(int station, int group);

}  // namespace battctl
