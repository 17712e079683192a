/*
 * Lays the group list and, when a group is chosen, its cells out twice: as printable pages and as
 * a worksheet. Both ways take the same row texts and headings from the health view, so print and
 * export agree in content. For print, tableReport builds a template with one placeholder per
 * column and renders each table by itself; the pages are then joined and renumbered. For the
 * worksheet, putTable writes the tables one below the other and returns the row where the next
 * part can go on.
 */
#include "health/HealthPrint.h"

#include <algorithm>

#include "health/HealthView.h"
#include "report/ReportRenderer.h"

namespace bm::health {

using namespace report;

namespace {

constexpr double kWidth = 277;  // A4 landscape less 10 mm either side
// Names the footer text in the template and finds it again on the finished pages, where the
// numbers are rewritten.
constexpr const char* kFooterMemo = "Page";

// Column widths in mm, as the tables' columns.
const std::vector<double>& groupWidths()
{
    // One width per group heading, adding up to the 277 mm of kWidth; a new column must take its
    // width from the others.
    static const std::vector<double> w{28, 24, 12, 16, 16, 18, 22, 14, 127};
    return w;
}
const std::vector<double>& cellWidths()
{
    // Also adds up to 277 mm. The lists are read by heading index without a check, so they must be
    // at least as long as the headings.
    static const std::vector<double> w{12, 12, 20, 22, 20, 22, 16, 18, 22, 113};
    return w;
}

std::string analysedText(const QDateTime& t)
{
    return t.isValid() ? "分析于 " + t.toString("yyyy-MM-dd HH:mm:ss").toStdString() : std::string();
}

std::string groupsSummary(const HealthPrintInput& in)
{
    return in.filter + "   " + groupCountText(in.groups) + "   " + analysedText(in.analysedAt);
}

std::string cellsTitle(const GroupHealth& g) { return "电池健康 " + groupTitle(g) + " 单体"; }

std::string cellsSummary(const GroupHealth& g)
{
    // These reasons are the group's own findings; those of single cells stand in their table rows.
    std::string s = std::string("状态: ") + healthStateText(g.state);
    for (const auto& r : g.reasons) s += "   " + r;
    if (g.capacityDate.isValid()) s += "   容量测试于 " + g.capacityDate.toString("yyyy-MM-dd").toStdString();
    return s;
}

// Builds the page template for one table and renders it. The text goes in through variables C0, C1
// and so on, whose names must match the placeholders in the data band.
ReportDocument tableReport(const std::string& title, const std::string& summary, const std::vector<std::string>& heads,
                           const std::vector<double>& widths, const ReportTable& table)
{
    ReportTemplate t;
    t.pageWidth = 297;
    t.pageHeight = 210;
    t.columnWidth = kWidth;
    TextStyle titleStyle;
    titleStyle.fontPx = 20;
    titleStyle.bold = true;
    titleStyle.align = Align::Center;
    t.reportTitle.height = 22;
    t.reportTitle.memos.push_back({"Title", 0, 0, kWidth, 10, title, titleStyle});
    t.reportTitle.memos.push_back({"Summary", 0, 12, kWidth, 8, summary, TextStyle{}});
    TextStyle head;
    head.fontPx = 12;
    head.bold = true;
    head.frame = true;
    head.align = Align::Center;
    TextStyle cell;
    cell.frame = true;
    cell.fontPx = 11;
    // The reasons, the last column, take two lines where one is not enough.
    TextStyle reasons = cell;
    reasons.wrap = true;
    t.columnHeader.height = 7;
    t.data.height = 8;
    double x = 0;
    for (std::size_t c = 0; c < heads.size(); ++c) {
        const std::string n = std::to_string(c);
        t.columnHeader.memos.push_back({"H" + n, x, 0, widths[c], 7, heads[c], head});
        // Heading and data boxes share x and width, which keeps the frames in line down the page.
        t.data.memos.push_back({"D" + n, x, 0, widths[c], 8, "[C" + n + "]", c + 1 == heads.size() ? reasons : cell});
        x += widths[c];
    }
    TextStyle foot;
    foot.align = Align::Right;
    t.pageFooter.height = 8;
    t.pageFooter.memos.push_back({kFooterMemo, 0, 1, kWidth, 6, "第 [Page] 页 / 共 [TotalPages#] 页", foot});

    ReportVariables vars;
    // Binds each table column to the placeholder of the same number; the renderer is told the row
    // count separately.
    for (std::size_t c = 0; c < heads.size(); ++c) vars.setColumn("C" + std::to_string(c), table, c);
    return renderReport(t, vars, static_cast<int>(table.size()));
}

// Sheets take "+2.5" as text: written without the sign, a figure is a number there.
std::string sheetText(const std::string& s) { return s.size() > 1 && s[0] == '+' ? s.substr(1) : s; }

// The table from `row` on; columns before `firstAuto` stay text whatever they read like (a station
// named "101"). Returns its last row.
int putTable(Sheet& s, int row, const std::vector<std::string>& heads, const std::vector<double>& widths,
             const ReportTable& table, std::size_t firstAuto)
{
    for (std::size_t c = 0; c < heads.size(); ++c) {
        const int col = static_cast<int>(c) + 1;
        s.set(row, col, heads[c], CellKind::Text);
        // Both tables share the columns: each as wide as the wider wants.
        const auto had = s.columnWidths().find(col);
        // Half the millimetre figure serves as sheet width. The first column gets 14 from the
        // groups' 28 mm, and the cells' 12 mm, worth 6, does not narrow it later.
        s.setColumnWidth(col, std::max(widths[c] / 2, had != s.columnWidths().end() ? had->second : 0.0));
    }
    // The row is advanced before writing, so the headings stay in place and an empty table returns
    // the heading row itself.
    for (const auto& cells : table) {
        ++row;
        for (std::size_t c = 0; c < cells.size(); ++c)
            s.set(row, static_cast<int>(c) + 1, sheetText(cells[c]), c >= firstAuto ? CellKind::Auto : CellKind::Text);
    }
    return row;
}

}  // namespace

ReportDocument prepareHealthReport(const HealthPrintInput& in)
{
    ReportTable groups;
    for (const auto& g : in.groups) groups.push_back(healthGroupCells(g));
    ReportDocument doc =
        tableReport("电池健康", groupsSummary(in), healthGroupColumnTitles(), groupWidths(), groups);
    if (in.chosen) {
        ReportTable cells;
        for (const auto& c : in.chosen->cells) cells.push_back(healthCellCells(c));
        ReportDocument part =
            tableReport(cellsTitle(*in.chosen), cellsSummary(*in.chosen), healthCellColumnTitles(), cellWidths(), cells);
        // The cells were rendered as a document of their own, which is why they begin on a new
        // page.
        doc.pages.insert(doc.pages.end(), part.pages.begin(), part.pages.end());
    }
    // Each part counted its own pages: counted again through both.
    const auto total = std::to_string(doc.pages.size());
    // With two pages of groups and three of cells, the first cell page changes from 1 of 3 to 3 of
    // 5. Only the footer text is touched.
    for (std::size_t p = 0; p < doc.pages.size(); ++p)
        for (auto& t : doc.pages[p].texts)
            if (t.memo == kFooterMemo) t.text = "第 " + std::to_string(p + 1) + " 页 / 共 " + total + " 页";
    return doc;
}

Sheet healthSheet(const HealthPrintInput& in)
{
    Sheet s("电池健康");
    s.setCaption("电池健康");
    const auto& gh = healthGroupColumnTitles();
    // The title spans the group headings' columns in row 1, so the table starts in row 2.
    s.mergeTitle({1, 1, 1, static_cast<int>(gh.size())}, "电池健康 " + groupsSummary(in), true);
    ReportTable groups;
    for (const auto& g : in.groups) groups.push_back(healthGroupCells(g));
    // Columns before the state column are kept as text; from there on a cell's type is left to the
    // sheet.
    int row = putTable(s, 2, gh, groupWidths(), groups, static_cast<std::size_t>(HealthGroupColumn::State));
    if (in.chosen) {
        // Leaves one blank row: five groups fill rows 3 to 7, the cells' title goes to row 9 and
        // their headings to row 10.
        row += 2;
        s.set(row, 1, cellsTitle(*in.chosen) + "   " + cellsSummary(*in.chosen), CellKind::Text);
        ReportTable cells;
        for (const auto& c : in.chosen->cells) cells.push_back(healthCellCells(c));
        putTable(s, row + 1, healthCellColumnTitles(), cellWidths(), cells, 0);
    }
    return s;
}

}  // namespace bm::health
