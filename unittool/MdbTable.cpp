/*
 * Reads chosen columns of one Access table through libmdb and returns each cell as UTF-8 text.
 * readMdbTable opens the file, finds the table, binds a buffer to each requested column, then
 * fetches rows, each fetch overwriting those buffers. Failures to open, find or bind throw
 * MdbError before any row is read.
 */
#include "MdbTable.h"

#include <mdbtools.h>

#include <cstring>
#include <memory>
#include <strings.h>

#include "TextCodes.h"

namespace ut {
namespace {

struct HandleCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableFreer {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

}  // namespace

bool opensAsMdb(const std::filesystem::path& file)
{
    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    return mdb != nullptr;
}

MdbRows readMdbTable(const std::filesystem::path& file, const std::string& table,
                     const std::vector<std::string>& columns)
{
    const std::string where = file.string() + ": ";
    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb) throw MdbError(where + "cannot open as an Access database");

    std::string tableName = table;  // libmdb takes a non-const name
    // Declared after mdb, so it is destroyed first, while the handle is still open.
    std::unique_ptr<MdbTableDef, TableFreer> def(mdb_read_table_by_name(mdb.get(), tableName.data(), MDB_TABLE));
    if (!def) throw MdbError(where + "no table " + table);
    if (!mdb_read_columns(def.get())) throw MdbError(where + "cannot read the columns of " + table);

    MdbRows out;
    const std::size_t n = columns.size();
    const std::size_t bindSize = mdb->bind_size;
    // Each bound column gets a buffer of the handle's bind size: libmdb copies at most that much.
    std::vector<std::vector<char>> buffers(n, std::vector<char>(bindSize + 1, '\0'));
    std::vector<int> lengths(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        int found = -1;
        for (unsigned int c = 0; c < def->num_cols; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
            // Names match without regard to case; out.columns takes the spelling found in the
            // file.
            if (strcasecmp(col->name, columns[k].c_str()) == 0) {
                found = static_cast<int>(c);
                out.columns.emplace_back(col->name);
                break;
            }
        }
        if (found < 0) throw MdbError(where + "table " + table + " has no column " + columns[k]);
        // libmdb numbers columns from 1. It keeps both pointers, so buffers and lengths must not
        // be resized until fetching ends.
        mdb_bind_column(def.get(), found + 1, buffers[k].data(), &lengths[k]);
    }

    // libmdb converts text to the charset named by MDB_ICONV, UTF-8 unless that is set.
    const std::string charset = mdb_target_charset(mdb.get()) ? mdb_target_charset(mdb.get()) : "UTF-8";
    const bool utf8 = strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0;

    mdb_rewind_table(def.get());
    while (mdb_fetch_row(def.get())) {
        std::vector<std::string> row;
        row.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t len = lengths[k] < 0 ? 0 : static_cast<std::size_t>(lengths[k]);
            // The text ends at the reported length or the first NUL, whichever comes first, and
            // never runs past the bind size.
            len = std::min(len, ::strnlen(buffers[k].data(), bindSize));
            std::string value(buffers[k].data(), len);
            // Only text in another charset needs converting; UTF-8 is moved as it is.
            row.push_back(utf8 ? std::move(value) : toUtf8(value, charset.c_str()));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace ut
