#pragma once
// The copies the backup windows and battctl make: the device backup file into a chosen folder
// and back, the parameter files out and back. Plain file work, run off the UI thread by the
// windows; every file lands whole or not at all.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace bm {

struct CopyOutcome {
    bool ok = false;
    std::vector<std::string> messages;  // for the user, in order (the final one included)
    std::vector<std::string> errors;    // for developers: what failed, where
};

// The end of a device backup: the registers written whole as Data/<name>, then copied into
// `folder`. "备份完毕" or "备份失败"; a failed copy leaves the new local file in Data.
CopyOutcome SaveDeviceBackup(std::span<const std::uint16_t> registers, const std::filesystem::path& dataDir,
                             int unit, int group, const std::filesystem::path& folder);
// The device restore: <folder>/<name> copied into Data. "恢复完毕" or "恢复失败" (also when the
// folder holds no such file, or a file of another size than a complete backup).
CopyOutcome RestoreDeviceBackup(const std::filesystem::path& folder, const std::filesystem::path& dataDir, int unit,
                                int group);

// The three parameter files, in their order: stations, battery groups, users. The title file is
// never part of it.
struct ParameterFile {
    const char* name;
    std::size_t recordSize;
    const char* backupFailed;
    const char* restoreFailed;
};
extern const ParameterFile kParameterFiles[3];
inline constexpr const char* kUserFileName = "UserFileData.dat";
// The user file decides who is an administrator: an operator cannot bring one back.
inline constexpr const char* kUserFileAdminOnly = "用户文件只能由管理员恢复";

// Each file copied on its own; a failure has its message and the others go on. The final
// "备份完毕" / "恢复完毕" only when all three were copied. A file to restore must be whole
// records of its kind, or it is refused and the current one kept.
CopyOutcome BackupParameterFiles(const std::filesystem::path& dataDir, const std::filesystem::path& folder);
// Who restores: an administrator restores all three; an operator is refused the user file with
// a message (the other two are restored); WithoutUserFile leaves it out unasked (battctl without --as).
enum class Restorer { Administrator, Operator, WithoutUserFile };
CopyOutcome RestoreParameterFiles(const std::filesystem::path& folder, const std::filesystem::path& dataDir,
                                  Restorer who);

}  // namespace bm
