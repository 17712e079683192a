#pragma once
// Run-time state shared by the windows: who is logged in, which group is current, and what
// the group picker and the backup folder picker are to do. UI thread only.
#include <cstdint>
#include <string>

#include "registry/Records.h"

namespace bm {

extern TUserRecord CurUser;      // set by the login
extern std::int32_t CurTSID;     // set by the group picker
extern std::int32_t CurGroupID;  // set by the group picker
extern TBatGroupRecord CurGroup; // the group being worked on: picked, or taken from the alarm grid

// What the group picker does on OK.
enum class PickerMode { None, RealTimeView, HistoryDataView, BatteryMonitor, DeviceDataBackupResume };
// Which backup or restore the folder picker starts.
enum class BackupOperation { None, DeviceDataBackup, DeviceDataResume, ParameterDataBackup, ParameterDataResume };

extern PickerMode SelectMode;
extern BackupOperation BackupOp;
extern std::string BackupPath;  // folder chosen in the folder picker

// The names the field gives the values ("RealTimeView", "DeviceDataBackup", ...; "" for None).
const char* pickerModeName(PickerMode m);
const char* backupOperationName(BackupOperation op);

// Only the administrator's own value opens the administrator's functions; any other value
// (a damaged or foreign record) gets the operator's rights.
inline bool isAdministrator(const TUserRecord& u) { return u.UserType == kAdministrator; }

}  // namespace bm
