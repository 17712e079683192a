/*
 * Builds the printed report and the worksheet of a measurement history from texts that are already
 * formatted, so no device values are decoded or scaled here. For printing, historyTemplate lays
 * out the memos, setHistoryPrintTexts fills in texts by memo name, historyVariables supplies the
 * bracketed variables, and renderReport joins them. Memo names and variable names are the only
 * link between these steps, so a name changed in one must be changed in the others. The worksheet
 * goes its own way and writes cells directly, with the detail rows wrapped into side-by-side
 * groups.
 */
#include "history/HistoryReport.h"

#include "history/ReportStyles.h"
#include "report/ReportRenderer.h"

namespace bm {

using namespace report;
using namespace report_styles;

namespace {

// One heading over one value on the report title band.
struct Heading {
    const char* memo;
    const char* text;  // "" when set when printing
    const char* value;
    double width;
    bool visible = true;
};

// The widths are laid out from left to right and add up to 190 for cell voltage: 58 + 44 + 0 + 44
// + 44. The hidden float-charge heading has width 0, so it leaves no hole between its neighbours.
// Resistance, temperature and tie-bar reports share the default of a single time heading.
std::vector<Heading> headingsOf(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol:
        return {{"Memo4", "时间", "[HistoryTime]", 58},
                {"Memo5", "组压(V)", "[GroupVol]", 44},
                {"Memo6", "浮充电流(A)", "[FloatChargeCurrent]", 0, false},
                {"Memo9", "", "[CharDischarCurrent]", 44},
                {"Memo10", "", "[EnvirTemperature]", 44}};
    case LogKind::GroupVI: return {{"Memo4", "日期", "[HistoryDate]", 58}};
    default: return {{"Memo4", "时间", "[HistoryTime]", 58}};
    }
}

// The detail columns: heading memo and text, data memo and variable.
struct Column {
    const char* headingMemo;
    const char* heading;
    const char* variable;
};

// Every variable named here needs a setColumn of the same name in historyVariables. The number of
// entries also sets the cell width in historyTemplate.
std::vector<Column> columnsOf(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return {{"Memo14", "", "[Battery_ID]"}, {"Memo15", "电压(V)", "[VOL]"}};
    case LogKind::Rst: return {{"Memo14", "", "[Battery_ID]"}, {"Memo15", "内阻(uΩ)", "[VOL]"}};
    case LogKind::GroupVI:
        return {{"Memo6", "时间", "[HistoryTime]"}, {"Memo7", "组压(V)", "[GroupVol]"}, {"Memo8", "", "[Current]"}};
    case LogKind::Tmpr: return {{"Memo14", "", "[Battery_ID]"}, {"Memo15", "", "[Tmpr]"}};
    default: return {{"Memo14", "", "[Battery_ID]"}, {"Memo15", "", "[Intercell]"}};
    }
}

Band titleBand(LogKind kind)
{
    Band b;
    TextStyle title = centred(true);
    title.fontPx = 16;
    title.color = kTeal;
    // The title memo starts empty; setHistoryPrintTexts finds it by the name Memo1.
    b.memos.push_back({"Memo1", 0, 0, kWidth, 9, "", title});
    b.memos.push_back({"Memo2", 0, 10, kWidth / 2, kLine, "站点名称：[TS_Name]", Plain()});
    b.memos.push_back({"Memo3", kWidth / 2, 10, kWidth / 2, kLine, "电池组名称：[BatteryGroup_Name]", Plain()});
    b.rules.push_back({0, 17, kWidth, 17});
    double x = 0;
    // With five headings the values take Memo21 to Memo25. That stays clear of the detail memos,
    // which run from Memo16 to at most Memo18, and of the footer's Memo20.
    int value = 21;  // the values' memos, clear of the headings' names
    for (const Heading& h : headingsOf(kind)) {
        b.memos.push_back({h.memo, x, 18, h.width, kLine, h.text, centred(true), h.visible});
        b.memos.push_back({"Memo" + std::to_string(value++), x, 18 + kLine, h.width, kLine, h.value, centred(false),
                           h.visible});
        // Heading and value share one x, which moves on only after both are placed.
        x += h.width;
    }
    b.rules.push_back({0, 31, kWidth, 31});
    b.height = 32;
    return b;
}

}  // namespace

