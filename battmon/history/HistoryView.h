#pragma once
// What a measurement history window shows, as data: its two grids (texts, widths, hidden
// columns), the selected row, the report copies, and for the resistance history its two charts
// and read-outs. The window only paints this; every rule of the grids is tested here.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryRecord.h"
#include "report/ReportData.h"

namespace bm {

inline constexpr int kDefaultColumnWidth = 100;

struct HistoryGrid {
    int columns = 0;
    int rows = 0;
    std::vector<int> widths;  // per column; -1 = hidden
    std::vector<std::string> cells;  // row-major

    HistoryGrid() = default;
    HistoryGrid(int c, int r);
    void setRows(int r);  // keeps the texts of the rows that stay
    std::string& at(int col, int row) { return cells[static_cast<std::size_t>(row * columns + col)]; }
    const std::string& text(int col, int row) const { return cells[static_cast<std::size_t>(row * columns + col)]; }
    bool hidden(int col) const { return widths[static_cast<std::size_t>(col)] < 0; }
};

// One line chart of the resistance history.
struct HistoryChart {
    std::vector<std::pair<double, double>> points;  // (x, y), x from 1
    double leftMax = 0;         // largest + largest / 10
    double leftIncrement = 0;   // largest / 10
    double bottomMax = 0;       // cells (horizontal) or records (vertical)
};

class HistoryView {
public:
    // The grids as set up when the window shows: `points` rows of values (cells or points read),
    // `capacity` the slots of the log.
    HistoryView(LogKind kind, int points, int capacity);

    LogKind kind() const { return kind_; }
    // The walk is complete (or records came from the store): fill the grids for the first row.
    void present(std::vector<HistoryRecord> records);
    bool presented() const { return presented_; }
    const std::vector<HistoryRecord>& records() const { return records_; }
    // StringGrid1Click on a data row (from 1); nothing happens before anything was presented.
    bool selectRow(int row);
    int selectedRow() const { return row_; }
    // The distinct dates of the group voltage/current history, in order of first appearance.
    const std::vector<std::string>& dates() const { return dates_; }

    // The resistance history's cell grid click (StringGrid2Click, row from 1).
    bool selectCell(int row);
    int selectedCell() const { return cell_; }
    HistoryChart horizontalChart() const;  // the selected record over the cells
    HistoryChart verticalChart() const;    // the selected cell over the records
    // The read-out labels for a point under the mouse (none: only the captions).
    std::pair<std::string, std::string> horizontalReadOut(std::optional<std::pair<double, double>> point) const;
    std::pair<std::string, std::string> verticalReadOut(std::optional<std::pair<double, double>> point) const;

    HistoryGrid upper;  // StringGrid1
    HistoryGrid lower;  // StringGrid2
    report::ReportRow reportRow;
    report::ReportTable reportTable;

private:
    void fillLower();
    void keepReportCopies();
    const HistoryRecord* selectedRecord() const;

    LogKind kind_;
    int points_;
    std::vector<HistoryRecord> records_;
    std::vector<std::string> dates_;
    bool presented_ = false;
    int row_ = 1;
    int cell_ = 1;
};

}  // namespace bm
