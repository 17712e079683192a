/*
 * Puts a page's texts into reading order and flattens them to plain text. The pointers handed out
 * point into the page's own `texts`, so they last until that vector changes.
 */
#include "report/ReportDocument.h"

#include <algorithm>
#include <cmath>

namespace bm::report {

namespace {
// Texts whose tops round to the same tenth of a millimetre count as one line.
long long lineKey(double y) { return std::llround(y * 10); }
}  // namespace

std::vector<const DocText*> DocPage::readingOrder() const
{
    std::vector<const DocText*> out;
    for (const auto& t : texts)
        if (!t.text.empty()) out.push_back(&t);
    // Comparing rounded keys keeps the order consistent: tops 10.01 and 10.04 both give 100 and
    // are sorted by x. Equal positions keep their insertion order.
    std::stable_sort(out.begin(), out.end(), [](const DocText* a, const DocText* b) {
        if (lineKey(a->y) != lineKey(b->y)) return lineKey(a->y) < lineKey(b->y);
        return a->x < b->x;
    });
    return out;
}

const DocText* DocPage::find(const std::string& text) const
{
    for (const auto& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

std::string DocPage::dump() const
{
    std::string out;
    long long line = -1;
    for (const DocText* t : readingOrder()) {
        if (lineKey(t->y) != line) {
            if (!out.empty()) out += '\n';
            line = lineKey(t->y);
        } else {
            out += " | ";
        }
        out += t->text;
    }
    return out;
}

}  // namespace bm::report
