/*
 * Checks how a reading's raw words become the texts and alarm bits shown for a group. The encoding
 * of a word depends on the equipment type and on the word's place in the block, so the cases name
 * both. The tests call plain functions on hand-made words and share no state.
 */
#include <gtest/gtest.h>

#include "realtime/RealtimeText.h"

using namespace bm;

struct WordCase {
    int type;
    std::size_t index;
    std::uint16_t word;
    const char* text;
};

class GroupWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(GroupWord, ShowsTheWordInItsEncoding)
{
    const auto& c = GetParam();
    EXPECT_EQ(groupWordText(c.type, c.index, c.word), c.text);
}

// Signed words keep a sign in the top bit and tenths below it, always with one decimal: 0x8005 is
// -0.5 and 0x8000 is -0.0. Word 0 is unsigned tenths without a trailing zero, so 530 gives 53 and
// 65535 gives 6553.5. Word 5 is a plain number for type 0 but signed for type 10.
INSTANTIATE_TEST_SUITE_P(
    table, GroupWord,
    ::testing::Values(WordCase{0, 1, 0x8005, "-0.5"}, WordCase{0, 3, 0x00FB, "25.1"}, WordCase{0, 0, 535, "53.5"},
                      WordCase{0, 0, 530, "53"}, WordCase{0, 4, 0x8000, "-0.0"}, WordCase{0, 5, 0x8005, "32773"},
                      WordCase{10, 5, 0x8005, "-0.5"}, WordCase{10, 6, 17, "17"}, WordCase{0, 0, 0, "0"},
                      WordCase{0, 0, 65535, "6553.5"}),
    [](const auto& info) {
        return "Type" + std::to_string(info.param.type) + "_Word" + std::to_string(info.param.index) + "_" +
               std::to_string(info.param.word);
    });

TEST(RealtimeText, PointNumbersCountFromOne)
{
    EXPECT_EQ(pointNumberText(6), "007");
    EXPECT_EQ(pointNumberText(299), "300");
}

TEST(RealtimeText, CollectTimesHaveTwoBlanksBetweenDateAndTime)
{
    RealtimeReading r;
    // Three words make one time, the voltage time first and the resistance time second.
    r.collectTimes = {(25 << 8) | 6, (4 << 8) | 9, (5 << 8) | 30, (25 << 8) | 6, (4 << 8) | 8, (23 << 8) | 0};
    EXPECT_EQ(voltageTimeText(r), "25-06-04  09:05:30");
    EXPECT_EQ(resistanceTimeText(r), "25-06-04  08:23:00");
}

TEST(RealtimeText, GroupRowAndTitlesPerType)
{
    RealtimeReading r;
    r.equipmentType = 10;
    r.groupBlock.assign(17, 0);
    r.groupBlock[0] = 2201;
    r.groupBlock[2] = 0x800A;
    const auto texts = groupRowTexts(r);
    ASSERT_EQ(texts.size(), 15u);  // word 15 is never shown
    EXPECT_EQ(texts[0], "220.1");
    EXPECT_EQ(texts[2], "-1.0");
    EXPECT_EQ(groupColumnTitles(10).size(), 15u);
    EXPECT_EQ(groupColumnTitles(0).size(), 10u);
    EXPECT_EQ(groupColumnTitles(0)[0], "组压\r\n(V)");
    EXPECT_TRUE(groupColumnHidden(10, 4));
    EXPECT_FALSE(groupColumnHidden(0, 4));
    EXPECT_TRUE(groupColumnHidden(0, 3));
}

TEST(RealtimeReading, ColumnAlarmWordMapsStateBits)
{
    EXPECT_EQ(groupColumnAlarmWord(0), 0);
    EXPECT_EQ(groupColumnAlarmWord(1u << 1), 1u << 0);
    EXPECT_EQ(groupColumnAlarmWord(1u << 2), 1u << 0);
    EXPECT_EQ(groupColumnAlarmWord(1u << 4), 1u << 1);
    EXPECT_EQ(groupColumnAlarmWord(1u << 6), 1u << 3);
    EXPECT_EQ(groupColumnAlarmWord(1u << 8), 1u << 4);
    EXPECT_EQ(groupColumnAlarmWord(1u << 10), 1u << 5);
    EXPECT_EQ(groupColumnAlarmWord(1u << 12), 1u << 11);
    EXPECT_EQ(groupColumnAlarmWord(1u << 13), 1u << 13);
    // Bits without a column must leave the word at 0, even when they are set together.
    EXPECT_EQ(groupColumnAlarmWord(0x8000 | 1u << 0 | 1u << 3 | 1u << 5), 0);
}
