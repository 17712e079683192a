/*
 * Keeps the cells, title, fonts and widths of a worksheet in memory and answers what a given cell
 * shows. Setters only record; overlaps are settled when a cell is asked for, with the title
 * covering cells and later font ranges covering earlier ones. Whether a text counts as a number is
 * decided here too, so the file writer need not judge it.
 */
#include "report/Sheet.h"

#include <charconv>

namespace bm::report {

namespace {
// Columns reach this far when a whole column gets a font.
constexpr int kLastRow = 1048576;

// "-12", "3.5", "0.125": what a spreadsheet turns into a number. More than 15 digits would lose
// precision, so such texts stay text.
bool plainDecimal(const std::string& s)
{
    // A lone "-" does not count as a sign and is refused by the loop as a non-digit.
    std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    int digits = 0;
    bool point = false;
    bool digitBeforePoint = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            ++digits;
            if (!point) digitBeforePoint = true;
        } else if (s[i] == '.' && !point && digitBeforePoint) {
            point = true;
        } else {
            return false;
        }
    }
    // Leading zeros count as digits too. "5." fails on its last character and ".5" already failed
    // in the loop; an empty text stops at digits > 0, before back() is called on it.
    return digits > 0 && digits <= 15 && s.back() != '.';
}
}  // namespace

void Sheet::set(int row, int col, std::string text, CellKind kind)
{
    cells_[{row, col}] = SheetCell{std::move(text), kind};
}

void Sheet::mergeTitle(SheetRange range, std::string text, bool bold)
{
    // A sheet has one title; a second call replaces the first.
    title_ = MergedTitle{range, std::move(text), bold};
}

void Sheet::setFontSize(SheetRange range, double points) { fontSizes_.emplace_back(range, points); }

void Sheet::setFontSizeOfColumns(int firstCol, int lastCol, double points)
{
    setFontSize({1, firstCol, kLastRow, lastCol}, points);
}

void Sheet::setColumnWidth(int col, double width) { widths_[col] = width; }

std::string Sheet::text(int row, int col) const
{
    if (title_ && title_->range.firstRow == row && title_->range.firstCol == col) return title_->text;
    // Cells under the title stay in cells_ but read as empty, since only the top-left cell carries
    // the title's text.
    if (title_ && title_->range.contains(row, col)) return {};
    auto it = cells_.find({row, col});
    return it == cells_.end() ? std::string() : it->second.text;
}

std::optional<CellKind> Sheet::kind(int row, int col) const
{
    auto it = cells_.find({row, col});
    if (it == cells_.end()) return std::nullopt;
    return it->second.kind;
}

std::optional<double> Sheet::fontSize(int row, int col) const
{
    std::optional<double> size;
    // No early exit: the last range that contains the cell must win.
    for (const auto& [range, points] : fontSizes_)
        if (range.contains(row, col)) size = points;
    return size;
}

std::optional<double> Sheet::numberOf(const SheetCell& cell)
{
    if (cell.kind == CellKind::Text || !plainDecimal(cell.text)) return std::nullopt;
    // from_chars, not strtod: the C locale's decimal point must not matter.
    double v = 0;
    // The result needs no check, because plainDecimal has let through only an optional minus,
    // digits and one inner point.
    std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), v);
    return v;
}

}  // namespace bm::report
