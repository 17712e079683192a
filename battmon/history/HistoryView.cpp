/*
 * Keeps the state of a history window: an upper grid of records or dates, a lower grid of details
 * for the selected row, the text copies for reports, and the chart data. The constructor sets the
 * grid shapes for the log kind, present loads a set of records, and selectRow changes the row the
 * details come from. Both refill the lower grid first and then take the report copies, which read
 * the finished grids. Grid row 0 holds the titles, so selected rows, cells and chart positions
 * count from 1.
 */
#include "history/HistoryView.h"

#include <algorithm>

#include "realtime/RealtimeText.h"

namespace bm {

namespace {

constexpr int kNarrow = 15;  // the row-number column
constexpr int kTimeWidth = 150;

bool hasGroupColumns(LogKind k) { return k == LogKind::Vol || k == LogKind::Rst; }

// Titles start at column 1, since column 0 is the row-number column.
void columnTitles(HistoryGrid& g, std::initializer_list<const char*> titles)
{
    int c = 1;
    for (const char* t : titles) g.at(c++, 0) = t;
}

const char* valueTitle(LogKind k)
{
    switch (k) {
    case LogKind::Vol: return "电压(V)";
    case LogKind::Rst: return "内阻(uΩ)";
    case LogKind::Tmpr: return "温度(℃)";
    default: return "连接条电阻(uΩ)";
    }
}

}  // namespace

HistoryGrid::HistoryGrid(int c, int r)
    : columns(c), rows(r), widths(static_cast<std::size_t>(c), kDefaultColumnWidth),
      cells(static_cast<std::size_t>(c * r))
{
}

void HistoryGrid::setRows(int r)
{
    // A negative count becomes 0 before it reaches the unsigned cell count. Texts already in the
    // kept part of the vector survive the resize, so callers overwrite the cells they fill.
    rows = std::max(r, 0);
    cells.resize(static_cast<std::size_t>(columns * rows));
}

// A negative point count is taken as 0, which leaves the lower grid its title row. The extra row
// in capacity + 1 and points_ + 1 is that title row.
HistoryView::HistoryView(LogKind kind, int points, int capacity) : kind_(kind), points_(std::max(points, 0))
{
    if (kind == LogKind::GroupVI) {
        upper = HistoryGrid(2, 2);
        columnTitles(upper, {"日期"});
        upper.widths[1] = kTimeWidth;
        lower = HistoryGrid(4, 2);
        columnTitles(lower, {"时间", "组压(V)", "充放电电流(A)"});
    } else if (hasGroupColumns(kind)) {
        upper = HistoryGrid(6, capacity + 1);
        columnTitles(upper, {"时间", "组压(V)", "浮充电流(A)", "充放电电流(A)", "环境温度(℃)"});
        // The float-charge current is kept but not shown; the resistance history shows only times.
        for (int c = kind == LogKind::Vol ? 3 : 2; c <= (kind == LogKind::Vol ? 3 : 5); ++c) upper.widths[c] = -1;
        lower = HistoryGrid(3, points_ + 1);
        columnTitles(lower, {"电池号", valueTitle(kind)});
    } else {
        upper = HistoryGrid(2, capacity + 1);
        columnTitles(upper, {"时间"});
        lower = HistoryGrid(3, points_ + 1);
        columnTitles(lower, {"编号", valueTitle(kind)});
    }
    upper.widths[0] = kNarrow;
    lower.widths[0] = kNarrow;
}

void HistoryView::present(std::vector<HistoryRecord> records)
{
    records_ = std::move(records);
    presented_ = true;
    // The selection goes back to the first row and cell before the grids are filled, because a
    // position from the previous records may not exist in these.
    row_ = 1;
    cell_ = 1;
    if (kind_ == LogKind::GroupVI) {
        dates_.clear();
        for (const auto& r : records_) {
            const std::string d = stampDateText(r.stamp);
            // The whole list is searched, not just its last entry, so a date that comes up again
            // later in the walk does not get a second row. Dates keep the order of their first
            // appearance.
            if (std::find(dates_.begin(), dates_.end(), d) == dates_.end()) dates_.push_back(d);
        }
        // Without dates one data row still remains below the titles, giving two rows in all.
        upper.setRows(static_cast<int>(std::max<std::size_t>(dates_.size(), 1)) + 1);
        for (std::size_t i = 0; i < dates_.size(); ++i) upper.at(1, static_cast<int>(i) + 1) = dates_[i];
    } else {
        upper.setRows(static_cast<int>(records_.size()) + 1);
        upper.widths[1] = kTimeWidth;
        for (std::size_t i = 0; i < records_.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            upper.at(0, row) = std::to_string(row);
            const auto texts = historyRowTexts(records_[i]);
            for (std::size_t c = 0; c < texts.size() && static_cast<int>(c) + 1 < upper.columns; ++c)
                upper.at(static_cast<int>(c) + 1, row) = texts[c];
        }
    }
    // The order matters: keepReportCopies reads the texts that fillLower has just written.
    fillLower();
    keepReportCopies();
}

// For group voltage/current the row picks a date, otherwise a record. A refused row leaves
// selection, grid and report copies as they were.
bool HistoryView::selectRow(int row)
{
    if (records_.empty() || row < 1 || row >= upper.rows) return false;
    row_ = row;
    fillLower();
    keepReportCopies();
    return true;
}

// No refill is needed, since the cell matters to verticalChart and not to the grids.
bool HistoryView::selectCell(int row)
{
    if (records_.empty() || row < 1 || row > points_) return false;
    cell_ = row;
    return true;
}

// Null for group voltage/current, where a row stands for a date with possibly many records, and
// when nothing is loaded. The pointer goes into records_, so it must not be kept across a call to
// present.
const HistoryRecord* HistoryView::selectedRecord() const
{
    if (kind_ == LogKind::GroupVI || row_ < 1 || row_ > static_cast<int>(records_.size())) return nullptr;
    return &records_[static_cast<std::size_t>(row_ - 1)];
}

void HistoryView::fillLower()
{
    if (kind_ == LogKind::GroupVI) {
        const std::string date = row_ <= static_cast<int>(dates_.size()) ? dates_[static_cast<std::size_t>(row_ - 1)] : "";
        std::vector<const HistoryRecord*> day;
        for (const auto& r : records_)
            if (stampDateText(r.stamp) == date) day.push_back(&r);
        // The lower grid follows the number of records on the chosen date, unlike the other kinds,
        // where it stays at points_ rows.
        lower.setRows(static_cast<int>(day.size()) + 1);
        for (std::size_t i = 0; i < day.size(); ++i) {
            const auto texts = historyRowTexts(*day[i]);
            for (int c = 0; c < 3; ++c) lower.at(c + 1, static_cast<int>(i) + 1) = texts[static_cast<std::size_t>(c)];
        }
        return;
    }
    const HistoryRecord* r = selectedRecord();
    for (int i = 1; i <= points_; ++i) {
        lower.at(1, i) = std::to_string(i);
        const auto k = static_cast<std::size_t>(i - 1);
        // A point the record has no value for is blanked, which also clears the text of the row
        // selected before.
        lower.at(2, i) = r && k < r->values.size() ? historyValueText(kind_, r->values[k]) : "";
    }
}

void HistoryView::keepReportCopies()
{
    reportRow.clear();
    // Starts at column 1, so upper column c becomes index c - 1. Hidden columns are copied too;
    // historyVariables and historySheet count on those positions.
    for (int c = 1; c < upper.columns; ++c) reportRow.push_back(row_ < upper.rows ? upper.text(c, row_) : "");
    reportTable.clear();
    for (int r = 1; r < lower.rows; ++r) {
        std::vector<std::string> line;
        for (int c = 1; c < lower.columns; ++c) line.push_back(lower.text(c, r));
        reportTable.push_back(std::move(line));
    }
}

// One point per cell of the selected record, at x = 1, 2 and so on. The heights are raw words, so
// a cell voltage is plotted in mV, and a missing value counts as 0.
HistoryChart HistoryView::horizontalChart() const
{
    HistoryChart c;
    c.bottomMax = points_;
    const HistoryRecord* r = selectedRecord();
    std::uint16_t largest = 0;
    for (int i = 1; r && i <= points_; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        const std::uint16_t v = k < r->values.size() ? r->values[k] : 0;
        largest = std::max(largest, v);
        c.points.emplace_back(i, v);
    }
    // The axis ends a tenth above the largest value: 500 gives a maximum of 550 in steps of 50.
    // Without a selected record there are no points and both stay 0.
    c.leftMax = largest + largest / 10.0;
    c.leftIncrement = largest / 10.0;
    return c;
}

// The course of the selected cell over all records in walk order, where x is the record's number
// and not its time. A record too short for that cell adds a 0, so x still matches the upper grid's
// row.
HistoryChart HistoryView::verticalChart() const
{
    HistoryChart c;
    c.bottomMax = static_cast<double>(records_.size());
    std::uint16_t largest = 0;
    const auto k = static_cast<std::size_t>(cell_ - 1);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::uint16_t v = k < records_[i].values.size() ? records_[i].values[k] : 0;
        largest = std::max(largest, v);
        c.points.emplace_back(static_cast<double>(i + 1), v);
    }
    c.leftMax = largest + largest / 10.0;
    c.leftIncrement = largest / 10.0;
    return c;
}

std::pair<std::string, std::string> HistoryView::horizontalReadOut(std::optional<std::pair<double, double>> p) const
{
    if (!p) return {"电池编号:", "内阻:"};
    return {"电池编号:" + shortestText(p->first), "内阻:" + shortestText(p->second) + "uΩ"};
}

std::pair<std::string, std::string> HistoryView::verticalReadOut(std::optional<std::pair<double, double>> p) const
{
    if (!p) return {"时间:", "内阻:"};
    // The x of a vertical chart point is the upper grid's row number, so x = 3 shows the time in
    // row 3. The range check keeps row 0, the title, from being shown as a time.
    const int row = static_cast<int>(p->first);
    const std::string time = row >= 1 && row < upper.rows ? upper.text(1, row) : "";
    return {"时间:" + time, "内阻:" + shortestText(p->second) + "uΩ"};
}

}  // namespace bm
