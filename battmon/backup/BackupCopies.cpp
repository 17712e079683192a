/*
 * Copies one device's backup file between a chosen folder and the data directory. Saving turns
 * registers into bytes and writes the folder first, then Data; restoring reads the folder's file,
 * checks it and only then writes Data. Both derive the file name from unit and group, so a restore
 * finds what a save with the same numbers wrote. Each keeps the first problem met, skips the
 * remaining writes and reports it in a CopyOutcome.
 */
#include "backup/BackupCopies.h"

#include <system_error>

#include "backup/DeviceBackup.h"

namespace fs = std::filesystem;

namespace bm {

CopyOutcome saveDeviceBackup(std::span<const std::uint16_t> registers, const fs::path& dataDir, int unit, int group,
                             const fs::path& folder)
{
    CopyOutcome out;
    const std::string name = deviceBackupFileName(unit, group);
    std::optional<std::string> err;
    std::error_code ec;
    // More registers than kBackupRecords pass this test; only too few are refused. The error_code
    // overload keeps is_directory from throwing.
    if (registers.size() < static_cast<std::size_t>(kBackupRecords))
        err = "only " + std::to_string(registers.size()) + " registers read";
    else if (!fs::is_directory(folder, ec))
        err = "no folder " + folder.string();
    const auto bytes = backupFileBytes(registers);
    // The folder first: a copy that fails there leaves the file in Data as it was.
    if (!err) err = writeFileWhole(folder / name, bytes);
    if (!err) {
        // ec is not examined: if the directory could not be made, the write that follows fails and
        // supplies the error.
        fs::create_directories(dataDir, ec);
        err = writeFileWhole(dataDir / name, bytes, FileMode{std::nullopt, true});
    }
    // When only the write to Data failed, the outcome is a failure although the folder already
    // holds the new copy.
    out.ok = !err;
    if (err) out.errors.push_back(*err);
    out.messages.push_back(out.ok ? kBackupDone : kBackupFailed);
    return out;
}

CopyOutcome restoreDeviceBackup(const fs::path& folder, const fs::path& dataDir, int unit, int group)
{
    CopyOutcome out;
    const std::string name = deviceBackupFileName(unit, group);
    const ReadResult in = readFileWhole(folder / name);
    std::optional<FileProblem> problem;
    if (in.status == ReadResult::Missing)
        problem = FileProblem{"文件夹中没有 " + name, in.error};
    else if (in.status != ReadResult::Read)
        problem = FileProblem{"无法读取 " + name, in.error};
    else
        problem = checkBackupFile(in.bytes, name);
    if (!problem) {
        std::error_code ec;
        fs::create_directories(dataDir, ec);
        // Writes the very bytes that were checked, without a second read, so a change to the
        // source file in between has no effect.
        if (auto err = writeFileWhole(dataDir / name, in.bytes, FileMode{std::nullopt, true}))
            problem = FileProblem{"无法写入 " + (dataDir / name).string(), *err};
    }
    out.ok = !problem;
    if (problem) {
        // The user sees the failure line plus the problem's text; the underlying error goes to
        // errors only.
        out.messages.push_back(std::string(kResumeFailed) + "\n" + problem->text);
        out.errors.push_back(problem->error);
    } else {
        out.messages.push_back(kResumeDone);
    }
    return out;
}

}  // namespace bm
