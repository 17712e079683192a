/*
 * Stores report variables under lower-cased names and fills them into bracketed texts. Expansion
 * walks the text once from left to right, copying plain stretches and asking the lookup for each
 * bracketed name. Inserted values are not scanned again, so brackets inside a value print as they
 * are.
 */
#include "report/ReportVariables.h"

#include <cctype>

namespace bm::report {

std::string asciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void ReportVariables::setFixed(const std::string& name, std::string value)
{
    fixed_[asciiLower(name)] = std::move(value);
}

void ReportVariables::setColumn(const std::string& name, const ReportTable& table, std::size_t column)
{
    // Only the reference and the column number are captured, so cells are read at lookup time and
    // later changes to the table show up.
    setRow(name, [&table, column](int row) -> std::string {
        if (row < 0 || static_cast<std::size_t>(row) >= table.size()) return {};
        const auto& r = table[static_cast<std::size_t>(row)];
        return column < r.size() ? r[column] : std::string();
    });
}

void ReportVariables::setRow(const std::string& name, RowValue value)
{
    rows_[asciiLower(name)] = std::move(value);
}

std::optional<std::string> ReportVariables::value(const std::string& name, int row) const
{
    const std::string key = asciiLower(name);
    // A fixed value hides a row variable of the same name, inside the data band too.
    if (auto f = fixed_.find(key); f != fixed_.end()) return f->second;
    if (auto r = rows_.find(key); r != rows_.end() && row >= 0) return r->second(row);
    return std::nullopt;
}

std::string ReportVariables::expand(const std::string& text, int row, int page, int totalPages) const
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('[', pos);
        const std::size_t close = open == std::string::npos ? open : text.find(']', open);
        // A bracket that is never closed is plain text: the rest is copied as it stands, "["
        // included.
        if (close == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        // Page names match in exact case, unlike variables; without a page number, "Page" is
        // looked up like any other name.
        if (name == "Page" && page > 0)
            out += std::to_string(page);
        else if (name == "TotalPages#" && totalPages > 0)
            out += std::to_string(totalPages);
        else if (auto v = value(name, row))
            out += *v;
        pos = close + 1;
    }
    return out;
}

}  // namespace bm::report
