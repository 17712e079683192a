#pragma once
// Answers the variables of a report: fixed ones (the selected row, the group's names) and row
// ones (from the data-set row being printed). Names compare without regard to ASCII case;
// unknown names stay unanswered and print as nothing.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "report/ReportData.h"

namespace bm::report {

class ReportVariables {
public:
    // Row variables computed from the row index (0-based), e.g. a number shown as index + 1.
    using RowValue = std::function<std::string(int row)>;

    void setFixed(const std::string& name, std::string value);
    // A row variable answered from column `column` of `table` (kept by reference: the table
    // must outlive the preparing of the report). A row without that column answers "".
    void setColumn(const std::string& name, const ReportTable& table, std::size_t column);
    void setRow(const std::string& name, RowValue value);

    // row < 0 outside the data band.
    std::optional<std::string> value(const std::string& name, int row) const;
    // The text with every "[Name]" replaced by its value; "[Page]" and "[TotalPages#]" by the
    // page numbers when given (> 0).
    std::string expand(const std::string& text, int row, int page = 0, int totalPages = 0) const;

private:
    std::map<std::string, std::string> fixed_;  // keys lower-cased
    std::map<std::string, RowValue> rows_;
};

std::string asciiLower(std::string s);

}  // namespace bm::report
