#pragma once
// A prepared report: pages of positioned texts and lines, in millimetres from the paper's top
// left corner. Tests compare it with expected content; the printing layer paints it.
#include <string>
#include <vector>

#include "report/ReportTemplate.h"

namespace bm::report {

struct DocText {
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    TextStyle style;
    std::string memo;  // the template memo it came from
};

struct DocLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct DocPage {
    std::vector<DocText> texts;
    std::vector<DocLine> lines;

    // Texts in reading order (top to bottom, then left to right), empty ones left out.
    std::vector<const DocText*> readingOrder() const;
    // The first text equal to `text`, or nullptr.
    const DocText* find(const std::string& text) const;
    // Every text of the page in reading order, one line per band row, cells separated by " | ".
    std::string dump() const;
};

struct ReportDocument {
    double pageWidth = 210, pageHeight = 297;
    std::string fontFamily = "Arial";
    std::vector<DocPage> pages;

    bool landscape() const { return pageWidth > pageHeight; }
};

}  // namespace bm::report
