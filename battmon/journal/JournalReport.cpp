/*
 * Turns journal rows and their counts into a printable report and a worksheet. One static column
 * table gives both outputs their titles, order and widths, and journalCells() supplies the texts
 * in that same order. The report fills a template whose fields are bound by name to the table's
 * columns, while the sheet is written cell by cell.
 */
#include "journal/JournalReport.h"

#include "report/ReportRenderer.h"

namespace bm::journal {

using namespace report;

namespace {

struct Col {
    const char* title;
    double mm;
};
const std::vector<Col>& cols()
{
    // The widths add up to 277, the template's column width, so widening one column means
    // narrowing another.
    static const std::vector<Col> cols{{"序号", 12}, {"时间", 34}, {"站点", 24}, {"电池组", 20}, {"类型", 22},
                                       {"状态", 16}, {"确认人", 18}, {"确认时间", 34}, {"备注", 97}};
    return cols;
}

// An invalid time becomes empty text, which leaves the acknowledgement time of an unacknowledged
// row blank.
std::string shown(const QDateTime& t)
{
    return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss").toStdString() : std::string();
}

}  // namespace

const std::vector<std::string>& journalColumns()
{
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> t;
        for (const auto& c : cols()) t.push_back(c.title);
        return t;
    }();
    return titles;
}

std::vector<std::string> journalCells(const JournalRow& r)
{
    // One text per entry of cols(), in its order: journalSheet() indexes this list up to
    // cols().size(), so a shorter list would be read past its end.
    return {std::to_string(r.id), shown(r.time), r.group.station, r.group.group, r.kind, stateText(r.state),
            r.ackedBy, shown(r.ackedAt), r.note};
}

ReportDocument prepareJournalReport(const std::vector<JournalRow>& rows, const std::vector<JournalCount>& counts,
                                    const std::string& range)
{
    ReportTemplate t;
    t.pageWidth = 297;  // landscape: nine columns
    t.pageHeight = 210;
    t.columnWidth = 277;
    TextStyle title;
    title.fontPx = 20;
    title.bold = true;
    title.align = Align::Center;
    t.reportTitle.height = 22;
    t.reportTitle.memos.push_back({"Title", 0, 0, 277, 10, "告警日志", title});
    std::string summary = "范围: " + range + "   共 " + std::to_string(rows.size()) + " 条";
    // Only the first six counts are printed, in the order given; the worksheet lists them all.
    // Without counts the label is left out too.
    for (std::size_t i = 0; i < counts.size() && i < 6; ++i)
        summary += (i == 0 ? "   次数: " : ", ") + counts[i].station + " " + counts[i].kind + " " +
                   std::to_string(counts[i].count);
    t.reportTitle.memos.push_back({"Range", 0, 12, 277, 8, summary, TextStyle{}});
    TextStyle head;
    head.bold = true;
    head.frame = true;
    head.align = Align::Center;
    TextStyle cell;
    cell.frame = true;
    t.columnHeader.height = 7;
    t.data.height = 6;
    double x = 0;
    for (std::size_t c = 0; c < cols().size(); ++c) {
        t.columnHeader.memos.push_back({"H" + std::to_string(c), x, 0, cols()[c].mm, 7, cols()[c].title, head});
        // The bracketed name must match the one given to setColumn() below, as "[C0]" does "C0"; x
        // is the running left edge: 0, 12, 46 and so on.
        t.data.memos.push_back({"D" + std::to_string(c), x, 0, cols()[c].mm, 6, "[C" + std::to_string(c) + "]", cell});
        x += cols()[c].mm;
    }
    TextStyle foot;
    foot.align = Align::Right;
    t.pageFooter.height = 8;
    t.pageFooter.memos.push_back({"Page", 0, 1, 277, 6, "第 [Page] 页 / 共 [TotalPages#] 页", foot});

    ReportTable table;
    for (const auto& r : rows) table.push_back(journalCells(r));
    ReportVariables vars;
    for (std::size_t c = 0; c < cols().size(); ++c) vars.setColumn("C" + std::to_string(c), table, c);
    return renderReport(t, vars, static_cast<int>(table.size()));
}

Sheet journalSheet(const std::vector<JournalRow>& rows, const std::vector<JournalCount>& counts,
                   const std::string& range)
{
    Sheet s("告警日志");
    s.setCaption("告警日志");
    const int n = static_cast<int>(cols().size());
    s.mergeTitle({1, 1, 1, n}, "告警日志 " + range, true);
    // Sheet columns count from 1, cols() from 0.
    for (int c = 0; c < n; ++c) {
        s.set(2, c + 1, cols()[static_cast<std::size_t>(c)].title, CellKind::Text);
        s.setColumnWidth(c + 1, cols()[static_cast<std::size_t>(c)].mm / 2);
    }
    int row = 3;
    for (const auto& r : rows) {
        const auto cells = journalCells(r);
        for (int c = 0; c < n; ++c)
            s.set(row, c + 1, cells[static_cast<std::size_t>(c)], c == 0 ? CellKind::Auto : CellKind::Text);
        ++row;
    }
    // Leaves one blank row before the counts: two journal rows fill 3 and 4, so the counts'
    // heading lands in 6.
    ++row;
    s.set(row, 1, "站点", CellKind::Text);
    s.set(row, 2, "类型", CellKind::Text);
    s.set(row, 3, "次数", CellKind::Text);
    for (const auto& c : counts) {
        ++row;
        s.set(row, 1, c.station, CellKind::Text);
        s.set(row, 2, c.kind, CellKind::Text);
        s.set(row, 3, std::to_string(c.count));
    }
    return s;
}

}  // namespace bm::journal
