// The device backup's side of the wire (each block's reply, checked and taken into the table) and
// its files: a device backup file and the parameter files in a folder to restore from, as a
// damaged or foreign folder may hold them.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "FuzzInput.h"
#include "backup/BackupCopies.h"
#include "backup/BackupFiles.h"
#include "backup/DeviceBackup.h"
#include "protocol/Frames.h"

namespace {
namespace fs = std::filesystem;

void writeFile(const fs::path& p, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void restore(bmfuzz::FuzzInput& in)
{
    static const fs::path root =
        fs::temp_directory_path() / ("battmon-fuzz-backup-" + std::to_string(getpid()));
    const fs::path folder = root / "folder", dataDir = root / "Data";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(folder);
    fs::create_directories(dataDir);
    const int unit = in.pick(16), group = in.pick(16);
    writeFile(folder / bm::deviceBackupFileName(unit, group), in.take(in.word()));
    for (const auto& f : bm::kParameterFiles) writeFile(folder / f.name, in.take(in.word()));
    bm::restoreDeviceBackup(folder, dataDir, unit, group);
    bm::restoreParameterFiles(folder, dataDir, bm::Restorer::Administrator);
    fs::remove_all(root, ec);
}
}  // namespace

BATTMON_FUZZ_TARGET(Backup)
{
    using namespace bm;
    bmfuzz::FuzzInput in(data, size);
    if (in.byte() & 1) {
        restore(in);
        return 0;
    }
    LinkTarget target;
    target.TS_Addr = "127.0.0.2";
    target.Port = 4002;
    target.EquiType = 0;
    target.CTRLM_Addr = 1 + in.pick(15);
    target.BatGroupID = 1 + in.pick(15);
    const bool serial = in.byte() & 1;
    DeviceBackup backup(target);
    DeviceBackup::Step step = backup.start();
    const ReplyCheck check = backupReplyCheck();
    while (step.kind == DeviceBackup::Step::Send && !in.empty()) {
        const auto body = in.take(in.byte());
        Bytes reply(body.begin(), body.end());
        // Most replies carry a right CRC, so that the checks behind it are reached.
        if (in.byte() & 1) {
            const std::uint16_t crc = crc16(reply);
            reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
            reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        }
        if (!check(reply, step.request, serial, target.EquiType)) {
            backup.handle(act::Retrying{1});
            continue;
        }
        step = backup.handle(act::GoodReply{kTagBackupBlock, reply});
    }
    backup.registers();
    backup.error();
    return 0;
}