std::string historyTitle(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return "单体电压历史记录";
    case LogKind::Rst: return "单体内阻历史记录";
    case LogKind::GroupVI: return "组压电流历史记录";
    case LogKind::Tmpr: return "电池温度历史";
    case LogKind::Inter: return "连接条电阻历史";
    default: return "";
    }
}

ReportTemplate historyTemplate(LogKind kind)
{
    ReportTemplate t;
    const bool twoColumns = kind == LogKind::GroupVI;
    t.columns = twoColumns ? 2 : 3;
    // Two columns of 95 fill the same 190 that the cell voltage headings take up.
    t.columnWidth = twoColumns ? 95 : kWidth / 3;
    t.reportTitle = titleBand(kind);

    const auto columns = columnsOf(kind);
    // Four units of each column stay unused, which separates it from the next one. For group
    // voltage/current that is (95 - 4) / 3, about 30.3 per cell.
    const double w = (t.columnWidth - 4) / static_cast<double>(columns.size());
    t.columnHeader.height = 7;
    t.data.height = 5.5;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double x = w * static_cast<double>(i);
        t.columnHeader.memos.push_back({columns[i].headingMemo, x, 0, w, 7, columns[i].heading, cell(true)});
        TextStyle data = cell(false);
        // The first cell of a detail row, the number or the time, is set off in white on teal.
        if (i == 0) {
            data.background = kTeal;
            data.color = kWhite;
        }
        // Data memos are numbered by position, not taken from columnsOf: two columns give Memo16
        // and Memo17, three reach Memo18. A fifth column would collide with the footer's Memo20.
        t.data.memos.push_back({"Memo" + std::to_string(16 + i), x, 0, w, 5.5, columns[i].variable, data});
    }
    t.pageFooter = Band{6, {{"Memo20", 0, 1, kWidth, 5, "[Page]/[TotalPages#]", centred(false)}}, {}};
    return t;
}

// The names used per kind have to be those that headingsOf and columnsOf give for that kind.
// Memo8, for example, is a detail heading that exists for group voltage/current only.
void setHistoryPrintTexts(ReportTemplate& tpl, LogKind kind)
{
    tpl.setMemoText("Memo1", historyTitle(kind));
    switch (kind) {
    case LogKind::Vol:
        tpl.setMemoText("Memo9", "充放电电流(A)");
        tpl.setMemoText("Memo10", "环境温度(℃)");
        tpl.setMemoText("Memo14", "电池号");
        break;
    case LogKind::Rst: tpl.setMemoText("Memo14", "电池号"); break;
    case LogKind::GroupVI: tpl.setMemoText("Memo8", "充放电电流(A)"); break;
    case LogKind::Tmpr:
        tpl.setMemoText("Memo14", "编号");
        tpl.setMemoText("Memo15", "温度(℃)");
        break;
    default:
        tpl.setMemoText("Memo14", "编号");
        tpl.setMemoText("Memo15", "连接条电阻(uΩ)");
        break;
    }
}

ReportVariables historyVariables(const HistoryReportInput& in)
{
    ReportVariables v;
    v.setFixed("TS_Name", in.tsName);
    v.setFixed("BatteryGroup_Name", in.groupName);
    // A selected row with fewer texts than expected yields empty strings instead of an access past
    // its end.
    auto row = [&](std::size_t i) { return i < in.row.size() ? in.row[i] : std::string(); };
    switch (in.kind) {
    // The indexes follow the upper grid from its column 1, hidden columns included, which is why
    // the float-charge current still takes index 2.
    case LogKind::Vol:
        v.setFixed("HistoryTime", row(0));
        v.setFixed("GroupVol", row(1));
        v.setFixed("FloatChargeCurrent", row(2));
        v.setFixed("CharDischarCurrent", row(3));
        v.setFixed("EnvirTemperature", row(4));
        v.setColumn("Battery_ID", in.table, 0);
        v.setColumn("VOL", in.table, 1);
        break;
    case LogKind::GroupVI:
        v.setFixed("HistoryDate", row(0));
        v.setColumn("HistoryTime", in.table, 0);
        v.setColumn("GroupVol", in.table, 1);
        v.setColumn("Current", in.table, 2);
        break;
    default:
        v.setFixed("HistoryTime", row(0));
        v.setColumn("Battery_ID", in.table, 0);
        // The variable name has to be the one columnsOf puts in Memo15 for the same kind.
        v.setColumn(in.kind == LogKind::Rst ? "VOL" : in.kind == LogKind::Tmpr ? "Tmpr" : "Intercell", in.table, 1);
        break;
    }
    return v;
}

