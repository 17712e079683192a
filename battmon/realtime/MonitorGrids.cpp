/*
 * Lays out a reading as grid models that hold texts, cell kinds, alarm colours and column widths.
 * Point grids place their points down the columns in repeated groups of a number column followed
 * by value columns. Texts are written first and painting marks come after, because a value's
 * colour is looked up through the number text beside it. An unpainted grid carries the same texts
 * but no value colours.
 */
#include "MonitorGrids.h"

#include <algorithm>
#include <sstream>

#include "realtime/RealtimeText.h"

namespace bm {

namespace {

constexpr int kFirstColumnWidth = 15;
constexpr const char* kCellTitles[] = {"电池编号", "电压\r\n(V)", "内阻\r\n(uΩ)"};
constexpr const char* kTemperatureTitles[] = {"编号", "温度\r\n(℃)", "连接条电阻\r\n(uΩ)"};
constexpr const char* kCapacityTitles[] = {"编号", "值\r\n(%)"};

// The widest line of a title, so that a two-part title is as wide as its wider part.
int titleWidth(const std::string& title, const TextWidth& width)
{
    int w = 0;
    std::istringstream in(title);
    for (std::string line; std::getline(in, line);) {
        // getline splits at '\n' only, so the '\r' before it would otherwise be measured with the
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        w = std::max(w, width(line));
    }
    return w;
}

// Columns only grow: with a default of 75, a title 80 wide gives 86 and one 40 wide leaves 75.
// Column 0 keeps its narrow width. Every other width is overwritten, so hidden columns must be
// marked afterwards.
void widenToTitles(GridModel& g, const TextWidth& width)
{
    for (int c = 1; c < g.columns; ++c)
        g.widths[static_cast<std::size_t>(c)] = std::max(g.defaultWidth, titleWidth(g.text(c, 0), width) + kTitlePadding);
}

// Point k's cell in a grid of column groups of `span` columns: down the columns first.
struct PointCell {
    int column;  // the group's number column
    int row;
};
// With 6 data rows and a span of 3, k = 7 falls into the second group: column 7 / 6 * 3 + 1 = 4,
// row 7 % 6 + 1 = 2. dataRows must be above zero, which the callers check first.
PointCell placePoint(int k, int dataRows, int span) { return {(k / dataRows) * span + 1, k % dataRows + 1}; }

void writeGroupTitles(GridModel& g, const char* const* titles, int span)
{
    for (int c = 1; c < g.columns; ++c) {
        auto& cell = g.at(c, 0);
        // The titles repeat with each group: for a span of 3, columns 1, 4, 7 and 10 get the first
        // one. titles must hold span entries.
        cell.text = titles[(c - 1) % span];
        cell.kind = (c - 1) % span == 0 ? CellKind::TitleSingleLine : CellKind::Title;
    }
}

// The point a value cell belongs to is the number written beside it.
CellColour pointColour(const GridModel& g, int valueCol, int row, int span, const std::vector<std::uint16_t>& bitmap)
{
    // Steps back to the first column of the group: for value column 6 and a span of 3, 5 / 3 * 3 +
    // 1 = 4.
    const int numberCol = ((valueCol - 1) / span) * span + 1;
    // Numbers count from 1 and bits from 0, so the cell beside "8" takes bit 7. Text that is no
    // number gives 0 and stays plain.
    const int number = std::atoi(g.text(numberCol, row).c_str());
    if (number < 1) return CellColour::Plain;
    return bitmapBit(bitmap, static_cast<std::size_t>(number - 1)) ? CellColour::Red : CellColour::Green;
}

// Marks a painted point grid's cells: numbers, values coloured by their bitmap (by column
// within the group; nullptr = not coloured), data rows bold or not.
void paintPoints(GridModel& g, int span, const std::vector<const std::vector<std::uint16_t>*>& bitmaps, bool boldData)
{
    g.painted = true;
    // Row 0 is left out, as writeGroupTitles has already set the kinds there.
    for (int r = 1; r < g.rows; ++r)
        for (int c = 1; c < g.columns; ++c) {
            auto& cell = g.at(c, r);
            // Set before the empty check, so blank cells get the weight too while their kind stays
            // plain.
            cell.bold = boldData;
            if (cell.text.empty()) continue;
            const int inGroup = (c - 1) % span;
            if (inGroup == 0) {
                cell.kind = CellKind::Number;
                continue;
            }
            cell.kind = CellKind::Value;
            // The number column has no bitmap, so the list starts with the first value column and
            // needs span - 1 entries.
            const auto* bitmap = bitmaps[static_cast<std::size_t>(inGroup - 1)];
            if (bitmap) cell.colour = pointColour(g, c, r, span, *bitmap);
        }
}

}  // namespace

GridModel::GridModel(int c, int r, int width)
    : columns(c), rows(r), defaultWidth(width), widths(static_cast<std::size_t>(c), width),
      cells(static_cast<std::size_t>(c * r))
{
    // Column 0 is the fixed first column and is narrower than the rest; a model without columns
    // has no width to set.
    if (c > 0) widths[0] = kFirstColumnWidth;
}

// 24 points in 4 groups need 6 data rows, so 7 in all; 25 points need 8. Without points only the
// title row remains.
int pointGridRows(int points, int groups) { return points > 0 ? (points + groups - 1) / groups + 1 : 1; }

GridModel groupGrid(const RealtimeReading& r, bool painted, const TextWidth& width)
{
    const auto titles = groupColumnTitles(r.equipmentType);
    // One column more than there are titles, for the fixed first column; title and group word c -
    // 1 both belong to column c.
    GridModel g(static_cast<int>(titles.size()) + 1, 2, 75);
    if (r.groupBlock.size() < r.groupBlockLength()) return g;  // the group row is not there yet
    const int firstNumberColumn = r.groupLayout().firstCellNumberColumn;
    for (int c = 1; c < g.columns; ++c) {
        auto& title = g.at(c, 0);
        title.text = titles[static_cast<std::size_t>(c - 1)];
        auto& value = g.at(c, 1);
        const auto word = static_cast<std::size_t>(c - 1);
        value.text = groupWordText(r.equipmentType, word, r.groupWord(word));
        if (!painted) continue;
        // The three cell number columns have one-line titles, the other columns may break theirs
        // in two.
        const bool numberColumn = c >= firstNumberColumn && c < firstNumberColumn + 3;
        title.kind = numberColumn ? CellKind::TitleSingleLine : CellKind::Title;
        value.kind = CellKind::Value;
        value.colour = r.groupColumnAlarm(c) ? CellColour::Red : CellColour::Green;
    }
    g.painted = painted;
    widenToTitles(g, width);
    // Comes after the widening, which would overwrite the -1 that marks a hidden column.
    for (int c = 1; c < g.columns; ++c)
        if (groupColumnHidden(r.equipmentType, c)) g.widths[static_cast<std::size_t>(c)] = -1;
    return g;
}

GridModel cellGrid(const RealtimeReading& r, bool painted)
{
    // 13 columns are the fixed one and four groups of number, voltage and resistance.
    GridModel g(13, pointGridRows(r.counts.N, 4), 80);
    // Fewer than two rows means no data rows, and placePoint would divide by zero.
    if (r.cellVoltages.empty() || g.rows < 2) return g;
    writeGroupTitles(g, kCellTitles, 3);
    const int R = g.rows - 1;
    for (int k = 0; k < r.counts.N; ++k) {
        const auto [col, row] = placePoint(k, R, 3);
        const auto i = static_cast<std::size_t>(k);
        g.at(col, row).text = pointNumberText(static_cast<std::size_t>(k));
        // Every configured cell gets its number, but a value only if it was read, so a partial
        // reading shows numbers with blanks beside them.
        if (i < r.cellVoltages.size()) g.at(col + 1, row).text = millivoltText(r.cellVoltages[i]);
        if (i < r.cellResistances.size()) g.at(col + 2, row).text = integerText(r.cellResistances[i]);
    }
    if (painted) paintPoints(g, 3, {&r.voltageAlarms, &r.resistanceAlarms}, true);
    return g;
}

GridModel temperatureGrid(const RealtimeReading& r, bool painted, const TextWidth& width)
{
    // Tie-bars count as none when the type does not keep them, so they neither add rows nor get
    // written.
    const int tiebars = readsTiebars(r.equipmentType, r.counts.I) ? r.counts.I : 0;
    GridModel g(13, pointGridRows(std::max(r.counts.T, tiebars), 4), 100);
    writeGroupTitles(g, kTemperatureTitles, 3);
    const int R = g.rows - 1;
    for (int k = 0; R > 0 && k < static_cast<int>(r.temperatures.size()) && k < r.counts.T; ++k) {
        const auto [col, row] = placePoint(k, R, 3);
        g.at(col, row).text = pointNumberText(static_cast<std::size_t>(k));
        g.at(col + 1, row).text = signMagnitudeText(r.temperatures[static_cast<std::size_t>(k)]);
    }
    // Tie-bar k shares its row and number cell with temperature k. Writing the number again
    // changes nothing there, and supplies it where there are more tie-bars than temperatures.
    for (int k = 0; R > 0 && k < static_cast<int>(r.tieBars.size()) && k < tiebars; ++k) {
        const auto [col, row] = placePoint(k, R, 3);
        g.at(col, row).text = pointNumberText(static_cast<std::size_t>(k));
        g.at(col + 2, row).text = integerText(r.tieBars[static_cast<std::size_t>(k)]);
    }
    if (!painted) return g;
    widenToTitles(g, width);
    // Alarms that are not there yet are passed as nullptr, which leaves the values plain; an empty
    // bitmap would have to be read as if it held an answer for each point.
    paintPoints(g, 3, {r.temperatureAlarms.empty() ? nullptr : &r.temperatureAlarms, r.tieBarAlarms.empty() ? nullptr : &r.tieBarAlarms},
                false);
    return g;
}

GridModel capacityGrid(const RealtimeReading& r, bool painted)
{
    // 7 columns are the fixed one and three groups of number and value.
    GridModel g(7, pointGridRows(r.counts.C, 3), 100);
    writeGroupTitles(g, kCapacityTitles, 2);
    const int R = g.rows - 1;
    // R is 0 when no capacities are configured; testing it first keeps placePoint from dividing by
    // it.
    for (int k = 0; R > 0 && k < static_cast<int>(r.capacities.size()) && k < r.counts.C; ++k) {
        const auto [col, row] = placePoint(k, R, 2);
        g.at(col, row).text = pointNumberText(static_cast<std::size_t>(k));
        g.at(col + 1, row).text = integerText(r.capacities[static_cast<std::size_t>(k)]);
    }
    if (painted) paintPoints(g, 2, {r.capacityAlarms.empty() ? nullptr : &r.capacityAlarms}, false);
    return g;
}

bool readsTiebars(int equiType, int tiebars) { return tiebars > 0 && traitsOf(equiType).tieBars; }

PageVisibility pagesFor(int equiType, int temperatures, int tiebars, int capacities)
{
    PageVisibility v;
    v.capacities = capacities > 0;
    // Temperatures and tie-bars share a page, so either one is enough to show it.
    v.temperatures = temperatures > 0 || readsTiebars(equiType, tiebars);
    return v;
}

}  // namespace bm
