/*
 * Looks a group up in the group file and, for commands that talk to it, puts its register profile
 * in force and bundles record, profile and link target.
 */
#include "GroupLookup.h"

#include <iostream>

#include "platform/Dialogs.h"
#include "registry/RecordStore.h"

namespace battctl {

std::optional<bm::TBatGroupRecord> findGroup(int station, int group)
{
    const bm::RecordStore store;
    auto rec = store.GetGroup(station, group);
    if (!rec) std::cerr << "battctl: no group " << group << " at station " << station << "\n";
    return rec;
}

std::optional<RegisteredGroup> findRegisteredGroup(int station, int group)
{
    auto rec = findGroup(station, group);
    if (!rec) return std::nullopt;
    bm::StderrDialogs dialogs(bm::StderrDialogs::Lines::TextOnly);
    bm::ScopedDialogs scope(dialogs);
    // The scoped dialogs must already be installed here to catch the message. profile() is read
    // only after this call succeeds.
    if (!bm::ApplyProfile(rec->EquiType)) return std::nullopt;
    return RegisteredGroup{*rec, bm::profile(), bm::targetOf(*rec)};
}

}  // namespace battctl
