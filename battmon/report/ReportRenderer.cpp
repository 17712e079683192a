/*
 * Turns a template, its variables and a row count into positioned texts and lines, page by page.
 * Rows are first split over the pages, then each page is laid out from its slice, moving a y
 * position down through the bands. The split comes first because every page may print the total
 * page count. The split and the layout must agree on the same band heights, or rows would run into
 * the footer.
 */
#include "report/ReportRenderer.h"

#include <algorithm>
#include <cmath>

namespace bm::report {

namespace {

struct PageRows {
    int first = 0;
    int count = 0;
};

struct Placer {
    const ReportVariables& vars;
    int page;
    int totalPages;

    // Memo and rule positions are relative to the band, so x and y shift them onto the page. A row
    // of -1 means the band stands outside the data rows, so row variables print as nothing there.
    void place(DocPage& out, const Band& band, double x, double y, int row) const
    {
        for (const Memo& m : band.memos) {
            if (!m.visible) continue;
            out.texts.push_back({x + m.x, y + m.y, m.w, m.h, vars.expand(m.text, row, page, totalPages),
                                 m.style, m.name});
        }
        for (const Rule& r : band.rules) out.lines.push_back({x + r.x1, y + r.y1, x + r.x2, y + r.y2});
    }
};

double dataTop(const ReportTemplate& t, bool firstPage)
{
    return t.marginTop + t.pageHeader.height + (firstPage ? t.reportTitle.height : 0) +
           t.columnHeader.height;
}

double dataBottom(const ReportTemplate& t)
{
    return t.pageHeight - t.marginBottom - t.pageFooter.height;
}

// How many rows each page takes; at least one page, and at least one row per column so a
// band taller than the page cannot stall the layout.
std::vector<PageRows> paginate(const ReportTemplate& t, int rowCount)
{
    std::vector<PageRows> pages;
    int next = 0;
    const int columns = std::max(1, t.columns);
    do {
        const double room = dataBottom(t) - dataTop(t, pages.empty());
        int perColumn = rowCount;
        // The small addition absorbs division error: 0.3 / 0.1 gives just under 3 in doubles, and
        // floor alone would lose a row.
        if (t.data.height > 0) perColumn = std::max(1, static_cast<int>(std::floor(room / t.data.height + 1e-9)));
        // With 10 rows per column and 2 columns, 45 rows split into pages of 20, 20 and 5; the
        // title can leave the first page with fewer.
        const int count = std::min(rowCount - next, perColumn * columns);
        pages.push_back({next, count});
        next += count;
    } while (next < rowCount);
    return pages;
}

DocPage layoutPage(const ReportTemplate& t, const Placer& placer, const PageRows& rows, bool first)
{
    DocPage page;
    double y = t.marginTop;
    placer.place(page, t.pageHeader, t.marginLeft, y, -1);
    y += t.pageHeader.height;
    if (first) {
        placer.place(page, t.reportTitle, t.marginLeft, y, -1);
        y += t.reportTitle.height;
    }
    const int columns = std::max(1, t.columns);
    // Rounded up so that the rows always fit: 10 rows in 3 columns give 4 per column, filled as 4,
    // 4 and 2.
    const int perColumn = std::max(1, (rows.count + columns - 1) / columns);
    // Rounding up can leave columns empty: 4 rows in 3 columns take 2 each, so only 2 columns get
    // a header. A page without rows still shows one header.
    const int used = rows.count == 0 ? 1 : (rows.count + perColumn - 1) / perColumn;
    for (int c = 0; c < used; ++c)
        placer.place(page, t.columnHeader, t.marginLeft + c * t.columnWidth, y, -1);
    y += t.columnHeader.height;
    for (int j = 0; j < rows.count; ++j) {
        const double x = t.marginLeft + (j / perColumn) * t.columnWidth;
        placer.place(page, t.data, x, y + (j % perColumn) * t.data.height, rows.first + j);
    }
    placer.place(page, t.pageFooter, t.marginLeft, dataBottom(t), -1);
    return page;
}

}  // namespace

ReportDocument renderReport(const ReportTemplate& tpl, const ReportVariables& vars, int rowCount)
{
    ReportDocument doc;
    doc.pageWidth = tpl.pageWidth;
    doc.pageHeight = tpl.pageHeight;
    doc.fontFamily = tpl.fontFamily;
    const auto pages = paginate(tpl, std::max(0, rowCount));
    const int total = static_cast<int>(pages.size());
    for (int p = 0; p < total; ++p) {
        const Placer placer{vars, p + 1, total};
        doc.pages.push_back(layoutPage(tpl, placer, pages[static_cast<std::size_t>(p)], p == 0));
    }
    return doc;
}

}  // namespace bm::report
