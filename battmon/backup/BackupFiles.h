#pragma once
// The files of the backups: the device backup file's name and layout, and the rule for a new
// folder's name. The copies themselves are WholeFiles': every file is written whole under a
// temporary name beside its target and renamed onto it, so a failed or cancelled copy leaves the
// file that was there as it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backup/WholeFiles.h"

namespace bm {

// "DeviceDataBackupFile" + unit in decimal + group in decimal + ".dat", no separator between the
// numbers: devices in the field and their users know the files by this name.
std::string deviceBackupFileName(int unit, int group);

// The other unit and group numbers (each 0..15, the range a request can carry) whose backup file
// has the same name: unit 1 group 12 and unit 11 group 2 both write "DeviceDataBackupFile112.dat".
std::vector<std::pair<int, int>> sameBackupFileName(int unit, int group);

// Registered groups (other unit and group numbers) whose backup file has the same name as this
// one's, as "station-group" texts, and the note that tells the user to keep them apart. The same
// unit and group at two stations share a name too, by design: a folder per station keeps those apart.
struct TBatGroupRecord;
std::vector<std::string> sameNameGroups(const std::vector<TBatGroupRecord>& groups, int unit, int group);
std::string sameNameNote(int unit, int group, const std::vector<std::string>& others);

// The records of a complete backup: register index, then its value, each uint16 little-endian.
// Record k holds register k.
inline constexpr int kBackupRecords = 60500;
inline constexpr int kBackupRecordBytes = 4;
std::vector<std::uint8_t> backupFileBytes(std::span<const std::uint16_t> registers);
// What is wrong with a file to restore: for the user (naming the file) and for developers.
struct FileProblem {
    std::string text;
    std::string error;
};
// Whether bytes are a complete backup file: its size, and register k in record k (the registers
// a backup reads, whatever the equipment type). nullopt when they are.
std::optional<FileProblem> checkBackupFile(std::span<const std::uint8_t> bytes, const std::string& name);

// A name typed for a new folder must name one folder inside the selected one: not empty, no
// separator or drive colon, not "." or "..". nullopt when it is such a name, else the message.
std::optional<std::string> checkNewFolderName(const std::string& name);
inline constexpr const char* kFolderNameInvalid = "文件夹名称无效：只能是所选文件夹中的一个文件夹名，不能含有“\\”“/”“:”，也不能是“.”或“..”";
inline constexpr const char* kFolderExists = "文件夹已存在";

}  // namespace bm
