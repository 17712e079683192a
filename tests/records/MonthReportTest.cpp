// The monthly analysis: decoding, the ten rows, the cell lists, the coloured rows and JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "records/MonthReport.h"

using namespace bm;

namespace {

// Starts from a full-length record of zeros and sets only the listed index and value pairs, so a
// test spells out just the words it depends on. An index must stay below kMonthRecordWords, since
// w[i] has no bounds check, and a repeated index keeps its last value.
std::vector<std::uint16_t> Words(std::initializer_list<std::pair<std::size_t, std::uint16_t>> set)
{
    std::vector<std::uint16_t> w(kMonthRecordWords, 0);
    for (auto [i, v] : set) w[i] = v;
    return w;
}

// Dereferences the optional without a check, so it relies on a full-length record being decodable.
MonthRecord Decoded(std::initializer_list<std::pair<std::size_t, std::uint16_t>> set)
{
    return *decodeMonthRecord(Words(set));
}

}  // namespace

TEST(MonthReport, DecodesTheShownWords_ShortRecordsGiveNothing)
{
    // Word 0 packs the year in its high byte and the month in its low byte, so 0x0904 is year 9,
    // month 4. Charge starts at word 6 and replace ends at word 17, which is why 0x00FF lands in
    // replace[3].
    const auto w = Words({{0, 0x0904}, {1, 3}, {2, 0x5}, {4, 1}, {5, 2}, {6, 0x0305}, {10, 0x0700}, {17, 0x00FF}, {20, 77}});
    const auto r = decodeMonthRecord(w);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->year, 9);
    EXPECT_EQ(r->month, 4);
    EXPECT_EQ(r->condition, 3);
    EXPECT_EQ(r->advice, 5);
    EXPECT_EQ(r->batteryHot, 1);
    EXPECT_EQ(r->tieBars, 2);
    EXPECT_EQ(r->charge, (std::array<std::uint16_t, 4>{0x0305, 0, 0, 0}));
    EXPECT_EQ(r->replace, (std::array<std::uint16_t, 4>{0, 0, 0, 0x00FF}));
    EXPECT_EQ(yearMonthText(*r), "09--04");
    // Eighteen words are enough because word 17 is the last one decoded; with seventeen,
    // replace[3] would have no source.
    EXPECT_TRUE(decodeMonthRecord(std::span(w).first(18)).has_value());
    EXPECT_FALSE(decodeMonthRecord(std::span(w).first(17)).has_value());
    EXPECT_FALSE(decodeMonthRecord({}).has_value());
}

TEST(MonthReport, CellLists)
{
    struct Case {
        std::array<std::uint16_t, 4> words;
        const char* text;
    };
    // Each word holds two cell numbers, high byte first, and a zero byte is skipped: 0x0305,
    // 0x0C00 gives 3, 5 and 12. Repeats are kept, as the two 255s from 0xFFFF show.
    for (const Case& c : std::vector<Case>{{{0, 0, 0, 0}, "无"},
                                           {{0x0305, 0x0C00, 0, 0}, "  003  005  012"},
                                           {{0x0007, 0, 0, 0}, "  007"},
                                           {{0, 0, 0, 0x0700}, "  007"},
                                           {{0xFFFF, 0x0100, 0x0002, 0x0A0B}, "  255  255  001  002  010  011"}}) {
        EXPECT_EQ(cellListText(c.words), c.text) << c.words[0];
    }
    EXPECT_EQ(cellNumbers({0x0305, 0x0C00, 0, 0}), (std::vector<int>{3, 5, 12}));
}

TEST(MonthReport, RowLabelsAndValues)
{
    const auto labels = monthRowLabels();
    EXPECT_EQ(labels[0], "总体运行情况");
    EXPECT_EQ(labels[1], "充电机浮充电压过低需调整");
    EXPECT_EQ(labels[5], "电池温度过高需检查充电机");
    EXPECT_EQ(labels[6], "连接条需维护");
    EXPECT_EQ(labels[9], "需更换电池编号");
    // Word 2 is a bit set for rows 1 to 4, lowest bit first: 0x0A is binary 1010, hence no, yes,
    // no, yes. Words 4 and 5 drive rows 5 and 6, and the three cell lists fill rows 7 to 9.
    const auto v = monthRowValues(Decoded({{1, 1}, {2, 0x0A}, {4, 1}, {5, 1}, {6, 0x0305}, {10, 0x0C00}, {14, 7}}));
    const std::array<std::string, 10> want = {"良好", "否", "是", "否", "是", "是", "是", "  003  005", "  012", "  007"};
    EXPECT_EQ(v, want);
}

