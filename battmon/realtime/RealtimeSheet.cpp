// The real-time view's worksheet.
#include <set>

#include "protocol/uConst.h"
#include "realtime/RealtimeReport.h"

namespace bm::report {

namespace {

// Sheet columns count from 1, so word i stands in column i + 1. Column 3 has no heading because
// writeGroupRows leaves out word 2.
const std::vector<std::pair<int, const char*>> kHeadings = {
    {1, "组压(V)"},        {2, "充放电电流(A)"},  {4, "环境温度1(℃)"},   {5, "环境温度2(℃)"},
    {6, "最高电压电池号"}, {7, "最低电压电池号"}, {8, "最高内阻电池号"}, {9, "均差值(mV)"},
    {10, "极差值(mV)"},
};

// The extended block also leaves out word 3, hence no column 4, and everything after it sits one
// column further right than in the plain table.
const std::vector<std::pair<int, const char*>> kHeadings10 = {
    {1, "组压(V)"},
    {2, "充放电电流(A)"},
    {5, "环境温度1(℃)"},
    {6, "环境温度2(℃)"},
    {7, "最高电压电池号"},
    {8, "最低电压电池号"},
    {9, "最高内阻电池号"},
    {10, "均差值(mV)"},
    {11, "极差值(mV)"},
    {12, "按最低电池容量整组剩余容量(%)"},
    {13, "按最低电池容量整组带载时间(min)"},
    {14, "按组压整组剩余容量(%)"},
    {15, "按组压整组带载时间(min)"},
};

void writeGroupRows(Sheet& s, const RealtimeReportInput& in)
{
    const bool extended = traitsOf(in.equipmentType).groupBlock->extended;
    for (const auto& [col, text] : extended ? kHeadings10 : kHeadings) s.set(5, col, text);
    // These are word numbers, not columns, and must match the gaps in the heading tables: skipping
    // words 2 and 3 leaves columns 3 and 4 blank.
    const std::set<std::size_t> skipped = extended ? std::set<std::size_t>{2, 3, 15} : std::set<std::size_t>{2, 15};
    for (std::size_t i = 0; i < in.groupWords.size(); ++i)
        if (!skipped.count(i)) s.set(6, static_cast<int>(i) + 1, in.groupWords[i]);
}

// Points laid out as the view's point grid: R = ceil(n / 4) rows, point k in row 9 + (k mod R)
// of column group k div R.
void writePoints(Sheet& s, const RealtimeReportInput& in)
{
    const bool vol = in.page == CellPage::VoltageResistance;
    for (int g = 0; g < 4; ++g) {
        s.set(8, 3 * g + 1, "ID");
        s.set(8, 3 * g + 2, vol ? "电压(V)" : "温度(℃)");
        s.set(8, 3 * g + 3, vol ? "内阻(uΩ)" : "连接条电阻(uΩ)");
    }
    const int n = static_cast<int>(in.points.size());
    // Rounds up: 106 points give (106 + 3) / 4 = 27 rows, and k = 30 lands in row 9 + 3 = 12,
    // column 4. With no points rows is 0, but the loop then never runs, so nothing is divided by
    // it.
    const int rows = (n + 3) / 4;
    for (int k = 0; k < n; ++k) {
        const auto& p = in.points[static_cast<std::size_t>(k)];
        const int row = 9 + k % rows, col = 3 * (k / rows) + 1;
        // A point with fewer than two texts counts as having empty ones, and an empty text leaves
        // its cell unset.
        const std::string first = p.size() > 0 ? p[0] : std::string();
        const std::string second = p.size() > 1 ? p[1] : std::string();
        s.set(row, col, std::to_string(k + 1));
        // A voltage, and a temperature that is not negative, stay text as shown ("53.500",
        // "25.0"); a negative temperature is taken as a number.
        const bool firstAsText = vol || (!first.empty() && first[0] != '-');
        if (!first.empty()) s.set(row, col + 1, first, firstAsText ? CellKind::Text : CellKind::Auto);
        if (!second.empty()) s.set(row, col + 2, second);
    }
}

}  // namespace

Sheet realtimeSheet(const RealtimeReportInput& in)
{
    // Rows are fixed: title 1, header fields 2 and 3, group caption 4, headings 5, values 6, cell
    // caption 7, point headings 8, points from 9 down. writeGroupRows and writePoints carry their
    // own row numbers, so a row inserted here must be carried over there.
    Sheet s(kRealtimeTitle);
    s.set(2, 1, "电压采集时间:" + in.volCollectTime);
    s.set(2, 4, "内阻采集时间:" + in.rstCollectTime);
    s.set(3, 1, "查看站点名称:" + in.tsName);
    s.set(3, 4, "电池组名称:" + in.groupName);
    s.set(3, 7, "电池节数:" + std::to_string(in.batCount));
    s.set(4, 1, "整组电池测量量");
    writeGroupRows(s, in);
    s.set(7, 1, "单体值");
    writePoints(s, in);
    // Twelve columns are the four point groups of three columns each.
    s.mergeTitle({1, 1, 1, 12}, kRealtimeTitle);
    s.setFontSizeOfColumns(1, 30, 10);
    return s;
}

}  // namespace bm::report
