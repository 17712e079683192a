/*
 * Builds the printable form of the real-time view: a banded template, the texts set on it at print
 * time and the variables its placeholders ask for. prepareRealtimeReport runs them in that order
 * and hands the result to the renderer with one data row per point. The pieces meet only by name:
 * memo names tie the template to the print texts, and bracketed names such as [Single_VOL] tie it
 * to the variables, so a name changed on one side must change on the other.
 */
#include "realtime/RealtimeReport.h"

#include "protocol/uConst.h"
#include "report/ReportRenderer.h"

namespace bm::report {

namespace {

// A4 landscape; the side margins match top and bottom so nothing falls into a printer's
// unprintable edge, and the four data columns share what is left.
constexpr double kPageW = 297, kPageH = 210, kMargin = 5;
// 297 - 2 * 5 = 287 wide, which the four columns below split into 71.75 each.
constexpr double kWidth = kPageW - 2 * kMargin;
constexpr int kColumns = 4;
constexpr double kColumnW = kWidth / kColumns;
constexpr double kLine = 6;

TextStyle plain() { return TextStyle{}; }
TextStyle bold()
{
    TextStyle s;
    s.bold = true;
    return s;
}
TextStyle headingStyle()
{
    // Headings wrap because the longest ones have to fit a share of the width; nine visible cells
    // get only 287 / 9, about 31.9, each.
    TextStyle s = bold();
    s.align = Align::Center;
    s.wrap = true;
    return s;
}
TextStyle valueStyle()
{
    TextStyle s;
    s.align = Align::Center;
    return s;
}
TextStyle cellStyle(bool isBold)
{
    TextStyle s;
    s.bold = isBold;
    s.align = Align::Center;
    s.frame = true;
    return s;
}

// One heading with the value under it. The word number picks the variable, so a table can leave
// out a word of the block, as the type 10 row does with word 2.
struct GroupCell {
    const char* memo;     // name of the heading memo
    const char* heading;  // "" when set when printing
    int word;             // group block word shown under it
    bool visible = true;
};

// Types other than 10: the 11-word block.
const std::vector<GroupCell> kGroupRow = {
    {"Memo6", "组压(V)", 0},        {"Memo7", "", 1},
    {"Memo8", "浮充电流(A)", 2, false}, {"Memo9", "", 3},
    {"Memo10", "", 4},              {"Memo11", "最高电压电池号", 5},
    {"Memo12", "最低电压电池号", 6}, {"Memo13", "最高内阻电池号", 7},
    {"Memo21", "", 8},              {"Memo22", "", 9},
};

// Type 10: the 17-word block, every heading over its own word, and a second row for the
// capacity and load-time figures.
const std::vector<GroupCell> kGroupRow10 = {
    {"Memo6", "组压(V)", 0},        {"Memo7", "", 1},
    {"Memo8", "浮充电流(A)", 3, false}, {"Memo9", "", 4},
    {"Memo10", "", 5},              {"Memo11", "最高电压电池号", 6},
    {"Memo12", "最低电压电池号", 7}, {"Memo13", "最高内阻电池号", 8},
    {"Memo21", "", 9},              {"Memo22", "", 10},
};
// These words follow the last one of kGroupRow10, and with only four cells each gets 71.75, enough
// for the long headings.
const std::vector<GroupCell> kCapacityRow10 = {
    {"Memo24", "按最低电池容量整组剩余容量(%)", 11},
    {"Memo25", "按最低电池容量整组带载时间(min)", 12},
    {"Memo26", "按组压整组剩余容量(%)", 13},
    {"Memo27", "按组压整组带载时间(min)", 14},
};

// Must give the same name as the one realtimeVariables registers: word 5 asks for "Group_element5"
// on both sides.
std::string groupVar(int word) { return "[Group_element" + std::to_string(word) + "]"; }

// Headings over values, the visible cells sharing the width; returns the height used.
double addGroupRow(Band& band, const std::vector<GroupCell>& cells, double y)
{
    // The width is shared among visible cells only, so a row needs at least one of them: kGroupRow
    // has ten cells, one hidden, and each of the other nine gets a ninth.
    int shown = 0;
    for (const auto& c : cells) shown += c.visible ? 1 : 0;
    const double w = kWidth / shown;
    constexpr double kHeadingH = 8;
    int i = 0;
    for (const auto& c : cells) {
        // The position index advances for visible cells only, so a hidden one leaves no gap.
        // Hidden memos are still added, at x 0, and can be found by name.
        const double x = c.visible ? w * i++ : 0;
        band.memos.push_back({c.memo, x, y, w, kHeadingH, c.heading, headingStyle(), c.visible});
        band.memos.push_back({"Group" + std::to_string(c.word), x, y + kHeadingH, w, kLine, groupVar(c.word),
                              valueStyle(), c.visible});
    }
    // 8 for the heading and 6 for the value: callers add these 14 to their running y.
    return kHeadingH + kLine;
}

void addRule(Band& band, double y) { band.rules.push_back({0, y, kWidth, y}); }

Band reportTitleBand(int equipmentType)
{
    Band b;
    const double half = kWidth / 2, third = kWidth / 3;
    b.memos.push_back({"Memo2", 0, 0, half, kLine, "电压采集时间:[VOL_CollectTime]", plain()});
    b.memos.push_back({"Memo3", half, 0, half, kLine, "内阻采集时间：[RST_CollectTime]", plain()});
    b.memos.push_back({"Memo4", 0, 7, third, kLine, "站点名称：[TS_Name]", plain()});
    b.memos.push_back({"Memo5", third, 7, third, kLine, "电池组名称：[BatteryGroup_Name]", plain()});
    b.memos.push_back({"Memo28", 2 * third, 7, third, kLine, "电池节数：[BatCount]", plain()});
    addRule(b, 14);
    b.memos.push_back({"Memo17", 0, 15, kWidth, kLine, "", bold()});
    addRule(b, 22);
    // From here y carries the height used so far, as the extended block has one more row. Plain
    // types end the row at 23 + 14 = 37 and get a band 47 high; extended ones reach 23 + 14 + 1 +
    // 14 = 52 and get 62.
    double y = 23;
    if (traitsOf(equipmentType).groupBlock->extended) {
        y += addGroupRow(b, kGroupRow10, y) + 1;
        y += addGroupRow(b, kCapacityRow10, y);
    } else {
        y += addGroupRow(b, kGroupRow, y);
    }
    addRule(b, y + 1);
    b.memos.push_back({"Memo23", 0, y + 2, kWidth, kLine, "", bold()});
    addRule(b, y + 9);
    b.height = y + 10;
    return b;
}

}  // namespace

ReportTemplate realtimeTemplate(int equipmentType)
{
    ReportTemplate t;
    t.pageWidth = kPageW;
    t.pageHeight = kPageH;
    t.marginLeft = t.marginTop = t.marginRight = t.marginBottom = kMargin;
    t.columns = kColumns;
    t.columnWidth = kColumnW;

    TextStyle title = bold();
    title.fontPx = 16;
    title.color = kTeal;
    title.align = Align::Center;
    t.pageHeader = Band{10, {{"Memo1", 0, 0, kWidth, 9, kRealtimeTitle, title}}, {}};
    t.reportTitle = reportTitleBand(equipmentType);

    // The third width is what the column has left: 71.75 - 18 - 26 = 27.75. The column header and
    // the data band share all three widths, which keeps headings over their values.
    const double idW = 18, volW = 26, rstW = kColumnW - idW - volW;
    t.columnHeader = Band{7,
                          {{"Memo29", 0, 0, idW, 7, "", cellStyle(true)},
                           {"Memo30", idW, 0, volW, 7, "", cellStyle(true)},
                           {"Memo31", idW + volW, 0, rstW, 7, "", cellStyle(true)}},
                          {}};
    TextStyle id = cellStyle(false);
    id.background = kTeal;
    id.color = kWhite;
    t.data = Band{5.5,
                  {{"Memo32", 0, 0, idW, 5.5, "[Single_BatID]", id},
                   {"Memo33", idW, 0, volW, 5.5, "[Single_VOL]", cellStyle(false)},
                   {"Memo34", idW + volW, 0, rstW, 5.5, "[Single_RST]", cellStyle(false)}},
                  {}};
    TextStyle footer;
    footer.align = Align::Center;
    t.pageFooter = Band{6, {{"Memo35", 0, 1, kWidth, 5, "[Page]/[TotalPages#]", footer}}, {}};
    return t;
}

void setRealtimePrintTexts(ReportTemplate& tpl, CellPage page)
{
    // Only the last two texts depend on the page; the others are the same for both. The memo names
    // set here exist in both group tables, so no equipment type is needed.
    const bool vol = page == CellPage::VoltageResistance;
    tpl.setMemoText("Memo17", "整组电池测量量");
    tpl.setMemoText("Memo7", "充放电电流(A)");
    tpl.setMemoText("Memo9", "环境温度1(℃)");
    tpl.setMemoText("Memo10", "环境温度2(℃)");
    tpl.setMemoText("Memo21", "均差值(mV)");
    tpl.setMemoText("Memo22", "极差值(mV)");
    tpl.setMemoText("Memo23", "单体值");
    tpl.setMemoText("Memo29", "编号");
    tpl.setMemoText("Memo30", vol ? "电压(V)" : "温度(℃)");
    tpl.setMemoText("Memo31", vol ? "内阻(uΩ)" : "连接条电阻(uΩ)");
}

ReportVariables realtimeVariables(const RealtimeReportInput& in)
{
    ReportVariables v;
    v.setFixed("VOL_CollectTime", in.volCollectTime);
    v.setFixed("RST_CollectTime", in.rstCollectTime);
    v.setFixed("TS_Name", in.tsName);
    v.setFixed("BatteryGroup_Name", in.groupName);
    v.setFixed("BatCount", std::to_string(in.batCount));
    // A variable exists only for the words the input brings. The template's highest word must
    // therefore be covered: 9 for the plain row, 14 for the extended one.
    for (std::size_t n = 0; n < in.groupWords.size(); ++n)
        v.setFixed("Group_element" + std::to_string(n), in.groupWords[n]);
    // Rows count from 0 and batteries from 1, so row 0 prints as "1".
    v.setRow("Single_BatID", [](int row) { return std::to_string(row + 1); });
    v.setColumn("Single_VOL", in.points, 0);
    v.setColumn("Single_RST", in.points, 1);
    return v;
}

ReportDocument prepareRealtimeReport(const RealtimeReportInput& input)
{
    // The template starts with several blank headings, so the texts must be set before rendering.
    // The variables refer to input.points, which stays alive here because input outlives the
    // render call.
    ReportTemplate tpl = realtimeTemplate(input.equipmentType);
    setRealtimePrintTexts(tpl, input.page);
    return renderReport(tpl, realtimeVariables(input), static_cast<int>(input.points.size()));
}

}  // namespace bm::report
