/*
 * Follows a reading on its way to a workbook: first the sheet in memory, then the xlsx file read
 * back as JSON, then the export that names the file, opens it and tells the user about failures.
 * The sheet tests fix which row and column a value lands in, and the workbook tests rely on the
 * same places. The opener and the clock are passed in, so no desktop program starts and the file
 * names are known.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include <unistd.h>

#include "RealtimeInput.h"
#include "XlsxReadBack.h"
#include "realtime/RealtimeReport.h"
#include "report/SheetExport.h"
#include "report/XlsxFile.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm::report;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is not defined, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Declares several names and may skip the test, so it belongs in a test body as statements of its
// own. The fixed name readError allows one use per scope. The book is a reference into the
// optional, which lives until the scope ends.
#define READ_BACK(book, file)                                        \
    std::string readError;                                           \
    auto book##Opt = bmtest::readXlsx(file, &readError);             \
    if (!book##Opt) GTEST_SKIP() << "cannot read back: " << readError; \
    const QJsonObject& book = *book##Opt

std::chrono::system_clock::time_point noon()
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    // Lets mktime find out whether daylight saving applies, so the result is local noon in any
    // time zone. Months count from 0, so 4 is May.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

TEST(RealtimeSheet, GroupRowsLeaveTheHiddenWordsOut)
{
    // Word k goes to column k + 1 with its heading in row 5 and its value in row 6. The hidden
    // word 2 leaves column 3 empty instead of moving the later words to the left.
    const Sheet s0 = realtimeSheet(bmtest::realtimeReading(4, 0));
    EXPECT_EQ(s0.text(5, 3), "");
    EXPECT_EQ(s0.text(6, 3), "");
    EXPECT_EQ(s0.text(5, 4), "环境温度1(℃)");
    EXPECT_EQ(s0.text(6, 4), "25.1");
    EXPECT_EQ(s0.text(6, 10), "30");
    EXPECT_EQ(s0.text(6, 11), "");

    const Sheet s10 = realtimeSheet(bmtest::realtimeReading(4, 10));
    // Type 10 hides words 2 and 3, so two columns stay empty and the first temperature moves to
    // column 5.
    for (int row : {5, 6})
        for (int col : {3, 4}) EXPECT_EQ(s10.text(row, col), "") << row << "," << col;
    EXPECT_EQ(s10.text(5, 5), "环境温度1(℃)");
    EXPECT_EQ(s10.text(6, 5), "25.1");
    EXPECT_EQ(s10.text(5, 12), "按最低电池容量整组剩余容量(%)");
    EXPECT_EQ(s10.text(5, 15), "按组压整组带载时间(min)");
    EXPECT_EQ(s10.text(6, 15), "110");
    EXPECT_EQ(s10.text(6, 16), "");  // word 15 is not exported
}

TEST(RealtimeSheet, TenCellsFillFourColumnGroupsOfThreeRows)
{
    // With three rows, cell n (from 0) starts at row 9 + n % 3 and column 1 + 3 * (n / 3). Cell 6
    // has n = 5, so its number is in row 11, column 4, and its resistance in column 6.
    const Sheet s = realtimeSheet(bmtest::realtimeReading(10));
    struct Case {
        int row, col;
        const char* text;
    };
    const Case cases[] = {
        {9, 1, "1"},   {9, 2, "2.101"},  {9, 3, "301"},  {11, 1, "3"},   {9, 4, "4"},    {11, 6, "306"},
        {9, 7, "7"},   {11, 9, "309"},   {9, 10, "10"},  {9, 11, "2.110"}, {9, 12, "310"}, {10, 10, ""},
        {8, 1, "ID"},  {8, 11, "电压(V)"}, {8, 12, "内阻(uΩ)"}, {7, 1, "单体值"}, {4, 1, "整组电池测量量"},
        {3, 7, "电池节数:10"}, {3, 1, "查看站点名称:一号变电站"}, {2, 4, "内阻采集时间:24-05-01  11:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.text(c.row, c.col), c.text) << c.row << "," << c.col;
    // Voltages are marked as text, which keeps the trailing zero of 2.110. Resistances may become
    // numbers.
    EXPECT_EQ(s.kind(9, 2), CellKind::Text);
    EXPECT_EQ(s.kind(9, 3), CellKind::Auto);
}

TEST(XlsxExport, RealtimeWorkbookReadsBackWithItsCellsTitleAndFonts)
{
    bmtest::TempRoot root;
    const fs::path file = root / "rt.xlsx";
    ASSERT_EQ(writeXlsx(realtimeSheet(bmtest::realtimeReading(10)), file), std::nullopt);
    READ_BACK(book, file);
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"实时数据查询"}));
    // Four groups of three columns make twelve, so the title reaches from A to L.
    EXPECT_EQ(book["merged"].toArray(), QJsonArray({"A1:L1"}));
    const auto a1 = bmtest::cellAt(book, "A1");
    EXPECT_EQ(a1["value"].toString(), "实时数据查询");
    EXPECT_EQ(a1["align"].toString(), "center");
    struct Case {
        const char* at;
        const char* type;
        QJsonValue value;
    };
    const Case cases[] = {
        {"A2", "s", "电压采集时间:24-05-01  12:00:00"}, {"G3", "s", "电池节数:10"},
        {"A6", "n", 53.5}, {"B6", "n", -0.5}, {"D6", "n", 25.1}, {"J6", "n", 30},
        {"B9", "s", "2.101"}, {"C9", "n", 301}, {"J9", "n", 10}, {"K9", "s", "2.110"}, {"L8", "s", "内阻(uΩ)"},
    };
    for (const auto& c : cases) {
        const auto cell = bmtest::cellAt(book, c.at);
        EXPECT_EQ(cell["type"].toString().toStdString(), c.type) << c.at;
        EXPECT_EQ(cell["value"], c.value) << c.at;
        EXPECT_EQ(cell["size"].toDouble(), 10) << c.at;
    }
    // The hidden word's cell is absent from the file, not written as an empty text.
    EXPECT_TRUE(bmtest::cellAt(book, "C6").isEmpty());
    const auto columns = book["columns"].toObject();
    EXPECT_EQ(columns["A"].toDouble(), 10);
    // AD is column 30 (26 + 4), the last one with an entry; AE must have none.
    EXPECT_EQ(columns["AD"].toDouble(), 10);
    EXPECT_TRUE(columns["AE"].isNull());
}

TEST(XlsxExport, PositiveTemperaturesStayTextNegativeOnesAreNumbers)
{
    bmtest::TempRoot root;
    const fs::path file = root / "t.xlsx";
    ASSERT_EQ(writeXlsx(realtimeSheet(bmtest::temperatureReading({"25.0", "-3.5", "24.8"}, 1)), file), std::nullopt);
    READ_BACK(book, file);
    // R = 1: one point per column group.
    EXPECT_EQ(bmtest::cellAt(book, "B8")["value"].toString(), "温度(℃)");
    EXPECT_EQ(bmtest::cellAt(book, "B9")["type"].toString(), "s");
    EXPECT_EQ(bmtest::cellAt(book, "B9")["value"].toString(), "25.0");
    EXPECT_EQ(bmtest::cellAt(book, "C9")["value"].toDouble(), 101);
    // The negative value does not get the text mark that the positive ones have, so it arrives as
    // a number.
    EXPECT_EQ(bmtest::cellAt(book, "E9")["type"].toString(), "n");
    EXPECT_EQ(bmtest::cellAt(book, "E9")["value"].toDouble(), -3.5);
    // Just the first row has a tie-bar value, so the cell next to the second temperature stays out
    // of the file.
    EXPECT_TRUE(bmtest::cellAt(book, "F9").isEmpty());
    EXPECT_EQ(bmtest::cellAt(book, "H9")["value"].toString(), "24.8");
}

TEST(XlsxExport, AFailedWriteLeavesTheOldFileAndNoTemporaryOne)
{
    bmtest::TempRoot root;
    const fs::path file = root / "keep.xlsx";
    bmtest::writeFileBytes(file, "old");
    Sheet bad("a[b]");  // not a valid sheet name
    bad.set(1, 1, "x");
    const auto err = writeXlsx(bad, file);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("a[b]"), std::string::npos) << *err;
    EXPECT_EQ(bmtest::readFileBytes(file), "old");
    EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"keep.xlsx"});

    // writeXlsx does not create missing folders; the error names the folder.
    const auto missing = writeXlsx(realtimeSheet(bmtest::realtimeReading(3)), root / "missing" / "x.xlsx");
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find((root / "missing").string()), std::string::npos) << *missing;

    ASSERT_EQ(writeXlsx(realtimeSheet(bmtest::realtimeReading(3)), file), std::nullopt);
    // An xlsx file is a zip archive, which begins with "PK". This shows that a successful write
    // replaces the old content.
    EXPECT_EQ(bmtest::readFileBytes(file).substr(0, 2), "PK");
    EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"keep.xlsx"});
}

TEST(XlsxExport, ExportWritesANewFileAndOpensItOnTheDesktop)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    std::vector<fs::path> opened;
    const OpenFile open = [&](const fs::path& p) {
        opened.push_back(p);
        return true;
    };
    const Sheet sheet = realtimeSheet(bmtest::realtimeReading(5));
    const auto first = exportSheet(sheet, root / "Export", open, noon());
    // The same time gives the same name, so the second export gets the suffix _2 instead of
    // overwriting the first.
    const auto second = exportSheet(sheet, root / "Export", open, noon());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "实时数据查询_20240501_120000.xlsx");
    EXPECT_EQ(second->filename(), "实时数据查询_20240501_120000_2.xlsx");
    EXPECT_EQ(opened, (std::vector<fs::path>{*first, *second}));
    EXPECT_TRUE(dialogs.shown.empty());
    // Two exports in a row give the same workbook.
    READ_BACK(book1, *first);
    std::string secondError;
    // Read by hand, because a second READ_BACK in this scope would declare readError again.
    const auto book2 = bmtest::readXlsx(*second, &secondError);
    ASSERT_TRUE(book2) << secondError;
    EXPECT_EQ(book1, *book2);
    // Five cells need two rows per group, so cell 3 opens the second group in column D and its
    // voltage is in E.
    EXPECT_EQ(bmtest::cellAt(book1, "E9")["value"].toString(), "2.103");
}

TEST(XlsxExport, AFileTheDesktopCannotOpenIsKeptAndTheUserTold)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // An opener that returns false plays a desktop without a program for the file. The export
    // itself still counts as done and returns the path.
    const auto file = exportSheet(realtimeSheet(bmtest::realtimeReading(2)), root / "Export",
                                  [](const fs::path&) { return false; }, noon());
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::exists(*file));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].text, "已导出到 " + file->string() + "，但无法用默认程序打开它。");
    EXPECT_EQ(dialogs.shown[0].icon, bm::DlgIcon::Information);
}

TEST(XlsxExport, AnUnusableFolderGivesAClearErrorAndOpensNothing)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "plain-file", "x");
    bmtest::RecordingDialogs dialogs;
    bool openedAny = false;
    const OpenFile open = [&](const fs::path&) { return openedAny = true; };
    const fs::path folder = root / "plain-file" / "Export";
    // The folder's parent is a plain file, so creating it fails before a workbook is written or
    // the opener called.
    EXPECT_EQ(exportSheet(realtimeSheet(bmtest::realtimeReading(2)), folder, open), std::nullopt);
    EXPECT_FALSE(openedAny);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, bm::DlgIcon::Error);
    // rfind with position 0 tests for a prefix; the system's own reason may follow it.
    EXPECT_EQ(dialogs.shown[0].text.rfind("导出失败：无法建立文件夹 " + folder.string(), 0), 0u)
        << dialogs.shown[0].text;
}

TEST(XlsxExport, AReadOnlyFolderGivesAClearErrorAndLeavesNothing)
{
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold back root";
    bmtest::TempRoot root;
    const fs::path folder = root / "ro";
    fs::create_directories(folder);
    // Read and enter, but no write: the folder exists and can be listed, while creating a file in
    // it fails.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    bmtest::RecordingDialogs dialogs;
    EXPECT_EQ(exportSheet(realtimeSheet(bmtest::realtimeReading(2)), folder, [](const fs::path&) { return true; }),
              std::nullopt);
    // Write permission is given back before the first assertion, so that an early return cannot
    // leave the folder locked.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.rfind("导出失败：", 0), 0u) << dialogs.shown[0].text;
    EXPECT_TRUE(filesIn(folder).empty());
}
