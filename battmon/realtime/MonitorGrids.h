#pragma once
// The four grids of the real-time window as data: texts, which cells are titles, numbers or
// coloured values, widths and hidden columns. The window only paints what this says.
#include <functional>
#include <string>
#include <vector>

#include "realtime/RealtimeReading.h"

namespace bm {

enum class CellColour { Plain, Red, Green };
enum class CellKind { Plain, Title, TitleSingleLine, Value, Number };

struct GridCell {
    std::string text;
    CellKind kind = CellKind::Plain;
    CellColour colour = CellColour::Plain;
    bool bold = true;
};

struct GridModel {
    int columns = 0;
    int rows = 0;
    int defaultWidth = 64;
    std::vector<int> widths;  // per column; -1 = hidden
    std::vector<GridCell> cells;  // row-major
    bool painted = false;  // the draw handler is attached: kinds and colours apply

    GridModel() = default;
    GridModel(int c, int r, int width);
    GridCell& at(int col, int row) { return cells[static_cast<std::size_t>(row * columns + col)]; }
    const GridCell& at(int col, int row) const { return cells[static_cast<std::size_t>(row * columns + col)]; }
    const std::string& text(int col, int row) const { return at(col, row).text; }
    bool hidden(int col) const { return widths[static_cast<std::size_t>(col)] < 0; }
};

// Which draw handlers are attached, by the stage the reading has reached.
struct GridPainting {
    bool group = false;
    bool capacities = false;
    bool temperatures = false;
    bool cells = false;
};

// Pixel width of a text in the grid's font, for the columns that widen to their titles.
using TextWidth = std::function<int(const std::string&)>;
// A title's column is its widest line wide and this much more: the painter keeps 2 pixels off
// either side of a cell, and a title a pixel short of that wraps its last character.
inline constexpr int kTitlePadding = 6;

GridModel groupGrid(const RealtimeReading& r, bool painted, const TextWidth& width);
GridModel cellGrid(const RealtimeReading& r, bool painted);
GridModel temperatureGrid(const RealtimeReading& r, bool painted, const TextWidth& width);
GridModel capacityGrid(const RealtimeReading& r, bool painted);

// Rows of a point grid: ceil(points / groups) + 1, at least the title row.
int pointGridRows(int points, int groups);

struct PageVisibility {
    bool capacities = true;    // tsRCap
    bool temperatures = true;  // tsTmpr_InterCell
};
PageVisibility pagesFor(int equiType, int temperatures, int tiebars, int capacities);
// Tie-bars are read only when there are some and the type keeps them.
bool readsTiebars(int equiType, int tiebars);

}  // namespace bm
