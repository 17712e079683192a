/*
 * Turns the texts kept by a record window into a printable document or a worksheet. For printing,
 * recordTemplate builds the page layout of the window, setRecordPrintTexts fills the memos that
 * the layout leaves blank, and recordVariables supplies the values for the bracketed names;
 * prepareRecordReport runs these in that order and renders one data line per table row. The steps
 * are tied together only by memo and variable names, so a name changed in one must be changed in
 * the others. recordSheet takes a separate path and writes cells straight from the same input.
 */
#include "history/RecordReport.h"

#include "records/CapText.h"
#include "records/EventAlarmRecords.h"
#include "records/MonthReport.h"
#include "history/ReportStyles.h"
#include "report/ReportRenderer.h"

namespace bm {

using namespace report;
using namespace report_styles;

namespace {

// An index past the end gives an empty text, so an input without a selected record yields blank
// fields instead of reading out of range.
std::string itemAt(const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); }

// The title band: title memo, site and group, a rule; `below` more millimetres for the window's
// own memos.
Band titleBand(const std::string& site, const std::string& group, double below)
{
    Band b;
    TextStyle title = centred(true);
    title.fontPx = 16;
    title.color = kTeal;
    b.memos.push_back({"Memo1", 0, 0, kWidth, 9, "", title});
    b.memos.push_back({"Memo2", 0, 10, kWidth / 2, kLine, site + "[TS_Name]", Plain()});
    b.memos.push_back({"Memo3", kWidth / 2, 10, kWidth / 2, kLine, group + "[BatteryGroup_Name]", Plain()});
    b.rules.push_back({0, 17, kWidth, 17});
    // The band must reach below all its memos and rules: the capacity report passes 34, which
    // makes 52 and clears its last rule at 51.5.
    b.height = 18 + below;
    return b;
}

struct Column {
    std::string headingMemo, heading, variable;
    double width;
};

// Places the heading and data memos side by side, with x as the running left edge, so a heading
// and its data share position and width. Data memos are numbered on from firstDataMemo: with 30,
// two columns become Memo30 and Memo31. It also sets the heights of both bands, so a caller
// wanting other heights must change them afterwards.
void dataColumns(ReportTemplate& t, const std::vector<Column>& columns, int firstDataMemo)
{
    t.columnHeader.height = 7;
    t.data.height = 5.5;
    double x = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        t.columnHeader.memos.push_back({c.headingMemo, x, 0, c.width, 7, c.heading, cell(true)});
        TextStyle data = cell(false);
        if (i == 0) {
            data.background = kTeal;
            data.color = kWhite;
        }
        t.data.memos.push_back({"Memo" + std::to_string(firstDataMemo + static_cast<int>(i)), x, 0, c.width, 5.5,
                                c.variable, data});
        x += c.width;
    }
}

// The title band carries the selected sample and the head labels over the full page width, while
// the cell list below runs in three columns.
ReportTemplate capTemplate(bool columnWise)
{
    const CapReportLabels l = capReportLabelsOf(columnWise);
    ReportTemplate t;
    t.columns = 3;
    t.columnWidth = kWidth / 3;
    t.reportTitle = titleBand(l.siteLabel, l.groupLabel, 34);
    Band& b = t.reportTitle;
    const std::vector<std::pair<std::string, std::string>> headings{
        {l.time, "[HistoryTime]"}, {l.groupVoltage, "[GroupVol]"}, {l.current, "[Current]"}};
    const double widths[] = {70, 50, 50};
    double x = 0;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        // Memo4 to Memo6 hold the headings and Memo20 to Memo22 the values one line lower. With
        // widths 70, 50 and 50 the left edges are 0, 70 and 120.
        b.memos.push_back({"Memo" + std::to_string(4 + i), x, 18, widths[i], kLine, headings[i].first, centred(true)});
        b.memos.push_back({"Memo" + std::to_string(20 + i), x, 18 + kLine, widths[i], kLine, headings[i].second,
                           centred(false)});
        x += widths[i];
    }
    b.rules.push_back({0, 31, kWidth, 31});
    // The head labels: start, end, capacity down the left; the lowest cells and their voltages beside.
    const double lx[] = {0, 0, 0, 95, 95, 145, 145};
    const double ly[] = {33, 39, 45, 33, 39, 33, 39};
    const double lw[] = {95, 95, 95, 50, 50, 45, 45};
    // These are Memo9 to Memo15, left empty here and filled by setRecordPrintTexts from the labels
    // in the same order. For i = 3 that is Memo12 at 95, 33, the lowest cell, with its voltage
    // right below at 95, 39.
    for (int i = 0; i < 7; ++i)
        b.memos.push_back({"Memo" + std::to_string(9 + i), lx[i], ly[i], lw[i], kLine, "", Plain()});
    b.rules.push_back({0, 51.5, kWidth, 51.5});
    // Each page column is about 63.3 wide; 4 are kept free as a gap and the rest is halved, about
    // 29.7 for each of number and voltage.
    const double w = (t.columnWidth - 4) / 2;
    dataColumns(t, {{"Memo17", "", "[Battery_ID]", w}, {"Memo18", l.voltage, "[VOL]", w}}, 30);
    return t;
}

