#pragma once
// TDM: the register catalogue, table Info_register of "DB.mdb" beside the program, or, where
// no Access file is installed, the same table exported by mdb-export into "DB.csv".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ut {

struct CatalogueRow {
    std::string addrH;  // high byte of the register address, two hexadecimal digits of text
    std::string addrL;  // low byte
    std::string name;
};

inline constexpr std::size_t kMaxCatalogueRows = 1000;

// Ordered by Addr_H, then Addr_L, as text without regard to case (as Access orders text); rows
// that tie keep their order. At most the first 1000.
std::vector<CatalogueRow> orderCatalogue(std::vector<CatalogueRow> rows);

struct CatalogueRead {
    std::vector<CatalogueRow> rows;  // in file order
    std::string error;               // empty, or what stopped the reading (rows keep what was read)
};
// The bytes of a DB.csv (UTF-8 or code page 936) with a header naming Addr_H, Addr_L and Name.
CatalogueRead catalogueFromCsv(std::string_view fileBytes);
CatalogueRead catalogueFromMdb(const std::filesystem::path& mdbFile);

class TDM {
public:
    // root: the folder of "DB.mdb" / "DB.csv".
    explicit TDM(std::filesystem::path root);

    // Opens the catalogue; when it cannot be opened, the error box and false. The tool goes on
    // with an empty catalogue then.
    bool connect();
    bool connected() const { return source_ != Source::None; }
    // The file in use ("DB.mdb" or "DB.csv"), empty when not connected.
    std::filesystem::path file() const;

    // Reads the table anew (so an edited catalogue shows on the next activation), ordered and
    // cut to 1000 rows. Errors while reading are not shown: the rows read so far are kept.
    std::vector<CatalogueRow> LoadCatalogue() const;

private:
    enum class Source { None, Mdb, Csv };
    CatalogueRead read() const;

    std::filesystem::path root_;
    Source source_ = Source::None;
};

}  // namespace ut
