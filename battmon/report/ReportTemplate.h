#pragma once
// A report template as data: the page, its bands and the memos on them. Lengths are in
// millimetres, font sizes in pixels of 1/96 inch (as report designers give them). A memo's text
// may hold variables in brackets ("站点名称：[TS_Name]"), filled in when the report is prepared.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm::report {

enum class Align { Left, Center, Right };

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kTeal = 0x008080;

struct TextStyle {
    double fontPx = 13;
    bool bold = false;
    std::uint32_t color = kBlack;                 // 0xRRGGBB
    std::optional<std::uint32_t> background;      // none = transparent
    Align align = Align::Left;
    bool wrap = false;                            // break lines to the memo's width
    bool frame = false;                           // a thin border round the memo
    bool operator==(const TextStyle&) const = default;
};

struct Memo {
    std::string name;  // as a window names it when it sets its text before printing
    double x = 0, y = 0, w = 0, h = 0;  // within the band
    std::string text;
    TextStyle style;
    bool visible = true;
};

struct Rule {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // within the band
};

struct Band {
    double height = 0;
    std::vector<Memo> memos;
    std::vector<Rule> rules;
};

struct ReportTemplate {
    double pageWidth = 210, pageHeight = 297;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    int columns = 1;           // the data band is laid out in this many columns
    double columnWidth = 190;
    std::string fontFamily = "Arial";
    Band pageHeader;    // top of every page
    Band reportTitle;   // once, below the page header of the first page
    Band columnHeader;  // above every column of data rows on every page
    Band data;          // one per row of the data set
    Band pageFooter;    // bottom of every page; "[Page]" and "[TotalPages#]" are known here

    bool landscape() const { return pageWidth > pageHeight; }
    // The memo of that name in any band, or nullptr.
    Memo* memo(const std::string& name);
    const Memo* memo(const std::string& name) const;
    // Sets a memo's text; false when the template has no such memo.
    bool setMemoText(const std::string& name, const std::string& text);
};

}  // namespace bm::report
