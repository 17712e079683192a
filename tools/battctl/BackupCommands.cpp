/*
 * Registers the backup and restore commands and runs them. Parsing fills an argument struct that
 * the command's callback shares, and the callback stores the result in exitCode. Only the device
 * backup talks to a device: it finds the group's record, reads the registers in a session and then
 * saves them. The other three commands just copy files between the chosen folder and Data. The
 * file operations end in report(), which turns their outcome into printed lines and an exit code.
 */
#include "BackupCommands.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "ArgChecks.h"
#include "DeviceSession.h"
#include "GroupLookup.h"
#include "PasswordInput.h"
#include "backup/BackupCopies.h"
#include "backup/BackupFiles.h"
#include "backup/DeviceBackupRun.h"
#include "platform/ProgramRoot.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "registry/UserStore.h"

namespace fs = std::filesystem;

namespace battctl {
namespace {

struct DeviceArgs {
    int station = 0;
    int group = 0;
    std::string dir;
    // -1 means the option was not given, and the delay of deviceBackupOptions stays. The option
    // takes 0 to 10000, so 0 is a real choice.
    int pace = -1;
    bool commLog = false;
};

struct ParamArgs {
    std::string dir;
    std::string as;
};

// The messages for the user on stderr, one a line; what failed where, for developers, after them.
int report(const bm::CopyOutcome& out)
{
    // Messages go to stdout when the copy succeeded and to stderr when it failed. The errors go to
    // stderr in both cases, but the exit code follows out.ok alone.
    for (const auto& m : out.messages) (out.ok ? std::cout : std::cerr) << m << "\n";
    for (const auto& e : out.errors) std::cerr << "battctl: " << e << "\n";
    return out.ok ? 0 : 1;
}

// Backup files are named by unit and group number without the station, so groups of different
// stations can share one file name. The note on stderr tells the user so, and the command goes on.
std::optional<bm::TBatGroupRecord> findGroup(const DeviceArgs& a)
{
    // The qualification is needed: inside this function the local findGroup hides the one of the
    // enclosing namespace.
    auto rec = battctl::findGroup(a.station, a.group);
    if (!rec) return std::nullopt;
    const auto twins = bm::sameNameGroups(bm::RecordStore().listAllGroups(), rec->CTRLM_Addr, rec->BatGroupID);
    if (!twins.empty()) std::cerr << bm::sameNameNote(rec->CTRLM_Addr, rec->BatGroupID, twins) << "\n";
    return rec;
}

int runBackupDevice(const DeviceArgs& a)
{
    const auto rec = findGroup(a);
    if (!rec) return 1;
    std::error_code ec;
    // Tested before the session starts, so a mistyped folder costs no device reading. With the
    // error_code overload a path that cannot be examined counts as no folder instead of throwing.
    if (!fs::is_directory(a.dir, ec)) {
        std::cerr << bm::kBackupFailed << "\nbattctl: no folder " << a.dir << "\n";
        return 1;
    }
    bm::LinkTarget target = bm::targetOf(*rec);
    // Shared by the exchange options and the finished handler below, which adds the text to its
    // message when there is one.
    auto why = std::make_shared<std::string>();
    bm::ExchangeOptions options = bm::deviceBackupOptions(why);
    if (a.pace >= 0) options.newRequestDelayMs = a.pace;
    Session s(options, target, a.commLog);
    bm::DeviceBackup backup(target);
    bm::DeviceBackupRun run(s.driver(), backup);
    // Both handlers are connected before start(), so an action or a result that comes at once is
    // not missed.
    QObject::connect(&run, &bm::DeviceBackupRun::acted, [&](const bm::Action& act) {
        if (s.isLinkError(act)) s.linkFailed();
    });
    QObject::connect(&run, &bm::DeviceBackupRun::finished, [&](bm::DeviceBackupRun::Result r) {
        if (r != bm::DeviceBackupRun::Result::Complete) {
            std::cerr << "battctl: the backup stopped: " << backup.error() << (why->empty() ? "" : ": ") << *why << "\n";
            s.finish(1);
        } else {
            s.finish(0);
        }
    });
    run.start();
    // A session that did not end with 0 leaves here, so the registers of a broken-off run are not
    // handed to saveDeviceBackup.
    if (s.run() != 0) return 1;
    return report(bm::saveDeviceBackup(backup.registers(), bm::dataDirPath(), rec->CTRLM_Addr, rec->BatGroupID, a.dir));
}

// Contacts no device. The group's record is looked up for its unit and group number, which name
// the file to copy.
int runRestoreDevice(const DeviceArgs& a)
{
    const auto rec = findGroup(a);
    if (!rec) return 1;
    return report(bm::restoreDeviceBackup(a.dir, bm::dataDirPath(), rec->CTRLM_Addr, rec->BatGroupID));
}

int runRestoreParams(const ParamArgs& a)
{
    // Starts with the least right; only a successful login raises it.
    bm::Restorer who = bm::Restorer::WithoutUserFile;
    if (!a.as.empty()) {
        if (!logInFromStdin(a.as)) return 1;  // the login's own message is on stderr
        // Must follow the login, as it judges the current user. Someone who logs in without being
        // an administrator restores as Operator.
        who = bm::isAdministrator(bm::CurUser) ? bm::Restorer::Administrator : bm::Restorer::Operator;
    } else {
        std::cerr << "battctl: the user file is left as it is (restored only --as an administrator)\n";
    }
    return report(bm::restoreParameterFiles(a.dir, bm::dataDirPath(), who));
}

// The options write straight into *a, so the struct must live until parsing is over; the callbacks
// hold the shared pointer for that reason.
void addDeviceOptions(CLI::App* cmd, const std::shared_ptr<DeviceArgs>& a)
{
    cmd->add_option("--station", a->station, "station number (TS_ID)")->required()->check(stationNumber());
    cmd->add_option("--group", a->group, "group number within the station (BatGroupID)")
        ->required()
        ->check(groupNumber());
    cmd->add_option("DIR", a->dir, "the chosen folder")->required();
}

}  // namespace

void addBackupCommands(CLI::App& app, int& exitCode)
{
    auto* backup = app.add_subcommand("backup", "device register backup or parameter file backup into a folder");
    // Exactly one subcommand must follow, so a bare "backup" is a usage error and not a run that
    // does nothing.
    backup->require_subcommand(1);
    auto* restore = app.add_subcommand("restore", "device backup file or parameter files from a folder into Data");
    restore->require_subcommand(1);

    auto bd = std::make_shared<DeviceArgs>();
    auto* bdev = backup->add_subcommand(
        "device", "read the group's 486 register blocks into Data/DeviceDataBackupFile<unit><group>.dat and copy it into DIR");
    addDeviceOptions(bdev, bd);
    bdev->add_option("--pace", bd->pace, "milliseconds from a reply to the next request (default 50, the window's)")
        ->check(CLI::Range(0, 10000));
    bdev->add_flag("--comm-log", bd->commLog, "write the communication log (Log/Commlog<date>.log)");
    // The pointer is captured by value because this function returns before parsing starts.
    // exitCode is captured by reference, so the caller's variable must outlive the parse.
    bdev->callback([bd, &exitCode] { exitCode = runBackupDevice(*bd); });

    auto rd = std::make_shared<DeviceArgs>();
    auto* rdev = restore->add_subcommand(
        "device", "copy DIR/DeviceDataBackupFile<unit><group>.dat into Data once it is a complete backup");
    addDeviceOptions(rdev, rd);
    rdev->callback([rd, &exitCode] { exitCode = runRestoreDevice(*rd); });

    auto bp = std::make_shared<ParamArgs>();
    auto* bpar = backup->add_subcommand("params", "copy the station, group and user files into DIR");
    bpar->add_option("DIR", bp->dir, "the chosen folder")->required();
    bpar->callback([bp, &exitCode] { exitCode = report(bm::backupParameterFiles(bm::dataDirPath(), bp->dir)); });

    auto rp = std::make_shared<ParamArgs>();
    auto* rpar = restore->add_subcommand(
        "params",
        "copy the station and group files (and with --as an administrator, the user file) from DIR into Data, "
        "all of them once each is checked, or none");
    rpar->add_option("DIR", rp->dir, "the chosen folder")->required();
    rpar->add_option("--as", rp->as, "an administrator (password on stdin): also restore the user file");
    rpar->callback([rp, &exitCode] { exitCode = runRestoreParams(*rp); });
}

}  // namespace battctl
