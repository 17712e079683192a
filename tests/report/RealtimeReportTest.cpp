/*
 * Lays out made-up readings as the printed real-time report and reads the finished pages back as
 * texts with positions and styles. The readings come from RealtimeInput.h, whose values follow
 * from the cell number, so expected strings can be worked out by hand. They go through
 * prepareRealtimeReport, except in the memo test, which works on the template before it is laid
 * out. The expectations cover the text dump, headings over values, the texts that change with the
 * shown page, and the spread over several pages.
 */
#include <gtest/gtest.h>

#include <set>

#include "RealtimeInput.h"
#include "realtime/RealtimeReport.h"

using namespace bm::report;
using bmtest::realtimeReading;
using bmtest::temperatureReading;

TEST(RealtimeReport, TenCellsPrintAsTheWindowShowsThem)
{
    // Cell n reads 2.1 + n/1000 V and 300 + n, so cell 1 gives 2.101 and 301, and cell 10 gives
    // 2.110 and 310. Ten cells over four column groups need three rows, so the groups hold 3, 3, 3
    // and 1 cells.
    const auto doc = prepareRealtimeReport(realtimeReading(10));
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_TRUE(doc.landscape());
    const std::string header = "编号 | 电压(V) | 内阻(uΩ)";
    // The dump joins the texts of one line with " | " and leaves out places without a text, which
    // is why the second and third cell rows end after three groups.
    EXPECT_EQ(doc.pages[0].dump(),
              "实时数据查询\n"
              "电压采集时间:24-05-01  12:00:00 | 内阻采集时间：24-05-01  11:00:00\n"
              "站点名称：一号变电站 | 电池组名称：1#组 | 电池节数：10\n"
              "整组电池测量量\n"
              "组压(V) | 充放电电流(A) | 环境温度1(℃) | 环境温度2(℃) | 最高电压电池号 | 最低电压电池号 | "
              "最高内阻电池号 | 均差值(mV) | 极差值(mV)\n"
              "53.5 | -0.5 | 25.1 | 24 | 3 | 7 | 5 | 12 | 30\n"
              "单体值\n" +
                  header + " | " + header + " | " + header + " | " + header +
                  "\n"
                  "1 | 2.101 | 301 | 4 | 2.104 | 304 | 7 | 2.107 | 307 | 10 | 2.110 | 310\n"
                  "2 | 2.102 | 302 | 5 | 2.105 | 305 | 8 | 2.108 | 308\n"
                  "3 | 2.103 | 303 | 6 | 2.106 | 306 | 9 | 2.109 | 309\n"
                  "1/1");
    const DocText* title = doc.pages[0].find("实时数据查询");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->style.color, kTeal);
    EXPECT_TRUE(title->style.bold);
    EXPECT_EQ(title->style.fontPx, 16);
    // find matches a whole text, so "1" is the number cell and not the "1/1" of the footer.
    EXPECT_EQ(doc.pages[0].find("1")->style.background, kTeal);
}

// Every printed heading of the group row stands over its own value, for both block layouts.
TEST(RealtimeReport, EveryGroupHeadingStandsOverItsValue)
{
    struct Case {
        int type;
        std::vector<std::pair<std::string, std::string>> headingOverValue;
    };
    // The same heading takes its value from a different word in each layout: 环境温度1 is word 3 for
    // type 0 and word 4 for type 10, which carries 65531 as an extra word 2. A shift by one would
    // put 1.2 under that heading.
    const Case cases[] = {
        {0, {{"组压(V)", "53.5"}, {"充放电电流(A)", "-0.5"}, {"环境温度1(℃)", "25.1"}, {"环境温度2(℃)", "24"},
             {"最高电压电池号", "3"}, {"最低电压电池号", "7"}, {"最高内阻电池号", "5"}, {"均差值(mV)", "12"},
             {"极差值(mV)", "30"}}},
        {10, {{"组压(V)", "53.5"}, {"充放电电流(A)", "-0.5"}, {"环境温度1(℃)", "25.1"}, {"环境温度2(℃)", "24"},
              {"最高电压电池号", "3"}, {"最低电压电池号", "7"}, {"最高内阻电池号", "5"}, {"均差值(mV)", "12"},
              {"极差值(mV)", "30"}, {"按最低电池容量整组剩余容量(%)", "80"},
              {"按最低电池容量整组带载时间(min)", "120"}, {"按组压整组剩余容量(%)", "75"}, {"按组压整组带载时间(min)", "110"}}},
    };
    for (const auto& c : cases) {
        // Four cells keep the cell numbers below 9. With nine or more cells the search for "9"
        // further down would find a cell number.
        const auto doc = prepareRealtimeReport(realtimeReading(4, c.type));
        const DocPage& page = doc.pages.at(0);
        for (const auto& [heading, value] : c.headingOverValue) {
            const DocText* h = page.find(heading);
            ASSERT_NE(h, nullptr) << c.type << " " << heading;
            const DocText* below = nullptr;
            // The value is the text with the heading's x and width that begins exactly where the
            // heading ends. The comparison has no tolerance, so heading and value must have
            // exactly matching coordinates and sizes in the template.
            for (const auto& t : page.texts)
                if (t.x == h->x && t.w == h->w && t.y == h->y + h->h) below = &t;
            ASSERT_NE(below, nullptr) << c.type << " " << heading;
            EXPECT_EQ(below->text, value) << c.type << " " << heading;
        }
        // Neither the float-charge current (1.2) nor the unknown word 15 is printed.
        EXPECT_EQ(page.find("1.2"), nullptr) << c.type;
        EXPECT_EQ(page.find("65531"), nullptr) << c.type;
        // Word 15 is "9" and exists in the type 10 input alone.
        EXPECT_EQ(page.find("9"), nullptr) << c.type;
    }
}

