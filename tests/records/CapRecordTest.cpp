// Capacity records: layouts per type, the reads of a big record's samples in both layouts, the
// head, the samples kept as they arrive, their texts and JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "records/CapRecord.h"
#include "records/CapText.h"

using namespace bm;

namespace {

// The result is dereferenced unchecked, so only pass a type that has a layout. Type 4 has none and
// is tested through capLayoutOf itself.
CapLayout Layout(int type) { return *capLayoutOf(type); }

}  // namespace

TEST(CapLayout, TypesFiveSixAndTenAreColumnWise_SlotCellsFollowTheLayout)
{
    struct Case {
        int type;
        bool columnWise;
        std::int32_t slotCells, sampleCapacity;
    };
    // Each row gives the type, whether its samples lie column by column, the cells a sample slot
    // can hold and the samples a record slot can hold.
    for (const Case& c : std::vector<Case>{{0, false, 200, 40}, {1, false, 24, 40}, {2, false, 48, 40},
                                           {3, false, 200, 40}, {5, true, 48, 120}, {6, true, 300, 120},
                                           {10, true, 300, 120}}) {
        SCOPED_TRACE(c.type);
        const CapLayout L = Layout(c.type);
        EXPECT_EQ(L.columnWise, c.columnWise);
        EXPECT_EQ(L.slotCells(), c.slotCells);
        EXPECT_EQ(L.SampleCapacity, c.sampleCapacity);
        // A record slot has a fixed length whatever it contains: the header and room for the full
        // number of samples. The address of the next slot depends on this.
        EXPECT_EQ(L.RecLen, L.HeaderLen + L.SampleCapacity * L.SampleLen);
    }
    EXPECT_FALSE(capLayoutOf(4).has_value());
}

TEST(CapLayout, ACellCountLargerThanTheSlotIsCappedToTheSlot)
{
    EXPECT_EQ(capCells(Layout(1), 24), 24);
    EXPECT_EQ(capCells(Layout(1), 30), 24);
    // The slot is the limit that counts here. Reading 300 cells would run into the next sample's
    // words.
    EXPECT_EQ(capCells(Layout(3), 300), 200);  // the type allows 300 cells, its sample slot 200
    EXPECT_EQ(capCells(Layout(10), 400), 300);
    // A negative count becomes 0, so it can't turn into a negative width or length.
    EXPECT_EQ(capCells(Layout(0), -3), 0);
    // The width is worked out from the capped count: 24 cells plus three time words, voltage and
    // current make 29, not 35.
    EXPECT_EQ(capSampleWidth(Layout(1), 30), 29);
}

TEST(CapBodyPlan, TypeOne_24Cells_OneRequestOf29RegistersPerSample)
{
    const CapLayout L = Layout(1);
    const std::int32_t B = L.base();
    const auto plan = capBodyPlan(L, B, 3, 24);
    ASSERT_EQ(plan.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        // Samples start 13 registers after the slot's base, behind the head, and follow each other
        // at the sample length.
        EXPECT_EQ(plan[j].request.addr, B + 13 + 29 * j);
        EXPECT_EQ(plan[j].request.count, 29);
        EXPECT_EQ(plan[j].request.tag, "CompleteRec");
        EXPECT_EQ(plan[j].target, CapTarget::SampleRow);
        EXPECT_EQ(plan[j].index, j);
        // A whole sample fits in one request, so each reply starts at word 0 of its row.
        EXPECT_EQ(plan[j].offset, 0);
    }
}

TEST(CapBodyPlan, RowWiseSampleOf205Words_IsRead125Then80)
{
    const CapLayout L = Layout(0);
    // The plan is built from the base it is given, so any slot can be read; this one starts one
    // record length further on.
    const std::int32_t B = L.base() + L.RecLen;  // the second slot
    const auto plan = capBodyPlan(L, B, 2, 200);
    ASSERT_EQ(plan.size(), 4u);
    const std::int32_t s1 = B + 13, s2 = B + 13 + 205;
    // Each entry is address, register count, sample and offset in that sample. A sample of 3 + 2 +
    // 200 = 205 words doesn't fit in one request of 125, so the remaining 80 follow with offset
    // 125, which tells the table where to put them.
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> want = {
        {s1, 125, 0, 0}, {s1 + 125, 80, 0, 125}, {s2, 125, 1, 0}, {s2 + 125, 80, 1, 125}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(plan[i].request.addr, std::get<0>(want[i])) << i;
        EXPECT_EQ(plan[i].request.count, std::get<1>(want[i])) << i;
        EXPECT_EQ(plan[i].index, std::get<2>(want[i])) << i;
        EXPECT_EQ(plan[i].offset, std::get<3>(want[i])) << i;
    }
}

