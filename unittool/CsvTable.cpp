/*
 * Splits comma-separated text into rows in one pass. run() repeats step() until the input ends or
 * an error is set; fields gather in field_, move into row_ and from there into the table. A Reader
 * serves one run, since its result is moved out.
 */
#include "CsvTable.h"

namespace ut {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    CsvTable run()
    {
        row_.line = 1;
        while (i_ < text_.size() && out_.error.empty()) step();
        if (!out_.error.empty()) return std::move(out_);
        // Picks up a last row that has no line break after it.
        if (!field_.empty() || quoted_ || !row_.fields.empty()) endRow();
        return std::move(out_);
    }

private:
    void step()
    {
        const char c = text_[i_];
        // A quote opens quoting only at the start of a field; in a"b it is plain text.
        if (c == '"' && field_.empty() && !quoted_) {
            readQuoted();
        } else if (c == ',') {
            endField();
            ++i_;
        } else if (c == '\r' && i_ + 1 < text_.size() && text_[i_ + 1] == '\n') {
            ++i_;
        } else if (c == '\n') {
            ++line_;
            // line_ is raised first because endRow stamps the next row with it.
            endRow();
            ++i_;
        } else if (quoted_) {
            out_.error = "line " + std::to_string(line_) + ": text after a closing quote";
        } else {
            field_ += c;
            ++i_;
        }
    }

    void readQuoted()
    {
        const int startLine = line_;
        ++i_;
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '"') {
                if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
                    // "a""b" yields a"b.
                    field_ += '"';
                    i_ += 2;
                    continue;
                }
                ++i_;
                quoted_ = true;
                return;
            }
            if (c == '\n') ++line_;
            field_ += c;
            ++i_;
        }
        out_.error = "line " + std::to_string(startLine) + ": quote never closed";
    }

    void endField()
    {
        row_.fields.push_back(std::move(field_));
        field_.clear();
        quoted_ = false;
    }

    void endRow()
    {
        endField();
        // A row holding just "" counts as blank too, while a lone comma makes two empty fields and
        // is kept.
        const bool blank = row_.fields.size() == 1 && row_.fields[0].empty();
        if (!blank) out_.rows.push_back(std::move(row_));
        row_ = CsvRow{};
        row_.line = line_;
    }

    std::string_view text_;
    std::size_t i_ = 0;
    int line_ = 1;
    CsvRow row_;
    std::string field_;
    bool quoted_ = false;  // the current field was quoted and its quote is closed
    CsvTable out_;
};

}  // namespace

CsvTable parseCsv(std::string_view text) { return Reader(text).run(); }

}  // namespace ut
