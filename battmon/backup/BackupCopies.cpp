#include "backup/BackupCopies.h"

#include <system_error>

#include "backup/BackupFiles.h"
#include "backup/DeviceBackup.h"

namespace fs = std::filesystem;

namespace bm {

const ParameterFile kParameterFiles[3] = {
    {"TSFileData.dat", 72, "站点文件备份失败", "站点文件恢复失败"},
    {"BatteryGroupFileData.dat", 464, "电池组文件备份失败", "电池组文件恢复失败"},
    {kUserFileName, 48, "用户文件备份失败", "用户文件恢复失败"},
};

namespace {

std::optional<std::string> SizeProblem(const fs::path& file, std::uintmax_t recordSize, bool exact, std::uintmax_t whole)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "no file " + file.string();
    const auto size = fs::file_size(file, ec);
    if (ec) return ec.message() + " (" + file.string() + ")";
    if (exact ? size != whole : size % recordSize != 0)
        return file.string() + " has " + std::to_string(size) + " bytes, not whole records of " +
               std::to_string(recordSize);
    return std::nullopt;
}

}  // namespace

CopyOutcome SaveDeviceBackup(std::span<const std::uint16_t> registers, const fs::path& dataDir, int unit, int group,
                             const fs::path& folder)
{
    CopyOutcome out;
    const fs::path local = dataDir / DeviceBackupFileName(unit, group);
    std::optional<std::string> err;
    if (registers.size() < static_cast<std::size_t>(kBackupRecords))
        err = "only " + std::to_string(registers.size()) + " registers read";
    if (!err) {
        std::error_code ec;
        fs::create_directories(dataDir, ec);
        err = WriteFileWhole(local, BackupFileBytes(registers));
    }
    if (!err) err = CopyFileInto(local, folder);
    out.ok = !err;
    if (err) out.errors.push_back(*err);
    out.messages.push_back(out.ok ? kBackupDone : kBackupFailed);
    return out;
}

CopyOutcome RestoreDeviceBackup(const fs::path& folder, const fs::path& dataDir, int unit, int group)
{
    CopyOutcome out;
    const fs::path source = folder / DeviceBackupFileName(unit, group);
    auto err = SizeProblem(source, kBackupRecordBytes, true,
                           static_cast<std::uintmax_t>(kBackupRecords) * kBackupRecordBytes);
    if (!err) err = CopyFileInto(source, dataDir);
    out.ok = !err;
    if (err) out.errors.push_back(*err);
    out.messages.push_back(out.ok ? kResumeDone : kResumeFailed);
    return out;
}

CopyOutcome BackupParameterFiles(const fs::path& dataDir, const fs::path& folder)
{
    CopyOutcome out;
    out.ok = true;
    for (const ParameterFile& f : kParameterFiles) {
        if (auto err = CopyFileInto(dataDir / f.name, folder)) {
            out.ok = false;
            out.messages.push_back(f.backupFailed);
            out.errors.push_back(*err);
        }
    }
    if (out.ok) out.messages.push_back(kBackupDone);
    return out;
}

CopyOutcome RestoreParameterFiles(const fs::path& folder, const fs::path& dataDir, Restorer who)
{
    CopyOutcome out;
    out.ok = true;
    for (const ParameterFile& f : kParameterFiles) {
        const bool userFile = std::string(f.name) == kUserFileName;
        if (userFile && who == Restorer::WithoutUserFile) continue;
        if (userFile && who == Restorer::Operator) {
            out.ok = false;
            out.messages.push_back(kUserFileAdminOnly);
            out.errors.push_back("the user file is restored by administrators only");
            continue;
        }
        const fs::path source = folder / f.name;
        auto err = SizeProblem(source, f.recordSize, false, 0);
        if (!err) err = CopyFileInto(source, dataDir);
        if (err) {
            out.ok = false;
            out.messages.push_back(f.restoreFailed);
            out.errors.push_back(*err);
        }
    }
    if (out.ok) out.messages.push_back(kResumeDone);
    return out;
}

}  // namespace bm
