/*
 * Computes the names and the byte layout of device backups, and judges a file read back or a
 * folder name typed in, without touching the disk. Writing and checking mirror each other:
 * backupFileBytes emits the fixed records that checkBackupFile later demands one by one. The name
 * functions build on each other, from one file name to the number pairs that share it, then to the
 * registered groups behind those pairs.
 */
#include "backup/BackupFiles.h"

#include <algorithm>

#include "registry/Records.h"

namespace bm {

std::string deviceBackupFileName(int unit, int group)
{
    return "DeviceDataBackupFile" + std::to_string(unit) + std::to_string(group) + ".dat";
}

std::vector<std::pair<int, int>> sameBackupFileName(int unit, int group)
{
    std::vector<std::pair<int, int>> out;
    const std::string name = deviceBackupFileName(unit, group);
    // Compares finished names over all 256 pairs instead of splitting digits. Unit 11 group 1
    // gives "111", as unit 1 group 11 does; unit 1 group 1 gives "11" and finds no partner.
    for (int u = 0; u <= 15; ++u)
        for (int g = 0; g <= 15; ++g)
            if ((u != unit || g != group) && deviceBackupFileName(u, g) == name) out.emplace_back(u, g);
    return out;
}

std::vector<std::string> sameNameGroups(const std::vector<TBatGroupRecord>& groups, int unit, int group)
{
    // A pair that no registered group uses adds nothing, so a clash in numbers alone brings no
    // entry.
    std::vector<std::string> out;
    for (const auto& [u, g] : sameBackupFileName(unit, group))
        for (const auto& rec : groups)
            if (rec.CTRLM_Addr == u && rec.BatGroupID == g) out.push_back(rec.TS_Name + "-" + rec.BatGroupName);
    return out;
}

std::string sameNameNote(int unit, int group, const std::vector<std::string>& others)
{
    std::string names;
    for (const auto& o : others) names += (names.empty() ? "" : "、") + o;
    return "电池组 " + names + " 的设备数据备份文件也名为 " + deviceBackupFileName(unit, group) +
           "，请将它们备份在不同的文件夹中";
}

std::vector<std::uint8_t> backupFileBytes(std::span<const std::uint16_t> registers)
{
    std::vector<std::uint8_t> out;
    // Surplus registers are dropped; too few make a short file, which checkBackupFile refuses by
    // its size.
    const std::size_t n = std::min<std::size_t>(registers.size(), kBackupRecords);
    out.reserve(n * kBackupRecordBytes);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(i & 0xFF));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
        out.push_back(static_cast<std::uint8_t>(registers[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(registers[i] >> 8));
    }
    return out;
}

std::optional<FileProblem> checkBackupFile(std::span<const std::uint8_t> bytes, const std::string& name)
{
    constexpr std::size_t whole = std::size_t{kBackupRecords} * kBackupRecordBytes;
    if (bytes.size() != whole)
        return FileProblem{name + " 不是完整的设备数据备份：大小为 " + std::to_string(bytes.size()) +
                                     " 字节，应为 " + std::to_string(whole) + " 字节",
                                 name + " has " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(whole)};
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBackupRecords); ++k) {
        // Low byte first, as written: bytes 2C 01 give 44 + 256, register 300.
        const std::size_t index = bytes[k * kBackupRecordBytes] | std::size_t{bytes[k * kBackupRecordBytes + 1]} << 8;
        if (index != k)
            return FileProblem{name + " 不是完整的设备数据备份：第 " + std::to_string(k + 1) +
                                         " 条记录是寄存器 " + std::to_string(index) + "，应为寄存器 " + std::to_string(k),
                                     name + ": record " + std::to_string(k + 1) + " holds register " +
                                         std::to_string(index) + ", expected register " + std::to_string(k)};
    }
    return std::nullopt;
}

std::optional<std::string> checkNewFolderName(const std::string& name)
{
    const bool blank = name.find_first_not_of(" \t") == std::string::npos;
    // The NUL is searched for on its own because the separator literal ends at its terminator, so
    // find_first_of never looks for one.
    const bool separator = name.find_first_of("/\\:") != std::string::npos || name.find('\0') != std::string::npos;
    if (blank || separator || name == "." || name == "..") return std::string(kFolderNameInvalid);
    return std::nullopt;
}

}  // namespace bm