TEST(MonthReport, ConditionTexts_OnlyOneCountsForWordsFourAndFive)
{
    struct Case {
        std::uint16_t word;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{1, "良好"}, {2, "一般"}, {3, "需个别更换"}, {4, "需整组更换"}, {0, ""}, {5, ""}, {0xFFFF, ""}})
        EXPECT_EQ(monthRowValues(Decoded({{1, c.word}}))[0], c.text) << c.word;
    // The whole word is compared with 1. 0x0101 has a low byte of 1 and still reads as no, so
    // testing one byte or any nonzero value would fail here.
    for (std::uint16_t w : {0, 2, 0xFFFF, 0x0101}) {
        EXPECT_EQ(monthRowValues(Decoded({{4, w}}))[5], "否") << w;
        EXPECT_EQ(monthRowValues(Decoded({{5, w}}))[6], "否") << w;
    }
    EXPECT_EQ(monthRowValues(Decoded({{4, 1}}))[5], "是");
}

TEST(MonthReport, RowsNineAndTenAreYellowAndRedInTheValueColumnOnly)
{
    // Rows run from 0 to 10 here, one beyond the indexes 0 to 9 of monthRowLabels.
    for (int row = 0; row <= 10; ++row) {
        EXPECT_EQ(monthCellColourOf(row, 0), MonthCellColour::Normal);
        const MonthCellColour want = row == 9 ? MonthCellColour::Yellow : row == 10 ? MonthCellColour::Red : MonthCellColour::Normal;
        EXPECT_EQ(monthCellColourOf(row, 1), want) << row;
    }
}

TEST(MonthReport, JsonCarriesTheTextsAndReadsBack)
{
    const MonthRecord r = Decoded({{0, 0x0904}, {1, 3}, {2, 0x5}, {4, 1}, {5, 2}, {6, 0x0305}, {10, 0x0700}, {14, 0x0C0D}});
    const QJsonObject o = monthRecordJson(r);
    EXPECT_EQ(o.value("year_month").toString().toStdString(), "09--04");
    EXPECT_EQ(o.value("condition").toInt(), 3);
    EXPECT_EQ(o.value("condition_text").toString().toStdString(), "需个别更换");
    // The JSON holds cell numbers and not the packed words, so 0x0C0D becomes 12 and 13.
    EXPECT_EQ(o.value("charge").toArray(), (QJsonArray{3, 5}));
    EXPECT_EQ(o.value("replace").toArray(), (QJsonArray{12, 13}));
    const QJsonArray rows = o.value("rows").toArray();
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows.at(8).toObject().value("label").toString().toStdString(), "需活化电池编号");
    EXPECT_EQ(rows.at(8).toObject().value("value").toString().toStdString(), "  007");
    // Goes through JSON text, so the values must survive serialising as well. Equality with r
    // holds because its lists have no gaps.
    const auto back = monthRecordFromJson(QJsonDocument::fromJson(QJsonDocument(o).toJson()).object());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, r);
    // A list with gaps reads back packed, showing the same text.
    const MonthRecord gaps = Decoded({{1, 1}, {7, 0x0009}, {9, 0x0500}});
    // The zero bytes are lost on the way out, leaving 9 and 5, which are packed again in that
    // order as 0x0905. The words therefore differ from those of gaps, and the comparison has to be
    // made on the row texts.
    const auto packed = monthRecordFromJson(monthRecordJson(gaps));
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->charge, (std::array<std::uint16_t, 4>{0x0905, 0, 0, 0}));
    EXPECT_EQ(monthRowValues(*packed), monthRowValues(gaps));
    QJsonObject bad = o;
    // A cell number has to fit in one byte, so 256 is refused and not cut down to 0.
    bad.insert("charge", QJsonArray{256});
    EXPECT_FALSE(monthRecordFromJson(bad).has_value());
    bad = o;
    // A missing key makes the whole record unreadable; it isn't taken as zero.
    bad.remove("advice");
    EXPECT_FALSE(monthRecordFromJson(bad).has_value());
}
