/*
 * Applies the picker's choice: makeGroupCurrent sets the shared current-group state, while the
 * button functions derive what is enabled from the record passed to them.
 */
#include "registry/GroupPicker.h"

#include "protocol/uConst.h"
#include "registry/RunState.h"

namespace bm {

HistoryButtonStates historyButtonsFor(const TBatGroupRecord& group)
{
    HistoryButtonStates on{};
    const EquipmentTraits& traits = traitsOf(group.EquiType);
    // Without measurement logs only the event and alarm buttons come on, whatever the sensor
    // counts say.
    if (!traits.measurementLogs) {
        on[btnEventOrderRecord] = on[btnAlarmRecord] = true;
        return on;
    }
    for (int b : {btnSingleVolHis, btnSingleRstHis, btnGroupVolCurrentHis, btnCapRecord, btnMonthReport,
                  btnEventOrderRecord, btnAlarmRecord})
        on[b] = true;
    on[btnSingleTmprHis] = group.BatTemperatureCount > 0;
    on[btnIntercellHis] = group.TieBarRSTCount > 0 && traits.tieBars;
    return on;
}

std::string historyLabel(const TBatGroupRecord& group) { return "-" + group.TS_Name + " " + group.BatGroupName; }

// Both tests discharge the group: the capacity test is offered to administrators like the other.
TestButtonStates testButtonsFor(const TUserRecord& user) { return {isAdministrator(user), isAdministrator(user)}; }

bool makeGroupCurrent(const RecordStore& store, std::int32_t tsId, std::int32_t groupId)
{
    // The ids change before the lookup, so after false or an exception they name the new pair
    // while CurGroup is still the former record. Callers must check the result.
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
