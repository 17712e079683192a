#pragma once
// A worksheet as data: the cells a window exports, its merged title and its fonts. Rows and
// columns count from 1. A cell whose text reads as a plain decimal number is stored as a number
// (as a spreadsheet takes typed-in text), unless it is marked as text (the leading "'" of a
// typed-in cell), which keeps texts such as "53.500" or a time stamp exactly as shown.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bm::report {

enum class CellKind { Auto, Text };

struct SheetCell {
    std::string text;
    CellKind kind = CellKind::Auto;
};

struct SheetRange {
    int firstRow = 1, firstCol = 1, lastRow = 1, lastCol = 1;
    bool contains(int row, int col) const
    {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
};

struct MergedTitle {
    SheetRange range;
    std::string text;
    bool bold = false;
};

class Sheet {
public:
    explicit Sheet(std::string name = {}) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    void set(int row, int col, std::string text, CellKind kind = CellKind::Auto);
    // A range merged, centred horizontally and given a text (cells inside it are dropped).
    void mergeTitle(SheetRange range, std::string text, bool bold = false);
    // Font size of every cell in the range (later calls win where they overlap).
    void setFontSize(SheetRange range, double points);
    void setFontSizeOfColumns(int firstCol, int lastCol, double points);
    void setColumnWidth(int col, double width);
    // The caption of the spreadsheet program's window: the workbook's title property.
    void setCaption(std::string caption) { caption_ = std::move(caption); }
    const std::string& caption() const { return caption_; }

    const std::map<std::pair<int, int>, SheetCell>& cells() const { return cells_; }
    const std::optional<MergedTitle>& title() const { return title_; }
    // The cell's text, "" when empty; the title for the top-left cell of its range.
    std::string text(int row, int col) const;
    std::optional<CellKind> kind(int row, int col) const;
    std::optional<double> fontSize(int row, int col) const;
    const std::vector<std::pair<SheetRange, double>>& fontSizes() const { return fontSizes_; }
    const std::map<int, double>& columnWidths() const { return widths_; }

    // The number a cell holds when written, or nullopt when it is written as text.
    static std::optional<double> numberOf(const SheetCell& cell);

private:
    std::string name_;
    std::string caption_;
    std::map<std::pair<int, int>, SheetCell> cells_;
    std::optional<MergedTitle> title_;
    std::vector<std::pair<SheetRange, double>> fontSizes_;
    std::map<int, double> widths_;
};

}  // namespace bm::report