TEST(CapBodyPlan, TypeTen_300Cells_120Samples_302BlocksThenTheTimeBlockIn125_125_110)
{
    const CapLayout L = Layout(10);
    const std::int32_t B = L.base();
    const auto plan = capBodyPlan(L, B, 120, 300);
    // The 302 blocks are voltage, current and 300 cells, each with one word per sample. They are
    // numbered from 1, and 120 words fit in a single request, so a block is never split.
    ASSERT_EQ(plan.size(), 302u + 3u);
    for (std::int32_t f = 1; f <= 302; ++f) {
        const CapRead& r = plan[static_cast<std::size_t>(f - 1)];
        ASSERT_EQ(r.target, CapTarget::QuantityBlock);
        ASSERT_EQ(r.index, f);
        ASSERT_EQ(r.request.addr, B + 13 + (f - 1) * 120);
        ASSERT_EQ(r.request.count, 120);
    }
    // Three time words for each of 120 samples make 360, more than one request can carry: 125, 125
    // and the remaining 110.
    const std::int32_t time = B + 13 + 302 * 120;
    const std::vector<std::pair<std::int32_t, std::int32_t>> pages = {{time, 125}, {time + 125, 125}, {time + 250, 110}};
    for (std::size_t p = 0; p < 3; ++p) {
        const CapRead& r = plan[302 + p];
        EXPECT_EQ(r.target, CapTarget::TimeBlock);
        EXPECT_EQ(r.request.addr, pages[p].first);
        EXPECT_EQ(r.request.count, pages[p].second);
        // The offset counts words from the start of the time block, so the three replies join up
        // into one run.
        EXPECT_EQ(r.offset, static_cast<std::int32_t>(125 * p));
    }
}

TEST(CapBodyPlan, ColumnWiseGroupWithFewCells_TimeBlockStillLiesBehindEveryCellTheTypeCanHave)
{
    const CapLayout L = Layout(5);  // 48 cells at most
    const std::int32_t B = L.base();
    // 97 samples and 12 cells, both below what the layout can hold. The plan shortens the reads
    // but must keep the spacing of the full layout.
    const auto plan = capBodyPlan(L, B, 97, 12);
    ASSERT_EQ(plan.size(), 14u + 3u);  // voltage, current, 12 cells; 291 time words
    // The last cell's block is number 14, thus 13 blocks of 120 behind the start. Only 97 words of
    // it are read, yet the distance between blocks stays 120.
    EXPECT_EQ(plan[13].request.addr, B + 13 + 13 * 120);
    EXPECT_EQ(plan[13].request.count, 97);
    // The time block comes after voltage, current and 48 cells, 50 blocks in all. Taking the 12
    // cells of this group instead would read cell registers as times.
    EXPECT_EQ(plan[14].request.addr, B + 13 + 50 * 120);
    EXPECT_EQ(plan[16].request.count, 291 - 250);
}

TEST(CapBodyPlan, CountsOutsideOneToSampleCapacityPlanNothing)
{
    EXPECT_TRUE(capBodyPlan(Layout(0), Layout(0).base(), 0, 10).empty());
    EXPECT_TRUE(capBodyPlan(Layout(0), Layout(0).base(), 41, 10).empty());
    // The capacity itself is still allowed. Ten cells make samples of 15 words, so each of the 40
    // takes one request.
    EXPECT_EQ(capBodyPlan(Layout(0), Layout(0).base(), 40, 10).size(), 40u);
    EXPECT_TRUE(capBodyPlan(Layout(10), Layout(10).base(), 121, 10).empty());
}

TEST(CapHead, DecodesThirteenWords_FewerGiveNothing)
{
    // Two stamps of three words come first, with two bytes in each word: 0x0904 is year 9 and
    // month 4, 0x1108 day 17 and hour 8, 0x1E05 minute 30 and second 5. Then follow the capacity,
    // two pairs of cell and voltage, the sample count and a last word of 0.
    const std::vector<std::uint16_t> w = {0x0904, 0x1108, 0x1E05, 0x0904, 0x1110, 0x1E05, 485, 7, 1876, 12, 1903, 33, 0};
    const auto h = decodeCapHead(w);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->start, (DeviceStamp{9, 4, 17, 8, 30, 5}));
    EXPECT_EQ(h->end, (DeviceStamp{9, 4, 17, 16, 30, 5}));
    EXPECT_EQ(h->capacity, 485);
    EXPECT_EQ(h->lowCell1, 7);
    EXPECT_EQ(h->lowVolt1, 1876);
    EXPECT_EQ(h->lowCell2, 12);
    EXPECT_EQ(h->lowVolt2, 1903);
    EXPECT_EQ(h->sampleCount, 33);
    // Encoding must give back all thirteen words, including the final 0.
    EXPECT_EQ(encodeCapHead(*h), w);
    // Twelve words already contain the sample count, but a head that isn't complete is still
    // refused as a whole.
    EXPECT_FALSE(decodeCapHead(std::span(w).first(12)).has_value());
}

