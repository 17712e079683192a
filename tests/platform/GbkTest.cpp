/*
 * Checks the conversion between UTF-8 and code page 936 in both directions, and cutting a text to
 * a number of code page 936 bytes. Characters that can't be converted are replaced and the text
 * around them stays.
 */
#include <gtest/gtest.h>

#include "platform/Gbk.h"

using namespace bm;

TEST(Gbk, ChineseTextRoundTripsThroughCodePage936)
{
    const std::string utf8 = "蓄电池组1 告警";
    const std::string gbk = toGbk(utf8);
    // 蓄 is D0 EE in code page 936; each Chinese character takes two bytes.
    EXPECT_EQ(gbk.substr(0, 2), std::string("\xD0\xEE"));
    // Four Chinese characters, the digit, the blank and two more characters: 8 + 1 + 1 + 4 = 14
    // bytes.
    EXPECT_EQ(gbk.size(), 2u * 4 + 1 + 1 + 2 * 2);
    EXPECT_EQ(fromGbk(gbk), utf8);
}

TEST(Gbk, InvalidBytesBecomeReplacementCharactersWithoutLosingTheRest)
{
    // A stray lead byte at the end and a lone 0x80 in the middle.
    const std::string bytes = std::string("A\xFF") + toGbk("电") + "\xB5";
    EXPECT_EQ(fromGbk(bytes), "A\xEF\xBF\xBD电\xEF\xBF\xBD");
}

TEST(Gbk, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toGbk("a😀b"), "a?b");
}

// The texts are UTF-8, but maxBytes counts bytes in code page 936. For "电池组" and 5, two characters
// take 4 bytes and the third would need 6, so one byte stays unused.
struct CutCase {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.text << " to " << c.maxBytes << " bytes"; }

class GbkCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(GbkCut, NeverSplitsADoubleByteCharacter)
{
    const auto& c = GetParam();
    const std::string cut = cutToGbkBytes(c.text, c.maxBytes);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(toGbk(cut).size(), c.maxBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, GbkCut,
                         ::testing::Values(CutCase{"abc", 5, "abc"}, CutCase{"abcdef", 3, "abc"},
                                           CutCase{"电池组", 4, "电池"}, CutCase{"电池组", 5, "电池"},
                                           CutCase{"a电池", 2, "a"}, CutCase{"a电池", 3, "a电"},
                                           CutCase{"电池", 0, ""}, CutCase{"", 3, ""}));