// The variables refer to input.table, so the input has to live until renderReport returns. The
// table's size gives the number of detail rows.
ReportDocument prepareHistoryReport(const HistoryReportInput& input)
{
    ReportTemplate tpl = historyTemplate(input.kind);
    setHistoryPrintTexts(tpl, input.kind);
    return renderReport(tpl, historyVariables(input), static_cast<int>(input.table.size()));
}

namespace {

std::string itemAt(const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); }

// The detail rows in `groups` column groups of `width` columns, `gap` columns apart, from row 6;
// the headings in row 5 over every group that has rows (the first always).
void Groups(Sheet& s, const ReportTable& table, int groups, int stride, const std::vector<std::string>& headings,
            const std::vector<std::string>& laterHeadings, const std::vector<CellKind>& kinds)
{
    const int n = static_cast<int>(table.size());
    // Rounded up, so the last group takes the shortfall: 100 rows in 3 groups give 34, 34 and 32.
    // With no rows this is 0, but the loop that divides by it then does not run.
    const int a = (n + groups - 1) / groups;
    for (int g = 0; g < groups; ++g) {
        // Later groups without rows get no headings. Four rows in three groups give two per group,
        // so the third group, which would start at row index 4, is left out.
        if (g > 0 && n <= g * a) break;
        const auto& titles = g == 0 ? headings : laterHeadings;
        for (std::size_t c = 0; c < titles.size(); ++c) s.set(5, g * stride + 1 + static_cast<int>(c), titles[c]);
    }
    for (int i = 0; i < n; ++i) {
        const auto& line = table[static_cast<std::size_t>(i)];
        // Rows run down a group before moving right. With 34 per group and a stride of 3, row
        // index 35 lands in sheet row 7, starting at column 4.
        const int row = 6 + i % a, first = (i / a) * stride + 1;
        for (std::size_t c = 0; c < kinds.size(); ++c) s.set(row, first + static_cast<int>(c), itemAt(line, c), kinds[c]);
    }
}

}  // namespace

// Rows 3 and 4 hold the headings and values of the selected record, and Groups starts in row 5, so
// anything added above has to stay within the first four rows.
Sheet historySheet(const HistoryReportInput& in)
{
    const std::string title = historyTitle(in.kind);
    Sheet s(title);
    s.set(2, 1, "站点名称:" + in.tsName);
    s.set(2, 4, "电池组名称:" + in.groupName);
    const auto first = itemAt(in.row, 0);
    switch (in.kind) {
    case LogKind::Vol:
        s.set(3, 1, "时间");
        s.set(3, 3, "组压(V)");
        s.set(3, 7, "充放电电流(A)");
        s.set(3, 9, "环境温度(℃)");
        s.set(4, 1, first, CellKind::Text);
        s.set(4, 3, itemAt(in.row, 1));
        s.set(4, 7, itemAt(in.row, 3));  // the float-charge current is not exported
        s.set(4, 9, itemAt(in.row, 4));
        Groups(s, in.table, 3, 3, {"电池号", "电压(V)"}, {"电池号", "电压(V)"}, {CellKind::Auto, CellKind::Auto});
        break;
    case LogKind::GroupVI:
        s.set(3, 1, "日期");
        s.set(4, 1, first, CellKind::Text);
        // A stride of 4 leaves one blank column between the three-column groups, which start at
        // columns 1 and 5.
        Groups(s, in.table, 2, 4, {"时间", "组压(V)", "充放电电流(A)"}, {"时间", "组压(V)", "电流(A)"},
               {CellKind::Auto, CellKind::Text, CellKind::Auto});
        break;
    default: {
        s.set(3, 1, "时间");
        s.set(4, 1, first, CellKind::Text);
        const std::vector<std::string> headings =
            in.kind == LogKind::Rst    ? std::vector<std::string>{"电池号", "内阻(uΩ)"}
            : in.kind == LogKind::Tmpr ? std::vector<std::string>{"编号", "温度(℃)"}
                                       : std::vector<std::string>{"编号", "连接条电阻(uΩ)"};
        Groups(s, in.table, 3, 3, headings, headings, {CellKind::Auto, CellKind::Auto});
        break;
    }
    }
    s.mergeTitle({1, 1, 1, 9}, title);
    if (in.kind == LogKind::Rst) s.setCaption(title);
    return s;
}

}  // namespace bm
