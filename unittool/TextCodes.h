#pragma once
// Text encodings at the catalogue's boundary: libmdb hands out UTF-8 (or the charset named by
// MDB_ICONV), and a DB.csv is UTF-8 when mdb-export wrote it or code page 936 when it was
// saved on a Chinese Windows desktop. Inside the tool all text is UTF-8.
#include <string>
#include <string_view>

namespace ut {

bool isUtf8(std::string_view bytes);
// Converts with iconv; an unconvertible byte becomes "?". Throws std::runtime_error when iconv
// does not know `fromCharset`.
std::string toUtf8(std::string_view bytes, const char* fromCharset);
// A whole DB.csv: a UTF-8 byte-order mark is dropped; text that is not UTF-8 is read as code
// page 936.
std::string catalogueFileText(std::string_view bytes);

}  // namespace ut