TEST(CapHead, SampleCountZeroIsEmpty_AboveSampleCapacityIsOutOfRange)
{
    struct Case {
        int type;
        std::uint16_t count;
        CapCount want;
    };
    // The limit is the one of the type's layout: 41 is too many for type 0, while type 5 takes
    // 120. 0xFFFF is a large count and not -1, so it is out of range too.
    for (const Case& c : std::vector<Case>{{0, 0, CapCount::Empty},
                                           {0, 1, CapCount::Ok},
                                           {0, 40, CapCount::Ok},
                                           {0, 41, CapCount::OutOfRange},
                                           {5, 120, CapCount::Ok},
                                           {10, 121, CapCount::OutOfRange},
                                           {1, 0xFFFF, CapCount::OutOfRange}}) {
        EXPECT_EQ(checkSampleCount(Layout(c.type), c.count), c.want) << c.type << " " << c.count;
    }
}

TEST(CapSampleTable, RowWiseRepliesFillTheirRows_LongRepliesStopAtTheRowEnd)
{
    const CapLayout L = Layout(1);
    // Three time words, voltage, current and three cells make the 8 words of a row.
    CapSampleTable t(L, 2, 3);  // 8 words a sample
    const auto plan = capBodyPlan(L, L.base(), 2, 3);
    ASSERT_EQ(plan.size(), 2u);
    ASSERT_EQ(plan[0].request.count, 8);
    const std::vector<std::uint16_t> first = {0x0904, 0x1108, 0x1E05, 512, 0x8032, 2101, 2102, 2103, 999, 999, 999};
    // The three surplus words of 999 would land in the time of the second sample if the copy
    // didn't stop at the row's end.
    t.apply(plan[0], first);  // three words more than asked
    t.apply(plan[1], std::vector<std::uint16_t>{0x0904, 0x1109});  // truncated: the rest stays 0
    const auto s = t.samples();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].time, (DeviceStamp{9, 4, 17, 8, 30, 5}));
    EXPECT_EQ(s[0].voltage, 512);
    EXPECT_EQ(s[0].current, 0x8032);
    EXPECT_EQ(s[0].cells, (std::vector<std::uint16_t>{2101, 2102, 2103}));
    // Only two words arrived for this row. The hour comes from the second, and the missing third
    // leaves minute and second at 0. That 0 also shows that no 999 spilled over from the first
    // reply.
    EXPECT_EQ(s[1].time, (DeviceStamp{9, 4, 17, 9, 0, 0}));
    EXPECT_EQ(s[1].cells, (std::vector<std::uint16_t>{0, 0, 0}));
    // Reads aimed outside the table change nothing.
    t.apply({{}, CapTarget::SampleRow, 2, 0}, first);
    t.apply({{}, CapTarget::SampleRow, 0, 8}, first);
    t.apply({{}, CapTarget::SampleRow, -1, 0}, first);
    EXPECT_EQ(t.samples(), s);
}

