#pragma once
// The text copies a window keeps of what its grids show; printing and export work only from
// these, never from the raw records.
#include <string>
#include <vector>

namespace bm::report {

// Texts of columns 1 and up of the upper grid's selected row.
using ReportRow = std::vector<std::string>;
// Texts of the data rows of the detail grid, rows x columns.
using ReportTable = std::vector<std::vector<std::string>>;

}  // namespace bm::report
