#include "backup/BackupFiles.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "registry/Records.h"
#include "report/XlsxFile.h"

namespace fs = std::filesystem;

namespace bm {

std::string DeviceBackupFileName(int unit, int group)
{
    return "DeviceDataBackupFile" + std::to_string(unit) + std::to_string(group) + ".dat";
}

std::vector<std::pair<int, int>> SameBackupFileName(int unit, int group)
{
    std::vector<std::pair<int, int>> out;
    const std::string name = DeviceBackupFileName(unit, group);
    for (int u = 0; u <= 15; ++u)
        for (int g = 0; g <= 15; ++g)
            if ((u != unit || g != group) && DeviceBackupFileName(u, g) == name) out.emplace_back(u, g);
    return out;
}

std::vector<std::string> SameNameGroups(const std::vector<TBatGroupRecord>& groups, int unit, int group)
{
    std::vector<std::string> out;
    for (const auto& [u, g] : SameBackupFileName(unit, group))
        for (const auto& rec : groups)
            if (rec.CTRLM_Addr == u && rec.BatGroupID == g) out.push_back(rec.TS_Name + "-" + rec.BatGroupName);
    return out;
}

std::string SameNameNote(int unit, int group, const std::vector<std::string>& others)
{
    std::string names;
    for (const auto& o : others) names += (names.empty() ? "" : "、") + o;
    return "电池组 " + names + " 的设备数据备份文件也名为 " + DeviceBackupFileName(unit, group) +
           "，请将它们备份在不同的文件夹中";
}

std::vector<std::uint8_t> BackupFileBytes(std::span<const std::uint16_t> registers)
{
    std::vector<std::uint8_t> out;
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

namespace {

fs::path TempBeside(const fs::path& target)
{
    return target.parent_path() / ("." + target.filename().string() + ".part" + std::to_string(::getpid()));
}

}  // namespace

std::optional<std::string> WriteFileWhole(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    const fs::path temp = TempBeside(target);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot create " + temp.string();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return "cannot write " + temp.string();
        }
    }
    return report::replaceWithTemp(temp, target);
}

std::optional<std::string> CopyFileInto(const fs::path& source, const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return "no file " + source.string();
    if (!fs::is_directory(folder, ec)) return "no folder " + folder.string();
    const fs::path target = folder / source.filename();
    const fs::path temp = TempBeside(target);
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(temp, ec);
        return why + " (copying " + source.string() + " to " + temp.string() + ")";
    }
    return report::replaceWithTemp(temp, target);
}

std::optional<std::string> CheckNewFolderName(const std::string& name)
{
    const bool blank = name.find_first_not_of(" \t") == std::string::npos;
    const bool separator = name.find_first_of("/\\:") != std::string::npos || name.find('\0') != std::string::npos;
    if (blank || separator || name == "." || name == "..") return std::string(kFolderNameInvalid);
    return std::nullopt;
}

}  // namespace bm