ReportTemplate monthTemplate()
{
    ReportTemplate t;
    t.columns = 3;
    t.columnWidth = kWidth / 3;
    t.reportTitle = titleBand("站点名称：", "电池组名称：", 14);
    t.reportTitle.memos.push_back({"Memo4", 0, 18, 40, kLine, "年 月", centred(true)});
    t.reportTitle.memos.push_back({"Memo5", 40, 18, 40, kLine, "[Year_Month]", centred(false)});
    t.reportTitle.rules.push_back({0, 25, kWidth, 25});
    const double w = t.columnWidth - 4;
    dataColumns(t, {{"Memo6", "项目", "[element0]", w * 0.6}, {"Memo7", "结果", "[element1]", w * 0.4}}, 10);
    // Must follow dataColumns, which sets this height to 5.5. The memos are raised to 11 as well,
    // so that frame and wrapped text fill the whole line.
    t.data.height = 11;  // the long labels take two lines
    for (auto& m : t.data.memos) {
        m.h = 11;
        m.style.wrap = true;
    }
    return t;
}

ReportTemplate eventTemplate()
{
    ReportTemplate t;
    t.columns = 2;
    t.columnWidth = 95;
    t.reportTitle = titleBand("站点名称：", "电池组名称：", 0);
    // The three widths add up to 91 of the 95 in a page column, which leaves a gap of 4 between
    // the two columns. The heading of memo5 is set at printing.
    dataColumns(t, {{"Memo4", "时间", "[element0]", 36}, {"memo5", "", "[element1]", 37}, {"Memo6", "事件类型", "[element2]", 18}},
                10);
    return t;
}

ReportTemplate alarmTemplate()
{
    ReportTemplate t;
    t.columns = 1;
    t.columnWidth = kWidth;
    t.reportTitle = titleBand("站点名称：", "电池组名称：", 0);
    // The six widths add up to 190, exactly kWidth, so widening one column means narrowing
    // another. The last heading is memo2, while Memo2 in the title band is the site name; the two
    // names differ only in case.
    dataColumns(t,
                {{"Memo4", "时间", "[element0]", 36},
                 {"Memo5", "报警类型1", "[element1]", 22},
                 {"Memo6", "报警类型2", "[element2]", 28},
                 {"Memo7", "电池编号", "[element3]", 22},
                 {"Memo8", "报警内容", "[element4]", 44},
                 {"memo2", "", "[element5]", 38}},
                10);
    return t;
}

}  // namespace

std::string recordTitle(RecordWindow w)
{
    switch (w) {
    case RecordWindow::Cap: return kCapTitle;
    case RecordWindow::Month: return kMonthTitle;
    case RecordWindow::Event: return kEventTitle;
    case RecordWindow::Alarm: return kAlarmTitle;
    }
    return {};
}

ReportTemplate recordTemplate(RecordWindow w, bool columnWise)
{
    ReportTemplate t;
    switch (w) {
    case RecordWindow::Cap: t = capTemplate(columnWise); break;
    case RecordWindow::Month: t = monthTemplate(); break;
    case RecordWindow::Event: t = eventTemplate(); break;
    case RecordWindow::Alarm: t = alarmTemplate(); break;
    }
    t.pageFooter = Band{6, {{"Memo99", 0, 1, kWidth, 5, "[Page]/[TotalPages#]", centred(false)}}, {}};
    return t;
}

// Fills the memos whose texts the templates leave empty, and so has to run before rendering.
// Capacity takes its title from the label set that columnWise selects, the same flag
// recordTemplate was given; the seven labels go to Memo9 up to Memo15.
void setRecordPrintTexts(ReportTemplate& tpl, const RecordReportInput& in)
{
    switch (in.window) {
    case RecordWindow::Cap:
        tpl.setMemoText("Memo1", capReportLabelsOf(in.columnWise).title);
        for (int i = 0; i < 7; ++i) tpl.setMemoText("Memo" + std::to_string(9 + i), in.labels[static_cast<std::size_t>(i)]);
        tpl.setMemoText("Memo17", "电池号");
        break;
    case RecordWindow::Month: tpl.setMemoText("Memo1", kMonthTitle); break;
    case RecordWindow::Event:
        tpl.setMemoText("Memo1", kEventTitle);
        tpl.setMemoText("memo5", "对象号");
        break;
    case RecordWindow::Alarm:
        tpl.setMemoText("Memo1", kAlarmTitle);
        tpl.setMemoText("memo2", "报警值");
        break;
    }
}

