#pragma once
// Export of a sheet for the user: a new workbook in the export folder, opened with the desktop's
// default program. Failures reach the user as a message box through Dialogs; nothing is left
// half-written.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "report/Sheet.h"

namespace bm::report {

// Opens a file with the desktop's default program; false when that failed. The Qt layer gives
// the real one (QDesktopServices); tests give a recorder.
using OpenFile = std::function<bool(const std::filesystem::path&)>;

// "Export" in the program root, where exported workbooks are kept.
std::filesystem::path defaultExportFolder();

// "<sheet name>_<yyyyMMdd_hhmmss>.xlsx" in folder; "_2", "_3", ... before ".xlsx" while taken.
std::filesystem::path exportFileName(const std::filesystem::path& folder, const std::string& sheetName,
                                     std::chrono::system_clock::time_point now);

// Writes the sheet into a new file in folder (made when missing) and opens it. Returns the file
// written, or nullopt after telling the user why there is none.
std::optional<std::filesystem::path> exportSheet(const Sheet& sheet, const std::filesystem::path& folder,
                                                 const OpenFile& open,
                                                 std::chrono::system_clock::time_point now =
                                                     std::chrono::system_clock::now());

}  // namespace bm::report
