#pragma once
// What the battery-group picker decides, without a screen: making a group current, the
// history and test buttons it enables, and the hooks through which the main window and the
// device windows take over after OK.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "registry/RecordStore.h"
#include "registry/Records.h"

namespace bm {

// The nine history buttons of the main window, in this order.
enum HistoryButton {
    btnSingleVolHis,
    btnSingleRstHis,
    btnGroupVolCurrentHis,
    btnCapRecord,
    btnMonthReport,
    btnEventOrderRecord,
    btnAlarmRecord,
    btnSingleTmprHis,
    btnIntercellHis,
    kHistoryButtonCount
};
using HistoryButtonStates = std::array<bool, kHistoryButtonCount>;

// Which history buttons a group allows.
HistoryButtonStates historyButtonsFor(const TBatGroupRecord& group);
// "-" + station name + " " + group name.
std::string historyLabel(const TBatGroupRecord& group);

struct TestButtonStates {
    bool btnRstMonitor = false;  // internal-resistance test: administrators only
    bool btnCapMonitor = false;  // capacity test: administrators only
};
TestButtonStates testButtonsFor(const TUserRecord& user);

// Step M: CurTSID and CurGroupID from the chosen row; CurGroup the first record with that
// pair and its equipment type's register profile in force. False when no record matches
// (CurGroup then keeps its value). Throws RecordFileError.
bool makeGroupCurrent(const RecordStore& store, std::int32_t tsId, std::int32_t groupId);

// What happens after OK, supplied by whoever owns those windows. An unset hook does nothing,
// so a mode whose window is not there yet makes the group current and stops.
struct PickerHooks {
    // "RealTimeView": show the real-time window modally (the picker is hidden meanwhile).
    std::function<void()> openRealTime;
    // "DeviceDataBackupResume": show the folder picker modally (the picker is hidden meanwhile).
    std::function<void()> openFolderPicker;
    // "HistoryDataView": set lblTS_BatGroupName and the nine history buttons.
    std::function<void(const std::string& label, const HistoryButtonStates&)> showHistorySelection;
    // "BatteryMonitor": set the two test buttons.
    std::function<void(const TestButtonStates&)> setTestButtons;
    // Cancel: disable the nine history buttons.
    std::function<void()> disableHistoryButtons;
};

// The process-wide hooks: the main window and the device windows fill in their parts.
PickerHooks& pickerHooks();

}  // namespace bm
