/*
 * Translates a sheet into libxlsxwriter calls: document properties, then columns, then cells and
 * the merged title. All of it goes to a temporary file, since the library does its writing when
 * the workbook is closed, and only a close without error leads to the rename. The first error
 * stops the later steps, but the close still runs because it frees the workbook. Sheet positions
 * count from 1 and the library's from 0, hence the subtractions on the way.
 */
#include "report/XlsxFile.h"

#include <xlsxwriter.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

namespace bm::report {

namespace fs = std::filesystem;

namespace {

// A font range from row 1 down to this row is treated as a column format; shorter ranges reach
// only the cells that are written.
constexpr int kWholeColumn = 1048576;

// The look of a cell as a map key: the defaulted comparison gives the ordering that std::map
// needs.
struct FormatKey {
    bool bold = false;
    bool center = false;
    double size = 0;  // 0 = the workbook's default
    auto operator<=>(const FormatKey&) const = default;
};

// Hands out one library format per distinct look, so that cells of the same look share it. The
// workbook owns the formats, so the pointers must not be used after it is closed.
class Formats {
public:
    explicit Formats(lxw_workbook* wb) : wb_(wb) {}
    lxw_format* get(const FormatKey& key)
    {
        // A null format means the workbook's default look, so plain cells need no format of their
        // own.
        if (!key.bold && !key.center && key.size <= 0) return nullptr;
        auto& f = cache_[key];
        if (!f) {
            f = workbook_add_format(wb_);
            if (key.bold) format_set_bold(f);
            if (key.center) format_set_align(f, LXW_ALIGN_CENTER);
            if (key.size > 0) format_set_font_size(f, key.size);
        }
        return f;
    }

private:
    lxw_workbook* wb_;
    std::map<FormatKey, lxw_format*> cache_;
};

FormatKey keyAt(const Sheet& sheet, int row, int col)
{
    return FormatKey{false, false, sheet.fontSize(row, col).value_or(0)};
}

lxw_error writeColumns(lxw_worksheet* ws, const Sheet& sheet, Formats& formats)
{
    std::set<int> cols;
    for (const auto& [col, w] : sheet.columnWidths()) cols.insert(col);
    for (const auto& [range, pts] : sheet.fontSizes())
        if (range.firstRow == 1 && range.lastRow >= kWholeColumn)
            for (int c = range.firstCol; c <= range.lastCol; ++c) cols.insert(c);
    // Width and format go to the library in one call, so a column with only a font gets the
    // default width and one with only a width gets no format.
    for (int c : cols) {
        auto w = sheet.columnWidths().find(c);
        const double width = w == sheet.columnWidths().end() ? LXW_DEF_COL_WIDTH : w->second;
        FormatKey key;
        // Later ranges overwrite earlier ones, matching the rule that Sheet::fontSize follows for
        // single cells.
        for (const auto& [range, pts] : sheet.fontSizes())
            if (range.firstRow == 1 && range.lastRow >= kWholeColumn && c >= range.firstCol && c <= range.lastCol)
                key.size = pts;
        const auto col = static_cast<lxw_col_t>(c - 1);
        if (lxw_error e = worksheet_set_column(ws, col, col, width, formats.get(key))) return e;
    }
    return LXW_NO_ERROR;
}

lxw_error writeCells(lxw_worksheet* ws, const Sheet& sheet, Formats& formats)
{
    for (const auto& [at, cell] : sheet.cells()) {
        const auto [row, col] = at;
        // The merge below writes this area itself, so cells stored under the title are left out.
        if (sheet.title() && sheet.title()->range.contains(row, col)) continue;
        lxw_format* f = formats.get(keyAt(sheet, row, col));
        const auto r = static_cast<lxw_row_t>(row - 1);
        const auto c = static_cast<lxw_col_t>(col - 1);
        lxw_error e = LXW_NO_ERROR;
        // An empty text is neither a number nor written as a string, so such a cell leaves nothing
        // in the file.
        if (auto n = Sheet::numberOf(cell))
            e = worksheet_write_number(ws, r, c, *n, f);
        else if (!cell.text.empty())
            e = worksheet_write_string(ws, r, c, cell.text.c_str(), f);
        if (e) return e;
    }
    if (const auto& t = sheet.title()) {
        // The title takes its font size from the top-left cell of its range, then adds its own
        // weight and centring.
        FormatKey key = keyAt(sheet, t->range.firstRow, t->range.firstCol);
        key.bold = t->bold;
        key.center = true;
        return worksheet_merge_range(ws, static_cast<lxw_row_t>(t->range.firstRow - 1),
                                     static_cast<lxw_col_t>(t->range.firstCol - 1),
                                     static_cast<lxw_row_t>(t->range.lastRow - 1),
                                     static_cast<lxw_col_t>(t->range.lastCol - 1), t->text.c_str(),
                                     formats.get(key));
    }
    return LXW_NO_ERROR;
}

fs::path temporaryBeside(const fs::path& target)
{
    std::random_device rd;
    // For "a.xlsx" this gives a name like ".a.tmp123.xlsx". Staying in the target's folder keeps
    // both on one file system, which a rename needs; the random part makes a clash between two
    // exports unlikely.
    return target.parent_path() /
           ("." + target.stem().string() + ".tmp" + std::to_string(rd() % 1000000) + ".xlsx");
}

std::string describe(lxw_error e) { return lxw_strerror(e); }

}  // namespace

std::optional<std::string> writeXlsx(const Sheet& sheet, const fs::path& target)
{
    const fs::path temp = temporaryBeside(target);
    lxw_workbook* wb = workbook_new(temp.c_str());
    if (!wb) return "cannot start a workbook at " + temp.string();
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name().empty() ? nullptr : sheet.name().c_str());
    // Without a worksheet the steps below are skipped, but the workbook must still be closed to
    // free it.
    lxw_error err = ws ? LXW_NO_ERROR : LXW_ERROR_PARAMETER_VALIDATION;
    Formats formats(wb);
    // The caption the spreadsheet program shows for the workbook.
    lxw_doc_properties props{};
    if (ws && !sheet.caption().empty()) {
        std::string caption = sheet.caption();
        props.title = caption.data();
        err = workbook_set_properties(wb, &props);
    }
    if (ws && !err) err = writeColumns(ws, sheet, formats);
    if (ws && !err) err = writeCells(ws, sheet, formats);
    const lxw_error closed = workbook_close(wb);  // also frees the workbook
    // An earlier error says more about the cause than the close that follows it, so it is kept.
    if (!err) err = closed;
    std::error_code ec;
    if (err) {
        fs::remove(temp, ec);
        if (!ws) return "invalid sheet name \"" + sheet.name() + "\"";
        return describe(err) + " (" + target.parent_path().string() + ")";
    }
    return replaceWithTemp(temp, target);
}

std::optional<std::string> replaceWithTemp(const fs::path& temp, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        // The message is taken before the removal, which reuses ec and would overwrite the reason.
        const std::string why = ec.message();
        fs::remove(temp, ec);
        return why + " (" + target.string() + ")";
    }
    return std::nullopt;
}

}  // namespace bm::report
