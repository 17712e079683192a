#include "registry/GroupPicker.h"

#include "protocol/uConst.h"
#include "registry/RunState.h"

namespace bm {

HistoryButtonStates HistoryButtonsFor(const TBatGroupRecord& group)
{
    HistoryButtonStates on{};
    if (group.EquiType == 3) {
        // Type 3 keeps only event and alarm records.
        on[btnEventOrderRecord] = on[btnAlarmRecord] = true;
        return on;
    }
    for (int b : {btnSingleVolHis, btnSingleRstHis, btnGroupVolCurrentHis, btnCapRecord, btnMonthReport,
                  btnEventOrderRecord, btnAlarmRecord})
        on[b] = true;
    on[btnSingleTmprHis] = group.BatTemperatureCount > 0;
    on[btnIntercellHis] = group.TieBarRSTCount > 0 && group.EquiType != 2 && group.EquiType != 5;
    return on;
}

std::string HistoryLabel(const TBatGroupRecord& group) { return "-" + group.TS_Name + " " + group.BatGroupName; }

// Both tests discharge the group: the capacity test is offered to administrators like the other.
TestButtonStates TestButtonsFor(const TUserRecord& user) { return {IsAdministrator(user), IsAdministrator(user)}; }

bool MakeGroupCurrent(const RecordStore& store, std::int32_t tsId, std::int32_t groupId)
{
    CurTSID = tsId;
    CurGroupID = groupId;
    const auto group = store.GetGroup(tsId, groupId);
    if (!group) return false;
    CurGroup = *group;
    ApplyProfile(CurGroup.EquiType);
    return true;
}

PickerHooks& pickerHooks()
{
    static PickerHooks hooks;
    return hooks;
}

}  // namespace bm
