#pragma once
// The copies the backup windows and battctl make: the device backup file into a chosen folder
// and back, the parameter files out and back. Plain file work, run off the UI thread by the
// windows; every file lands whole or not at all.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backup/BackupFiles.h"

namespace bm {

struct CopyOutcome {
    bool ok = false;
    std::vector<std::string> messages;  // for the user, in order (the final one included)
    std::vector<std::string> errors;    // for developers: what failed, where
};

// The end of a device backup: the registers written whole into `folder`, then as Data/<name>.
// "备份完毕" or "备份失败"; a copy that fails in the folder leaves the file in Data as it was.
CopyOutcome saveDeviceBackup(std::span<const std::uint16_t> registers, const std::filesystem::path& dataDir,
                             int unit, int group, const std::filesystem::path& folder);
// The device restore: <folder>/<name> into Data once it is a complete backup (CheckBackupFile).
// "恢复完毕", or "恢复失败" with a line naming the file and what is wrong with it.
CopyOutcome restoreDeviceBackup(const std::filesystem::path& folder, const std::filesystem::path& dataDir, int unit,
                                int group);

// The three parameter files, in their order: stations, battery groups, users. The title file is
// never part of it.
struct ParameterFile {
    const char* name;
    std::size_t recordSize;
    const char* kind;  // "站点文件", ...
    const char* backupFailed;
    const char* restoreFailed;
};
extern const ParameterFile kParameterFiles[3];
inline constexpr const char* kUserFileName = "UserFileData.dat";
// The user file decides who is an administrator: an operator cannot bring one back.
inline constexpr const char* kUserFileAdminOnly = "用户文件只能由管理员恢复";
// After the refusal of any file: none was restored.
inline constexpr const char* kParametersNotRestored = "参数数据未恢复，原有文件保持不变";

// Whether bytes are a parameter file the program can use: whole records, each one that the
// record checks of the registry take, at least one station in a station file, and at least one
// user and one administrator in a user file. nullopt when they are.
std::optional<FileProblem> checkParameterFile(const ParameterFile& file, std::span<const std::uint8_t> bytes);

// Each file copied on its own; a failure has its message and the others go on. The final
// "备份完毕" only when all three were copied. The copy of the user file is its owner's alone.
CopyOutcome backupParameterFiles(const std::filesystem::path& dataDir, const std::filesystem::path& folder);

// Who restores: an administrator restores all three; an operator is refused the user file with
// a message; WithoutUserFile leaves it out unasked (battctl without --as).
enum class Restorer { Administrator, Operator, WithoutUserFile };
// All or nothing: every file to restore is read and checked (CheckParameterFile) before any is
// replaced, and what was checked is what is written. A missing or refused file has its message
// ("站点文件恢复失败" and a line naming the file), then kParametersNotRestored, and Data stays as
// it was. Otherwise the files are written beside their targets, then put in place one after the
// other; should one fail there, those before it get their old contents back. The end says
// "恢复完毕" when all three were restored, else which were and which were not. A restored user file
// is its owner's alone (0600). ok only when all three were restored, or all that were asked for
// WithoutUserFile.
CopyOutcome restoreParameterFiles(const std::filesystem::path& folder, const std::filesystem::path& dataDir,
                                  Restorer who);

}  // namespace bm