TEST(RealtimeReport, MemoTextsAreSetWhenPrintingForTheShownPage)
{
    const std::pair<const char*, const char*> common[] = {
        {"Memo17", "整组电池测量量"}, {"Memo7", "充放电电流(A)"}, {"Memo9", "环境温度1(℃)"},
        {"Memo10", "环境温度2(℃)"},   {"Memo21", "均差值(mV)"},   {"Memo22", "极差值(mV)"},
        {"Memo23", "单体值"},         {"Memo29", "编号"},
    };
    for (int type : {0, 10}) {
        // The template leaves these memos empty. Their texts come from setRealtimePrintTexts, so a
        // template printed without that call would lack its headings.
        ReportTemplate designed = realtimeTemplate(type);
        for (const auto& [name, text] : common) {
            ASSERT_NE(designed.memo(name), nullptr) << name;
            EXPECT_EQ(designed.memo(name)->text, "") << name;
        }
        for (auto page : {CellPage::VoltageResistance, CellPage::TemperatureTieBar}) {
            // A fresh copy for each page keeps the texts set for one page from hiding a text that
            // was not set for the other.
            ReportTemplate t = designed;
            setRealtimePrintTexts(t, page);
            for (const auto& [name, text] : common) EXPECT_EQ(t.memo(name)->text, text) << name;
            // The headings over the two value columns depend on the page; the common ones above do
            // not.
            const bool vol = page == CellPage::VoltageResistance;
            EXPECT_EQ(t.memo("Memo30")->text, vol ? "电压(V)" : "温度(℃)");
            EXPECT_EQ(t.memo("Memo31")->text, vol ? "内阻(uΩ)" : "连接条电阻(uΩ)");
        }
    }
}

TEST(RealtimeReport, TemperaturePageLeavesMissingTieBarsEmpty)
{
    // Five rows over four groups need two rows each, which fills three groups with 2, 2 and 1
    // rows. The fourth stays empty and prints no header. The layout follows the five points, not
    // the batCount of 24.
    const auto doc = prepareRealtimeReport(temperatureReading({"25.0", "-3.5", "24.8", "26.1", "25.5"}, 3));
    // Cutting the dump at the cell caption keeps the group row out of the comparison.
    EXPECT_EQ(doc.pages.at(0).dump().substr(doc.pages[0].dump().find("单体值")),
              "单体值\n"
              "编号 | 温度(℃) | 连接条电阻(uΩ) | 编号 | 温度(℃) | 连接条电阻(uΩ) | "
              "编号 | 温度(℃) | 连接条电阻(uΩ)\n"
              "1 | 25.0 | 101 | 3 | 24.8 | 103 | 5 | 25.5\n"
              "2 | -3.5 | 102 | 4 | 26.1\n"
              "1/1");
}

TEST(RealtimeReport, ThreeHundredCellsSpreadOverPagesEachOnceInOrder)
{
    const auto doc = prepareRealtimeReport(realtimeReading(300));
    ASSERT_EQ(doc.pages.size(), 3u);
    std::vector<int> ids;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const std::string footer = std::to_string(p + 1) + "/3";
        EXPECT_NE(doc.pages[p].find(footer), nullptr) << footer;
        EXPECT_NE(doc.pages[p].find("实时数据查询"), nullptr);
        EXPECT_EQ(doc.pages[p].find("整组电池测量量") != nullptr, p == 0);
        // Column by column: ids of a column run on from the one before.
        std::vector<const DocText*> cells;
        for (const auto& t : doc.pages[p].texts)
            if (t.memo == "Memo32") cells.push_back(&t);
        // The sort has to be stable: cells of one column share their x, and their order within the
        // page must survive for the ids to run on.
        std::stable_sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->x < b->x; });
        for (const DocText* t : cells) ids.push_back(std::stoi(t->text));
        for (const auto& t : doc.pages[p].texts) {
            // The page is 297 by 210 mm with a 5 mm margin, so texts must end by 292 and 205 mm.
            // The 1e-6 allows for rounding in the sums.
            EXPECT_LE(t.x + t.w, 297 - 5 + 1e-6) << t.text;
            EXPECT_LE(t.y + t.h, 210 - 5 + 1e-6) << t.text;
        }
    }
    ASSERT_EQ(ids.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
}
