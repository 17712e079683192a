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
extern std::string SelectMode;   // what the group picker does on OK
extern std::string BackupOp;     // which backup or restore the folder picker starts
extern std::string BackupPath;   // folder chosen in the folder picker

// SelectMode values.
inline constexpr const char* kRealTimeView = "RealTimeView";
inline constexpr const char* kHistoryDataView = "HistoryDataView";
inline constexpr const char* kBatteryMonitor = "BatteryMonitor";
inline constexpr const char* kDeviceDataBackupResume = "DeviceDataBackupResume";

// BackupOp values.
inline constexpr const char* kDeviceDataBackup = "DeviceDataBackup";
inline constexpr const char* kDeviceDataResume = "DeviceDataResume";
inline constexpr const char* kParameterDataBackup = "ParameterDataBackup";
inline constexpr const char* kParameterDataResume = "ParameterDataResume";

// Only the administrator's own value opens the administrator's functions; any other value
// (a damaged or foreign record) gets the operator's rights.
inline bool IsAdministrator(const TUserRecord& u) { return u.UserType == kAdministrator; }

}  // namespace bm
