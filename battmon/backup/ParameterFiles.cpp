// The parameter files out of Data and back: the checks of a file to restore, and the restore
// that replaces all of them or none.
#include <system_error>

#include "backup/BackupCopies.h"
#include "backup/DeviceBackup.h"
#include "registry/Records.h"

namespace fs = std::filesystem;

namespace bm {

const ParameterFile kParameterFiles[3] = {
    {"TSFileData.dat", TTSRecord::kSize, "站点文件", "站点文件备份失败", "站点文件恢复失败"},
    {"BatteryGroupFileData.dat", TBatGroupRecord::kSize, "电池组文件", "电池组文件备份失败", "电池组文件恢复失败"},
    {kUserFileName, TUserRecord::kSize, "用户文件", "用户文件备份失败", "用户文件恢复失败"},
};

namespace {

bool isUserFile(const ParameterFile& f) { return std::string(f.name) == kUserFileName; }
// Compares addresses, so f must be the table entry itself, and that entry must stay first. A copy
// would have its records judged as group records.
bool isStationFile(const ParameterFile& f) { return &f == &kParameterFiles[0]; }

// Gives the reason a record is refused, or nullopt. Whatever is neither station nor user falls
// through to the group rules.
std::optional<std::string> recordProblem(const ParameterFile& f, RecordBytes record)
{
    if (isStationFile(f)) return stationRecordProblem(record);
    if (isUserFile(f)) return userRecordProblem(record);
    return groupRecordProblem(record);
}

std::string joined(const std::vector<const ParameterFile*>& files)
{
    std::string out;
    for (const auto* f : files) out += (out.empty() ? "" : "、") + std::string(f->kind);
    return out;
}

struct Replacement {
    const ParameterFile* file;
    fs::path target;
    std::vector<std::uint8_t> bytes;
    FileMode mode;
};

struct ReplaceFailure {
    std::string error;
    const ParameterFile* file = nullptr;          // the one that failed
    std::vector<const ParameterFile*> replaced;  // left with the new contents all the same
};

// What a target holds before it is replaced, to put it back.
struct Previous {
    std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: there was no file (nothing to rename onto)
    fs::perms perms = fs::perms::none;
};

std::optional<std::string> putBack(const fs::path& target, const Previous& old)
{
    if (!old.bytes) {
        // There was no file before, so undoing means deleting the new one. A target already gone
        // sets no error and counts as undone.
        std::error_code ec;
        fs::remove(target, ec);
        return ec ? std::optional<std::string>(ec.message() + " (" + target.string() + ")") : std::nullopt;
    }
    return writeFileWhole(target, *old.bytes, FileMode{old.perms, true});
}

// Every file written beside its target first; then each put in place. Should one fail there, the
// ones before it get their old contents back.
std::optional<ReplaceFailure> replaceTogether(const std::vector<Replacement>& files)
{
    std::vector<StagedFile> staged(files.size());
    std::vector<Previous> previous(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& r = files[i];
        // No commit has run yet in this loop, so returning here leaves the targets as they were.
        if (auto err = staged[i].write(r.target, r.bytes, r.mode)) return ReplaceFailure{*err, r.file, {}};
        const ReadResult now = readFileWhole(r.target);
        if (now.status == ReadResult::Read) {
            std::error_code ec;
            previous[i].bytes = now.bytes;
            previous[i].perms = fs::status(r.target, ec).permissions() & fs::perms::mask;
        } else if (now.status != ReadResult::Missing && now.status != ReadResult::NotAFile) {
            // Missing and NotAFile leave bytes at nullopt, which putBack reads as nothing to write
            // back. Other failures stop here, as a rollback could not bring that file back.
            return ReplaceFailure{"cannot keep the current file to put it back: " + now.error, r.file, {}};
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto err = staged[i].commit();
        if (!err) continue;
        ReplaceFailure failure{*err, files[i].file, {}};
        // Only files before i were replaced: if the third commit fails, entries 0 and 1 are put
        // back; if the first fails, there is nothing to undo. A failed put-back does not stop the
        // others.
        for (std::size_t j = 0; j < i; ++j)
            if (auto back = putBack(files[j].target, previous[j])) {
                failure.error += "; " + files[j].target.string() + " not put back: " + *back;
                failure.replaced.push_back(files[j].file);
            }
        return failure;
    }
    return std::nullopt;
}

}  // namespace

// Stops at the first problem: whole records, at least one station or user, each record's own
// rules, then an administrator among the users. An empty group file passes.
std::optional<FileProblem> checkParameterFile(const ParameterFile& f, std::span<const std::uint8_t> bytes)
{
    const std::string name = f.name;
    const std::string size = std::to_string(bytes.size());
    const std::string recordSize = std::to_string(f.recordSize);
    // With records of 100 bytes, 250 bytes would leave a remainder of 50 and be refused, while 300
    // would be three records. Zero bytes pass here and are judged by the count below.
    if (bytes.size() % f.recordSize != 0)
        return FileProblem{name + " 的大小（" + size + " 字节）不是 " + recordSize + " 字节记录的整数倍",
                       name + " has " + size + " bytes, not whole records of " + recordSize};
    const std::size_t count = bytes.size() / f.recordSize;
    // No station or no user is no registry at all: nothing a restore can mean to bring back.
    if (count == 0 && isStationFile(f)) return FileProblem{name + " 中没有站点", name + " holds no station"};
    if (count == 0 && isUserFile(f)) return FileProblem{name + " 中没有用户", name + " holds no user"};
    bool administrator = false;
    for (std::size_t k = 0; k < count; ++k) {
        const RecordBytes record = bytes.subspan(k * f.recordSize, f.recordSize);
        if (auto p = recordProblem(f, record))
            return FileProblem{name + " 的第 " + std::to_string(k + 1) + " 条记录无法识别",
                           name + ": record " + std::to_string(k + 1) + ": " + *p};
        // Decoded only after recordProblem accepted the record, and no more once an administrator
        // is found.
        if (isUserFile(f)) administrator = administrator || decodeUser(record).UserType == kAdministrator;
    }
    if (isUserFile(f) && !administrator)
        return FileProblem{name + " 中没有管理员用户，恢复后将无人能管理用户", name + " holds no administrator"};
    return std::nullopt;
}

// Each file is copied on its own: a failure is noted and the rest still go ahead, so the folder
// may receive only some of them.
CopyOutcome backupParameterFiles(const fs::path& dataDir, const fs::path& folder)
{
    CopyOutcome out;
    out.ok = true;
    for (const ParameterFile& f : kParameterFiles) {
        // The user file's copy holds the password entries: its owner's alone, whatever the folder.
        const FileMode mode = isUserFile(f) ? FileMode{kOwnerOnly, false} : FileMode{};
        if (auto err = copyFileInto(dataDir / f.name, folder, mode)) {
            out.ok = false;
            out.messages.push_back(f.backupFailed);
            out.errors.push_back(*err);
        }
    }
    // BackupCopyDialog holds the last message of an ok outcome back until its timer, so such an
    // outcome needs at least one message, with the closing one last.
    if (out.ok) out.messages.push_back(kBackupDone);
    return out;
}

// Reads and checks the files into memory, stops if one was refused, then replaces them together.
// No target changes before that last stage, and the bytes written are the very ones checked,
// whatever happens to the folder meanwhile.
CopyOutcome restoreParameterFiles(const fs::path& folder, const fs::path& dataDir, Restorer who)
{
    CopyOutcome out;
    std::vector<const ParameterFile*> left;
    std::vector<Replacement> files;
    bool refused = false;
    // Only Operator gets this notice, though the loop below skips the user file for everyone but
    // Administrator.
    if (who == Restorer::Operator) {
        out.messages.push_back(kUserFileAdminOnly);
        out.errors.push_back("the user file is restored by administrators only");
    }
    for (const ParameterFile& f : kParameterFiles) {
        if (isUserFile(f) && who != Restorer::Administrator) {
            left.push_back(&f);
            continue;
        }
        ReadResult in = readFileWhole(folder / f.name);
        std::optional<FileProblem> problem;
        if (in.status == ReadResult::Missing)
            problem = FileProblem{"文件夹中没有 " + std::string(f.name), in.error};
        else if (in.status != ReadResult::Read)
            problem = FileProblem{"无法读取 " + std::string(f.name), in.error};
        else
            problem = checkParameterFile(f, in.bytes);
        if (problem) {
            // The loop goes on after a refusal, so one run reports every bad file and not just the
            // first.
            refused = true;
            out.messages.push_back(std::string(f.restoreFailed) + "\n" + problem->text);
            out.errors.push_back(problem->error);
            continue;
        }
        // The user file decides who may log in: never readable by others, whatever the copy's mode.
        const FileMode mode = isUserFile(f) ? FileMode{kOwnerOnly, true} : FileMode{std::nullopt, true};
        files.push_back({&f, dataDir / f.name, std::move(in.bytes), mode});
    }
    if (refused) {
        out.messages.push_back(kParametersNotRestored);
        return out;
    }
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (auto failure = replaceTogether(files)) {
        out.messages.push_back(std::string(failure->file->restoreFailed) + "\n无法写入 " +
                               (dataDir / failure->file->name).string());
        out.errors.push_back(failure->error);
        // An empty replaced list means the files before the failed one got their old contents
        // back, so nothing counts as restored; otherwise those left new are named.
        out.messages.push_back(failure->replaced.empty() ? std::string(kParametersNotRestored)
                                                         : "参数数据只恢复了一部分：" + joined(failure->replaced) +
                                                               "已是文件夹中的版本，其余未恢复");
        return out;
    }
    std::vector<const ParameterFile*> restored;
    for (const auto& r : files) restored.push_back(r.file);
    // False for Operator even when the files went in, because the user file was held back.
    // BackupCopyDialog then shows all messages at once and keeps none for its timer.
    out.ok = who != Restorer::Operator;
    // With the user file left out the text reads "站点文件、电池组文件恢复完毕，用户文件未恢复".
    out.messages.push_back(left.empty() ? std::string(kResumeDone)
                                        : joined(restored) + kResumeDone + "，" + joined(left) + "未恢复");
    return out;
}

}  // namespace bm
