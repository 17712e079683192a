/*
 * Loads the register catalogue from an Access file or its CSV export and returns it sorted and
 * capped. TDM::connect picks the source and must succeed before LoadCatalogue gives any rows. Both
 * readers return rows together with an error text instead of throwing for a bad file, so a partly
 * read catalogue is still ordered and used, and the error goes to stderr.
 */
#include "DataModule.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Boxes.h"
#include "CsvTable.h"
#include "MdbTable.h"
#include "TextCodes.h"

namespace ut {
namespace {

const char* const kTable = "Info_register";

// Folds ASCII letters only; other bytes compare by unsigned value, so UTF-8 text sorts after
// ASCII. When one text is the start of the other, the shorter comes first.
int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool sameNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }

bool readWholeFile(const std::filesystem::path& p, std::string& bytes)
{
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    return !f.bad();
}

}  // namespace

std::vector<CatalogueRow> orderCatalogue(std::vector<CatalogueRow> rows)
{
    // The order is that of text, not of numbers: "0A" comes before "0b", but "10" before "9".
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow& a, const CatalogueRow& b) {
        const int h = compareNoCase(a.addrH, b.addrH);
        return h != 0 ? h < 0 : compareNoCase(a.addrL, b.addrL) < 0;
    });
    // Cutting after the sort keeps the rows that come first in address order, wherever they stood
    // in the file.
    if (rows.size() > kMaxCatalogueRows) rows.resize(kMaxCatalogueRows);
    return rows;
}

CatalogueRead catalogueFromCsv(std::string_view fileBytes)
{
    CatalogueRead out;
    const CsvTable table = parseCsv(catalogueFileText(fileBytes));
    // Only a table without any row ends here; an error further down the file still lets the rows
    // before it through.
    if (table.rows.empty()) {
        out.error = table.error.empty() ? "no header row" : table.error;
        return out;
    }
    const auto& header = table.rows.front().fields;
    auto column = [&](std::string_view name) -> int {
        for (std::size_t c = 0; c < header.size(); ++c)
            if (sameNoCase(header[c], name)) return static_cast<int>(c);
        return -1;
    };
    const int h = column("Addr_H"), l = column("Addr_L"), n = column("Name");
    if (h < 0 || l < 0 || n < 0) {
        out.error = "the header names no Addr_H, Addr_L and Name";
        return out;
    }
    for (std::size_t r = 1; r < table.rows.size(); ++r) {
        const auto& f = table.rows[r].fields;
        // Equal field counts also guarantee that h, l and n are valid indexes into f.
        if (f.size() != header.size()) {
            std::fprintf(stderr, "DB.csv line %d: %zu fields where the header has %zu; row skipped\n",
                         table.rows[r].line, f.size(), header.size());
            continue;
        }
        out.rows.push_back({f[static_cast<std::size_t>(h)], f[static_cast<std::size_t>(l)],
                            f[static_cast<std::size_t>(n)]});
    }
    out.error = table.error;
    return out;
}

CatalogueRead catalogueFromMdb(const std::filesystem::path& mdbFile)
{
    CatalogueRead out;
    try {
        const MdbRows t = readMdbTable(mdbFile, kTable, {"Addr_H", "Addr_L", "Name"});
        out.rows.reserve(t.rows.size());
        // The cells of r come in the order of the names requested above, whatever their order in
        // the table.
        for (const auto& r : t.rows) out.rows.push_back({r[0], r[1], r[2]});
    } catch (const std::exception& e) {
        // A throw from readMdbTable leaves rows empty, because copying starts only once it has
        // returned.
        out.error = e.what();
    }
    return out;
}

TDM::TDM(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path TDM::file() const
{
    switch (source_) {
    case Source::Mdb: return root_ / "DB.mdb";
    case Source::Csv: return root_ / "DB.csv";
    case Source::None: break;
    }
    return {};
}

bool TDM::connect()
{
    // Connecting is opening the file; a table that is missing or damaged only leaves the list
    // short when it is read.
    std::error_code ec;
    // With ec, a failed check counts as no DB.mdb instead of throwing. If DB.mdb exists but does
    // not open, DB.csv is not tried.
    const bool mdb = std::filesystem::exists(root_ / "DB.mdb", ec);
    const std::filesystem::path path = root_ / (mdb ? "DB.mdb" : "DB.csv");
    const bool opens = mdb ? opensAsMdb(path) : std::ifstream(path, std::ios::binary).is_open();
    if (!opens) {
        std::fprintf(stderr, "unittool: cannot open the register catalogue %s\n", path.string().c_str());
        // Resets the source so that a failed reconnect does not leave an earlier one in use.
        source_ = Source::None;
        showError("数据库操作", "当前数据库打开失败，请核对数据库服务器的连接设置信息。");
        return false;
    }
    source_ = mdb ? Source::Mdb : Source::Csv;
    return true;
}

CatalogueRead TDM::read() const
{
    if (source_ == Source::Mdb) return catalogueFromMdb(file());
    if (source_ == Source::Csv) {
        std::string bytes;
        if (!readWholeFile(file(), bytes)) return {{}, "cannot read the file"};
        return catalogueFromCsv(bytes);
    }
    return {{}, "no catalogue"};
}

std::vector<CatalogueRow> TDM::LoadCatalogue() const
{
    if (source_ == Source::None) return {};
    const CatalogueRead r = read();
    if (!r.error.empty()) std::fprintf(stderr, "unittool: %s: %s\n", file().string().c_str(), r.error.c_str());
    return orderCatalogue(r.rows);
}

}  // namespace ut
