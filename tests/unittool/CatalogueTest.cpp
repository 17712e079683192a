/*
 * Checks the path that turns a register catalogue on disk into the ordered rows offered to the
 * user. The lower steps come first: readMdbTable on a real Access file, parseCsv on raw text,
 * catalogueFromCsv mapping columns by header, and orderCatalogue sorting. The later tests mostly
 * drive TDM as a whole on a temporary directory, where connect() has to succeed before
 * LoadCatalogue() gives rows. Tests that expect or rule out message boxes install a RecordingBoxes
 * before calling connect(), so that it catches what connect() shows.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "RecordingBoxes.h"
#include "support/TempRoot.h"
#include "unittool/CsvTable.h"
#include "unittool/DataModule.h"
#include "unittool/MdbTable.h"
#include "unittool/TextCodes.h"

using namespace ut;
using bmtest::TempRoot;
using bmtest::writeFileBytes;

namespace {

// BATTMON_SOURCE_DIR must be set in the environment, since the fixtures are read from the source
// tree.
std::filesystem::path Fixture(const std::string& name)
{
    return std::filesystem::path(std::getenv("BATTMON_SOURCE_DIR")) / "tests/fixtures/mdb" / name;
}

// Builds one CSV line with the address split into two hex bytes: 456 is 0x01C8, so the line starts
// with "01","C8". The name is quoted but not escaped, so it must hold no quote itself.
std::string Row(int addr, const std::string& name)
{
    char buf[32];
    // For addresses up to 0xFFFF this writes ten characters and the terminator, well within the
    // buffer.
    std::snprintf(buf, sizeof buf, "\"%02X\",\"%02X\",", addr >> 8, addr & 0xFF);
    return buf + ("\"" + name + "\"\n");
}

const char* const kOpenFailed = "当前数据库打开失败，请核对数据库服务器的连接设置信息。";

}  // namespace

// --- libmdb on a real Access file -------------------------------------------------------------

TEST(UnittoolMdb, ReadsTheChosenColumnsOfARealAccessFile)
{
    // "idcol" is asked for in lower case on purpose: columns match without regard to case, and the
    // result carries the table's own spelling.
    const MdbRows t = readMdbTable(Fixture("DateTestDatabase.mdb"), "DateTest", {"idcol", "ShortTextCol", "LongTextCol"});
    EXPECT_EQ(t.columns, (std::vector<std::string>{"IDCol", "ShortTextCol", "LongTextCol"}));
    ASSERT_EQ(t.rows.size(), 6u);
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"1", "Hello", "Hello"}));
    EXPECT_EQ(t.rows[1], (std::vector<std::string>{"2", "Year 1999", "Year 9999"}));
    EXPECT_EQ(t.rows[3], (std::vector<std::string>{"4", "Pre-1000 years", "Pre-1000 years"}));
    // The line break inside a field must come through as CR LF, unchanged.
    EXPECT_EQ(t.rows[5], (std::vector<std::string>{"6", "No new line", "New line\r\nin field"}));
    for (const auto& r : t.rows)
        for (const auto& v : r) EXPECT_TRUE(isUtf8(v)) << v;
}

TEST(UnittoolMdb, MissingFileTableOrColumnIsAnError)
{
    const auto file = Fixture("DateTestDatabase.mdb");
    EXPECT_THROW(readMdbTable(file, "Info_register", {"Name"}), MdbError);
    // One unknown column fails the whole read, even though IDCol exists.
    EXPECT_THROW(readMdbTable(file, "DateTest", {"IDCol", "Addr_H"}), MdbError);
    EXPECT_THROW(readMdbTable(Fixture("no-such.mdb"), "DateTest", {"IDCol"}), MdbError);
    // Here the file exists but is no Access database, which is a different failure from the
    // missing file above.
    EXPECT_THROW(readMdbTable(Fixture("README.md"), "DateTest", {"IDCol"}), MdbError);
    EXPECT_TRUE(opensAsMdb(file));
    EXPECT_FALSE(opensAsMdb(Fixture("README.md")));
}

// What mdb-export writes is what the CSV catalogue reads: the same values as libmdb gives.
TEST(UnittoolMdb, MdbExportOutputParsesToTheSameValuesAsLibmdb)
{
    QProcess p;
    p.start("mdb-export", {QString::fromStdString(Fixture("DateTestDatabase.mdb").string()), "DateTest"});
    // The tool is optional on a build machine, so its absence skips the test instead of failing
    // it.
    if (!p.waitForStarted()) GTEST_SKIP() << "mdb-export is not installed";
    ASSERT_TRUE(p.waitForFinished());
    const QByteArray out = p.readAllStandardOutput();
    const CsvTable csv = parseCsv(std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
    ASSERT_TRUE(csv.error.empty()) << csv.error;
    // The header line plus the six data rows.
    ASSERT_EQ(csv.rows.size(), 7u);
    const auto& header = csv.rows[0].fields;
    EXPECT_EQ(header.front(), "IDCol");
    // The export holds all columns of the table, so positions are looked up by name and not
    // assumed to match the three asked of libmdb.
    const auto col = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const MdbRows t = readMdbTable(Fixture("DateTestDatabase.mdb"), "DateTest", {"IDCol", "ShortTextCol", "LongTextCol"});
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        // Row 0 of the CSV is the header, so libmdb row r is CSV row r + 1.
        const auto& f = csv.rows[r + 1].fields;
        ASSERT_EQ(f.size(), header.size());
        EXPECT_EQ(f[col("IDCol")], t.rows[r][0]);
        EXPECT_EQ(f[col("ShortTextCol")], t.rows[r][1]);
        EXPECT_EQ(f[col("LongTextCol")], t.rows[r][2]);
    }
}

// --- the CSV form ----------------------------------------------------------------------------

TEST(UnittoolCsv, QuotesDoubledQuotesLineBreaksAndCrLf)
{
    const CsvTable t = parseCsv("A,B,C\r\n1,\"x, \"\"y\"\"\",\"two\r\nlines\"\r\n\n2,,\"\"\n3,z,w");
    ASSERT_TRUE(t.error.empty()) << t.error;
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows[1].fields, (std::vector<std::string>{"1", "x, \"y\"", "two\r\nlines"}));
    EXPECT_EQ(t.rows[2].fields, (std::vector<std::string>{"2", "", ""}));
    EXPECT_EQ(t.rows[2].line, 5);
    EXPECT_EQ(t.rows[3].fields, (std::vector<std::string>{"3", "z", "w"}));
}

TEST(UnittoolCsv, AnUnclosedQuoteStopsReadingAndKeepsTheRowsBefore)
{
    const CsvTable t = parseCsv("A,B\n1,2\n3,\"open\n4,5\n");
    EXPECT_EQ(t.error, "line 3: quote never closed");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[1].fields, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(parseCsv("A\n\"x\"y\n").error, "line 2: text after a closing quote");
}

TEST(UnittoolCatalogue, CsvMapsByHeaderNameWhateverTheColumnOrder)
{
    // The header differs in case and order and has an extra ID column. The high byte therefore has
    // to come from the fourth field and the low byte from the third.
    const CatalogueRead r = catalogueFromCsv("ID,name,ADDR_L,Addr_H\n7,\"告警状态字\",\"C8\",\"01\"\n");
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].addrH, "01");
    EXPECT_EQ(r.rows[0].addrL, "C8");
    EXPECT_EQ(r.rows[0].name, "告警状态字");
}

TEST(UnittoolCatalogue, ACsvInCodePage936ReadsAsTheSameChineseName)
{
    // "告警状态字" in code page 936, as a Chinese Windows desktop saves it.
    const std::string gbk = "\xB8\xE6\xBE\xAF\xD7\xB4\xCC\xAC\xD7\xD6";
    const CatalogueRead r = catalogueFromCsv("Addr_H,Addr_L,Name\r\n\"01\",\"C8\",\"" + gbk + "\"\r\n");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].name, "告警状态字");
    // A UTF-8 byte order mark must not become part of the first header name, or Addr_H would not
    // be found. The literal is split after \xBF because the A that follows would otherwise be read
    // as another hex digit of the escape.
    const CatalogueRead bom = catalogueFromCsv("\xEF\xBB\xBF" "Addr_H,Addr_L,Name\n\"01\",\"C8\",\"告警\"\n");
    ASSERT_EQ(bom.rows.size(), 1u);
    EXPECT_EQ(bom.rows[0].name, "告警");
}

TEST(UnittoolCatalogue, RowsWithTheWrongFieldCountAreSkippedAndAHeaderWithoutTheColumnsIsAnError)
{
    // The first data row has two fields where the header has three. It is dropped alone, and the
    // row after it is still read.
    const CatalogueRead r = catalogueFromCsv("Addr_H,Addr_L,Name\n\"01\",\"C8\"\n\"01\",\"DC\",\"内阻测试命令\"\n");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].addrL, "DC");
    EXPECT_FALSE(catalogueFromCsv("Addr_H,Addr_L\n\"01\",\"C8\"\n").error.empty());
    EXPECT_FALSE(catalogueFromCsv("").error.empty());
}

TEST(UnittoolCatalogue, OrderedByAddrHThenAddrL_AsTextWithoutCase)
{
    // Ignoring case, "dc" and "DC" are equal, so b and e keep their input order. A plain byte
    // comparison would put "DC" first and give e before b.
    const auto rows = orderCatalogue({{"01", "dc", "b"}, {"00", "FF", "a"}, {"01", "0A", "c"}, {"01", "DB", "d"},
                                      {"01", "DC", "e"}});
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d", "b", "e"}));
}

// --- TDM: the file beside the program --------------------------------------------------------

TEST(UnittoolCatalogue, With1200RowsOnlyTheFirst1000InAddressOrderAreOffered)
{
    TempRoot root;
    std::vector<int> addrs(1200);
    for (int i = 0; i < 1200; ++i) addrs[static_cast<std::size_t>(i)] = i * 3;
    // Shuffling makes the test fail if the list is cut to 1000 before it is sorted. The fixed seed
    // keeps the file order repeatable.
    std::shuffle(addrs.begin(), addrs.end(), std::mt19937(7));
    std::string csv = "Addr_H,Addr_L,Name\n";
    for (int a : addrs) csv += Row(a, "寄存器" + std::to_string(a));
    writeFileBytes(root / "DB.csv", csv);

    uttest::RecordingBoxes boxes;
    TDM dm(root.path());
    ASSERT_TRUE(dm.connect());
    const auto rows = dm.LoadCatalogue();
    ASSERT_EQ(rows.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        // The addresses are multiples of 3, so the last row offered is 999 * 3 = 2997, or
        // "0B","B5". Sorting as text agrees with numeric order here because both parts are two
        // upper-case hex digits.
        const int a = i * 3;
        char h[3], l[3];
        std::snprintf(h, sizeof h, "%02X", a >> 8);
        std::snprintf(l, sizeof l, "%02X", a & 0xFF);
        ASSERT_EQ(rows[static_cast<std::size_t>(i)].addrH, h);
        ASSERT_EQ(rows[static_cast<std::size_t>(i)].addrL, l);
        ASSERT_EQ(rows[static_cast<std::size_t>(i)].name, "寄存器" + std::to_string(a));
    }
    // Cutting the list to 1000 happens without any message box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolCatalogue, ACatalogueOf12RowsOffersExactly12)
{
    TempRoot root;
    std::string csv = "Addr_H,Addr_L,Name\n";
    // Addresses 456 to 467, written as 01C8 to 01D3, are distinct and far below the limit of 1000.
    for (int i = 0; i < 12; ++i) csv += Row(456 + i, "名" + std::to_string(i));
    writeFileBytes(root / "DB.csv", csv);
    TDM dm(root.path());
    ASSERT_TRUE(dm.connect());
    EXPECT_EQ(dm.LoadCatalogue().size(), 12u);
}

TEST(UnittoolCatalogue, NoCatalogueFile_ShowsTheDatabaseErrorBoxAndGivesAnEmptyList)
{
    TempRoot root;
    uttest::RecordingBoxes boxes;
    TDM dm(root.path());
    EXPECT_FALSE(dm.connect());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "数据库操作");
    EXPECT_EQ(boxes.shown[0].text, kOpenFailed);
    EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Error);
    EXPECT_TRUE(dm.LoadCatalogue().empty());
    // A later activation reads again, but shows no second box.
    writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n\"01\",\"C8\",\"x\"\n");
    // connect() is not called again, so the DB.csv that now exists still gives no rows.
    EXPECT_TRUE(dm.LoadCatalogue().empty());
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(UnittoolCatalogue, ADbMdbThatIsNoAccessFile_ShowsTheErrorBoxEvenWithACsvBesideIt)
{
    TempRoot root;
    // A DB.mdb that is present decides the outcome: when it cannot be opened, there is no fallback
    // to the valid DB.csv.
    writeFileBytes(root / "DB.mdb", "not an access file");
    writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n\"01\",\"C8\",\"x\"\n");
    uttest::RecordingBoxes boxes;
    TDM dm(root.path());
    EXPECT_FALSE(dm.connect());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{kOpenFailed});
}

TEST(UnittoolCatalogue, AnAccessFileWithoutTheTable_OpensAndOffersNothing)
{
    TempRoot root;
    std::filesystem::copy_file(Fixture("DateTestDatabase.mdb"), root / "DB.mdb");
    uttest::RecordingBoxes boxes;
    TDM dm(root.path());
    // connect() judges only whether the database opens. A missing catalogue table shows up later
    // as an empty list, without a box.
    EXPECT_TRUE(dm.connect());
    EXPECT_EQ(dm.file(), root / "DB.mdb");
    EXPECT_TRUE(dm.LoadCatalogue().empty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolCatalogue, TheCatalogueIsReadAnewOnEveryLoad)
{
    TempRoot root;
    writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n\"01\",\"C8\",\"a\"\n");
    TDM dm(root.path());
    ASSERT_TRUE(dm.connect());
    EXPECT_EQ(dm.LoadCatalogue().size(), 1u);
    // The file is replaced between two loads with no new connect(), so rows kept from the first
    // load would show up as a count of 1.
    writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n\"01\",\"C8\",\"a\"\n\"01\",\"DC\",\"b\"\n");
    EXPECT_EQ(dm.LoadCatalogue().size(), 2u);
}

TEST(UnittoolCatalogue, TheDemoCatalogueNamesTheTestCommandRegister)
{
    std::string bytes = bmtest::readFileBytes(std::filesystem::path(std::getenv("BATTMON_SOURCE_DIR")) /
                                              "unittool/demo/DB.csv");
    const CatalogueRead r = catalogueFromCsv(bytes);
    ASSERT_TRUE(r.error.empty()) << r.error;
    const auto rows = orderCatalogue(r.rows);
    const auto it = std::find_if(rows.begin(), rows.end(), [](const CatalogueRow& c) { return c.name == "内阻测试命令"; });
    ASSERT_NE(it, rows.end());
    // Joining the two halves compares the whole register address at once: "01" and "DC" give
    // "01DC".
    EXPECT_EQ(it->addrH + it->addrL, "01DC");
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const CatalogueRow& c) { return c.addrH + c.addrL == "01C8" && c.name == "告警状态字"; }));
}