ReportVariables recordVariables(const RecordReportInput& in)
{
    ReportVariables v;
    v.setFixed("TS_Name", in.tsName);
    v.setFixed("BatteryGroup_Name", in.groupName);
    switch (in.window) {
    case RecordWindow::Cap:
        v.setFixed("HistoryTime", itemAt(in.row, 0));
        v.setFixed("GroupVol", itemAt(in.row, 1));
        v.setFixed("Current", itemAt(in.row, 2));
        v.setColumn("Battery_ID", in.table, 0);
        v.setColumn("VOL", in.table, 1);
        break;
    case RecordWindow::Month:
        v.setFixed("Year_Month", itemAt(in.row, 0));
        // Month needs its year-month text and the element columns as well, so it goes on into the
        // default branch.
        [[fallthrough]];
    default:
        // Six columns cover the widest table, that of the alarms. The month template uses only
        // element0 and element1, the event template the first three.
        for (std::size_t c = 0; c < 6; ++c) v.setColumn("element" + std::to_string(c), in.table, c);
        break;
    }
    return v;
}

ReportDocument prepareRecordReport(const RecordReportInput& in)
{
    ReportTemplate tpl = recordTemplate(in.window, in.columnWise);
    setRecordPrintTexts(tpl, in);
    // The variables keep a reference to in.table, which holds here because they are used up within
    // this call while the caller's input is still alive.
    return renderReport(tpl, recordVariables(in), static_cast<int>(in.table.size()));
}

// Positions are row first, then column, both counted from 1. Row 1 is the merged title and row 2
// names site and group; the rows below depend on the window.
Sheet recordSheet(const RecordReportInput& in)
{
    const std::string title = recordTitle(in.window);
    Sheet s(title);
    s.set(2, 1, "站点名称:" + in.tsName);
    s.set(2, 4, "电池组名称:" + in.groupName);
    switch (in.window) {
    case RecordWindow::Cap: {
        s.set(3, 1, "时间");
        s.set(3, 3, "组压(V)");
        s.set(3, 5, "电流(A)");
        s.set(4, 1, itemAt(in.row, 0), CellKind::Text);
        s.set(4, 3, itemAt(in.row, 1));
        s.set(4, 5, itemAt(in.row, 2));
        // Row and column of each head label, in the order of in.labels: start, end and capacity go
        // down column 1, then each lowest cell stands above its voltage in columns 4 and 6.
        const int at[7][2] = {{5, 1}, {6, 1}, {7, 1}, {5, 4}, {6, 4}, {5, 6}, {6, 6}};
        for (int i = 0; i < 7; ++i) s.set(at[i][0], at[i][1], in.labels[static_cast<std::size_t>(i)]);
        const int n = static_cast<int>(in.table.size());
        // Rows per block when the cells are split over three blocks, rounded up: 10 cells give 4,
        // so the blocks hold 4, 4 and 2. With no cells it is 0, but then the loop that divides by
        // it does not run.
        const int a = (n + 2) / 3;
        // The first block gets its headings even when the list is empty, the others only if cells
        // fall into them. With 4 cells a is 2, and the third block would start at cell 4, which
        // does not exist, so it stays without headings.
        for (int g = 0; g < 3 && (g == 0 || n > g * a); ++g) {
            s.set(8, g * 3 + 1, "电池号");
            s.set(8, g * 3 + 2, "电压(V)");
        }
        for (int i = 0; i < n; ++i) {
            const auto& line = in.table[static_cast<std::size_t>(i)];
            // Cells run down a block before moving right, each block taking three columns with the
            // third left free. With 10 cells, i = 9 lands in row 9 + 1 = 10 and column 2 * 3 + 1 =
            // 7.
            s.set(9 + i % a, (i / a) * 3 + 1, itemAt(line, 0));
            s.set(9 + i % a, (i / a) * 3 + 2, itemAt(line, 1));
        }
        s.mergeTitle({1, 1, 1, 9}, title);
        break;
    }
    case RecordWindow::Month:
        s.set(4, 1, "年 月");
        s.set(5, 1, itemAt(in.row, 0), CellKind::Text);
        for (std::size_t i = 0; i < in.table.size(); ++i) {
            s.set(7 + static_cast<int>(i), 1, itemAt(in.table[i], 0));
            s.set(7 + static_cast<int>(i), 2, itemAt(in.table[i], 1), CellKind::Text);
        }
        s.mergeTitle({1, 1, 1, 9}, title, true);
        s.setColumnWidth(1, 30);
        break;
    case RecordWindow::Event:
    case RecordWindow::Alarm: {
        const auto titles = in.window == RecordWindow::Event ? eventGridTitles() : alarmGridTitles();
        // The title list also decides how many columns are written: extra fields of a record are
        // left out, missing ones become empty cells.
        for (std::size_t c = 0; c < titles.size(); ++c) s.set(3, 1 + static_cast<int>(c), titles[c]);
        for (std::size_t r = 0; r < in.table.size(); ++r)
            for (std::size_t c = 0; c < titles.size(); ++c)
                s.set(4 + static_cast<int>(r), 1 + static_cast<int>(c), itemAt(in.table[r], c),
                      c == 0 ? CellKind::Text : CellKind::Auto);
        s.mergeTitle({1, 1, 1, 9}, title);
        if (in.window == RecordWindow::Event) {
            s.setColumnWidth(1, 20);
            s.setColumnWidth(2, 15);
        } else {
            s.setFontSize({1, 1, 800, 9}, 10);
            s.setColumnWidth(1, 15);
        }
        break;
    }
    }
    return s;
}

}  // namespace bm
