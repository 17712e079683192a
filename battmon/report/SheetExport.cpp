/*
 * Saves a sheet as a new workbook under a name not yet taken and hands it to the desktop to open.
 * The folder is made first, then the name is chosen, then the file is written; a failure in the
 * first or last of these shows a message and ends the export. Failing to open the file is not a
 * failed export.
 */
#include "report/SheetExport.h"

#include <ctime>

#include "platform/Dialogs.h"
#include "platform/ProgramRoot.h"
#include "report/XlsxFile.h"

namespace bm::report {

namespace fs = std::filesystem;

namespace {
const char* const kCaption = "提示";

std::string stamp(std::chrono::system_clock::time_point now)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The reentrant form fills the caller's tm instead of a buffer shared between threads.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

// A sheet name may hold characters a file name may not.
std::string fileSafe(std::string s)
{
    for (char& c : s)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            c = '_';
    // An empty sheet name still needs a file name, so "export" stands in.
    return s.empty() ? std::string("export") : s;
}
}  // namespace

fs::path defaultExportFolder() { return programRoot() / "Export"; }

fs::path exportFileName(const fs::path& folder, const std::string& sheetName,
                        std::chrono::system_clock::time_point now)
{
    const std::string base = fileSafe(sheetName) + "_" + stamp(now);
    fs::path p = folder / (base + ".xlsx");
    std::error_code ec;
    // The stamp has whole seconds, so a second export of the same sheet within one second gets
    // "_2". If the check itself fails, exists returns false and the loop ends with the current
    // name.
    for (int n = 2; fs::exists(p, ec); ++n) p = folder / (base + "_" + std::to_string(n) + ".xlsx");
    return p;
}

std::optional<fs::path> exportSheet(const Sheet& sheet, const fs::path& folder, const OpenFile& open,
                                    std::chrono::system_clock::time_point now)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        showError(kCaption, "导出失败：无法建立文件夹 " + folder.string() + "（" + ec.message() + "）");
        return std::nullopt;
    }
    const fs::path file = exportFileName(folder, sheet.name(), now);
    if (auto err = writeXlsx(sheet, file)) {
        showError(kCaption, "导出失败：" + *err);
        return std::nullopt;
    }
    // The workbook is already on disk here, so the user is told where it is and the path is still
    // returned.
    if (!open || !open(file))
        showInfo(kCaption, "已导出到 " + file.string() + "，但无法用默认程序打开它。");
    return file;
}

}  // namespace bm::report
