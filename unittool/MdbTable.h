#pragma once
// Reads chosen columns of one table of an Access (.mdb) file with mdbtools' libmdb. Every value
// comes as text (UTF-8); a NULL value as an empty text.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ut {

class MdbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MdbRows {
    std::vector<std::string> columns;  // the table's own spelling of each asked column
    std::vector<std::vector<std::string>> rows;
};

// The file opens as an Access database (whatever tables it holds).
bool opensAsMdb(const std::filesystem::path& file);

// Column names are matched without regard to case, as Access does. Throws MdbError when the
// file cannot be opened or the table or a column is missing. Rows come in storage order.
MdbRows readMdbTable(const std::filesystem::path& file, const std::string& table,
                     const std::vector<std::string>& columns);

}  // namespace ut
