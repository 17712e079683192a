#pragma once
// Writes a Sheet as a new .xlsx workbook of one worksheet. The workbook is written beside the
// target under a temporary name and renamed onto it only once complete, so a failed export
// never leaves a half-written file under the target's name.
#include <filesystem>
#include <optional>
#include <string>

#include "report/Sheet.h"

namespace bm::report {

// nullopt when written; otherwise what went wrong, for the user.
// Puts a finished temporary file in the target's place; on failure the temporary file is removed,
// the target is left as it was, and the error (with the target) is returned.
std::optional<std::string> replaceWithTemp(const std::filesystem::path& temp, const std::filesystem::path& target);

std::optional<std::string> writeXlsx(const Sheet& sheet, const std::filesystem::path& target);

}  // namespace bm::report
