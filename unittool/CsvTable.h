#pragma once
// Reads comma-separated text in the form mdb-export writes it: a header row of column names,
// text fields in double quotes with a quote inside doubled, line breaks allowed inside quotes,
// rows ending in LF or CR LF.
#include <string>
#include <string_view>
#include <vector>

namespace ut {

struct CsvRow {
    int line = 0;  // line of the file where the row begins (from 1)
    std::vector<std::string> fields;
};

struct CsvTable {
    std::vector<CsvRow> rows;  // the header row included; blank lines are skipped
    std::string error;         // empty, or where and why reading stopped (a quote never closed,
                               // text after a closing quote); `rows` then holds the rows before it
};

CsvTable parseCsv(std::string_view text);

}  // namespace ut