TEST(CapSampleTable, ColumnWiseBlocksGoToTheirWord_TimeBlockJoinsIn)
{
    const CapLayout L = Layout(5);
    CapSampleTable t(L, 3, 2);  // voltage, current, 2 cells
    const auto plan = capBodyPlan(L, L.base(), 3, 2);
    // Four quantity blocks and one request for the nine time words. The samples can only be put
    // together once the blocks are in the table, since each block holds one word of each sample.
    ASSERT_EQ(plan.size(), 5u);
    t.apply(plan[0], std::vector<std::uint16_t>{530, 520, 510, 7777});  // a fourth word is dropped
    // The third sample gets no current from this reply and keeps 0, while its voltage and cells
    // from the other blocks are still used.
    t.apply(plan[1], std::vector<std::uint16_t>{0x8064, 0x8064});        // truncated
    t.apply(plan[2], std::vector<std::uint16_t>{2100, 2050, 2000});
    t.apply(plan[3], std::vector<std::uint16_t>{2101, 2051, 2001});
    // Times lie sample by sample, three words each, even though the other quantities lie in
    // columns. The two extra words at the end are dropped.
    t.apply(plan[4], std::vector<std::uint16_t>{0x0904, 0x1108, 0x0000, 0x0904, 0x1109, 0x0000, 0x0904, 0x110A, 0x0000, 5, 5});
    const auto s = t.samples();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].time, (DeviceStamp{9, 4, 17, 9, 0, 0}));
    EXPECT_EQ(s[2].voltage, 510);
    EXPECT_EQ(s[2].current, 0);
    EXPECT_EQ(s[1].current, 0x8064);
    EXPECT_EQ(s[2].cells, (std::vector<std::uint16_t>{2000, 2001}));
    // Blocks count from 1: voltage, current, then the cells. With two cells the last valid block
    // is 4, so 0 and 5 are refused.
    t.apply({{}, CapTarget::QuantityBlock, 0, 0}, std::vector<std::uint16_t>{1, 2, 3});  // no block 0
    t.apply({{}, CapTarget::QuantityBlock, 5, 0}, std::vector<std::uint16_t>{1, 2, 3});  // no cell 3
    // Three samples have nine time words, so offset 9 is the first one outside.
    t.apply({{}, CapTarget::TimeBlock, 0, 9}, std::vector<std::uint16_t>{1, 2, 3});
    EXPECT_EQ(t.samples(), s);
}

TEST(CapText, HeadLabelsInBothForms)
{
    CapRecordHead h;
    h.start = {9, 4, 17, 8, 30, 5};
    h.end = {9, 4, 17, 16, 30, 0};
    h.capacity = 485;
    h.lowCell1 = 7;
    h.lowVolt1 = 1876;
    h.lowCell2 = 112;
    h.lowVolt2 = 12034;
    // The flag picks the colon: full-width for the row-wise form, plain ASCII for the column-wise
    // one. The numbers are formatted alike.
    const auto rowWise = capHeadLabelTexts(h, false);
    EXPECT_EQ(rowWise[0], "开始时间：09-04-17  08:30:05");
    EXPECT_EQ(rowWise[1], "结束时间：09-04-17  16:30:00");
    // The capacity is stored in tenths and the cell voltages in thousandths, so 485 reads 48.5 and
    // 1876 reads 1.876. Cell numbers are padded to three digits.
    EXPECT_EQ(rowWise[2], "容量：48.5AH");
    EXPECT_EQ(rowWise[3], "最低电池号：007");
    EXPECT_EQ(rowWise[4], "电压：1.876V");
    EXPECT_EQ(rowWise[5], "最低电池号：112");
    EXPECT_EQ(rowWise[6], "电压：12.034V");
    const auto columnWise = capHeadLabelTexts(h, true);
    EXPECT_EQ(columnWise[0], "开始时间:09-04-17  08:30:05");
    EXPECT_EQ(columnWise[2], "容量:48.5AH");
}

TEST(CapText, SampleAndCellRows)
{
    CapSample s;
    s.time = {9, 4, 17, 8, 30, 5};
    s.voltage = 535;
    s.current = 0x8032;
    s.cells = {2235, 1999};
    // Index 0 is shown as number 1. The current 0x8032 has the sign bit set and 50 tenths below
    // it, hence -5.0; the same word without that bit gives 5.0 further down.
    EXPECT_EQ(capSampleRowTexts(0, s), (std::vector<std::string>{"1", "09-04-17  08:30:05", "53.5", "-5.0"}));
    s.current = 0x0032;
    EXPECT_EQ(capSampleRowTexts(4, s)[3], "5.0");
    EXPECT_EQ(capCellRowTexts(s), (std::vector<std::vector<std::string>>{{"1", "2.235"}, {"2", "1.999"}}));
}

TEST(CapText, TheTwoReportLabelSets)
{
    // The flag chooses the language: false gives the Chinese labels, true the English ones. The
    // colon changes with it, full-width in Chinese and ASCII in English.
    const auto zh = capReportLabelsOf(false);
    EXPECT_EQ(zh.title, "电池容量记录");
    EXPECT_EQ(zh.siteLabel, "站点名称：");
    EXPECT_EQ(zh.groupVoltage, "组压(V)");
    const auto en = capReportLabelsOf(true);
    EXPECT_EQ(en.title, "Capacity history");
    EXPECT_EQ(en.siteLabel, "Site name:");
    EXPECT_EQ(en.groupLabel, "String name:");
    EXPECT_EQ(en.time, "Date/Time");
    EXPECT_EQ(en.groupVoltage, "String Vol(V)");
    EXPECT_EQ(en.current, "Current(A)");
    EXPECT_EQ(en.voltage, "Vol(V)");
}

