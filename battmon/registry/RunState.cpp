/*
 * Defines the single instance of the run-time state the windows share, and maps the two mode enums
 * to their names.
 */
#include "registry/RunState.h"

namespace bm {

// A default record has the operator's type, so isAdministrator is false until something else is
// stored here.
TUserRecord CurUser;
std::int32_t CurTSID = 0;
std::int32_t CurGroupID = 0;
TBatGroupRecord CurGroup;
PickerMode SelectMode = PickerMode::None;
BackupOperation BackupOp = BackupOperation::None;
std::string BackupPath;

const char* pickerModeName(PickerMode m)
{
    // With no default label, compilers can warn when a new enumerator lacks a name. None leaves
    // the switch and gets "".
    switch (m) {
    case PickerMode::RealTimeView: return "RealTimeView";
    case PickerMode::HistoryDataView: return "HistoryDataView";
    case PickerMode::BatteryMonitor: return "BatteryMonitor";
    case PickerMode::DeviceDataBackupResume: return "DeviceDataBackupResume";
    case PickerMode::None: break;
    }
    return "";
}

const char* backupOperationName(BackupOperation op)
{
    switch (op) {
    case BackupOperation::DeviceDataBackup: return "DeviceDataBackup";
    case BackupOperation::DeviceDataResume: return "DeviceDataResume";
    case BackupOperation::ParameterDataBackup: return "ParameterDataBackup";
    case BackupOperation::ParameterDataResume: return "ParameterDataResume";
    case BackupOperation::None: break;
    }
    return "";
}

}  // namespace bm