TEST(CapJson, RecordHasItsMembersAndReadsBackTheSame)
{
    CapRecord rec;
    rec.head.start = {9, 4, 17, 8, 30, 5};
    rec.head.end = {9, 4, 17, 16, 30, 0};
    rec.head.capacity = 485;
    rec.head.lowCell1 = 7;
    rec.head.lowVolt1 = 1876;
    rec.head.lowCell2 = 12;
    rec.head.lowVolt2 = 1903;
    for (int j = 0; j < 3; ++j) {
        CapSample s;
        s.time = {9, 4, 17, 8 + j, 30, 5};
        s.voltage = static_cast<std::uint16_t>(535 - j);
        // Both signs are covered: 0x8064 is -10.0 and 0x0015 is 2.1. The cells below add the ends
        // of the 16-bit range, 65535 and 0.
        s.current = j == 2 ? 0x0015 : 0x8064;
        s.cells = {static_cast<std::uint16_t>(2100 - j), 65535, 0};
        rec.samples.push_back(s);
    }
    rec.head.sampleCount = 3;
    const QJsonObject o = capRecordJson(rec);
    EXPECT_EQ(o.value("start").toString().toStdString(), "09-04-17  08:30:05");
    // The JSON holds physical values as numbers, in the same units as the texts: amp-hours, volts
    // and signed amps. The raw words have to be recovered from these when it is read back.
    EXPECT_DOUBLE_EQ(o.value("capacity").toDouble(), 48.5);
    const QJsonObject s0 = o.value("samples").toArray().at(0).toObject();
    EXPECT_EQ(s0.value("time").toString().toStdString(), "09-04-17  08:30:05");
    EXPECT_DOUBLE_EQ(s0.value("voltage").toDouble(), 53.5);
    EXPECT_DOUBLE_EQ(s0.value("current").toDouble(), -10.0);
    EXPECT_DOUBLE_EQ(s0.value("cells").toArray().at(0).toDouble(), 2.1);
    // Through the JSON text too, as the store and battctl keep it.
    const QJsonObject back = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    EXPECT_EQ(capRecordFromJson(back), rec);
    EXPECT_EQ(capRecordFromJson(o), rec);
}

TEST(CapJson, BadMembersGiveNothing)
{
    CapRecord rec;
    rec.samples.push_back({{1, 1, 1, 0, 0, 0}, 10, 0, {2000}});
    rec.head.sampleCount = 1;
    const QJsonObject good = capRecordJson(rec);
    ASSERT_TRUE(capRecordFromJson(good).has_value());
    // Changes one member of a record known to be accepted, so each refusal below can only come
    // from that member.
    auto with = [&](const char* key, QJsonValue v) {
        QJsonObject o = good;
        o.insert(key, v);
        return o;
    };
    // A date without its time is not a complete stamp, and the number given for the end isn't text
    // at all.
    EXPECT_FALSE(capRecordFromJson(with("start", "09-04-17")).has_value());
    EXPECT_FALSE(capRecordFromJson(with("end", 5)).has_value());
    EXPECT_FALSE(capRecordFromJson(with("capacity", -1)).has_value());
    // 6553.6 is 65536 tenths, one more than a 16-bit word can hold.
    EXPECT_FALSE(capRecordFromJson(with("capacity", 6553.6)).has_value());
    EXPECT_FALSE(capRecordFromJson(with("samples", "none")).has_value());
    QJsonObject s = good.value("samples").toArray().at(0).toObject();
    // A current has 15 bits beside its sign, so at most 32767 tenths. 3276.8 is one step too far,
    // while -3276.7 still fits and is accepted.
    s.insert("current", 3276.8);
    EXPECT_FALSE(capRecordFromJson(with("samples", QJsonArray{s})).has_value());
    s.insert("current", -3276.7);
    EXPECT_TRUE(capRecordFromJson(with("samples", QJsonArray{s})).has_value());
    // The current left in this sample is the valid one from above, so only the cell given as text
    // causes the refusal.
    s.insert("cells", QJsonArray{"2.1"});
    EXPECT_FALSE(capRecordFromJson(with("samples", QJsonArray{s})).has_value());
    EXPECT_FALSE(capRecordFromJson(QJsonObject{}).has_value());
}

