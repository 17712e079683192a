/*
 * Checks the conversions between 16-bit device words, numbers and display text, in both
 * directions. Many of the tests are table-driven: a row names an input and its expected result,
 * and one parameterized body compares them. The first part covers scaled numbers, signed and
 * unsigned, with their rounding and limits, where a refused value is expected as std::nullopt. The
 * second follows a time stamp packed in three words through its fields, its texts and a calendar
 * moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "protocol/DeviceStamp.h"
#include "protocol/DeviceValues.h"

using namespace bm;

namespace {

// One row is checked as word to number, number to word and word to both texts. The high bit is the
// sign and the other fifteen bits count tenths: 0x8005 has magnitude 5, so it reads -0.5.
struct SignMagnitudeCase {
    std::uint16_t word;
    double value;
    const char* text;      // "%.1f" with "-"
    const char* shortest;  // shortest form with "-"
};

class SignMagnitude : public ::testing::TestWithParam<SignMagnitudeCase> {};

// The row serves both the signed and the unsigned encoder; std::nullopt as the word means the
// value has to be refused.
struct EncodeCase {
    double value;
    double scale;
    std::optional<std::uint16_t> word;
};

class SignMagnitudeEncoding : public ::testing::TestWithParam<EncodeCase> {};
class ScaledWords : public ::testing::TestWithParam<EncodeCase> {};

struct WordTextCase {
    unsigned word;
    const char* text;
};

class Millivolts : public ::testing::TestWithParam<WordTextCase> {};
class Tenths : public ::testing::TestWithParam<WordTextCase> {};
class ShortestTenths : public ::testing::TestWithParam<WordTextCase> {};
class ThreeDigits : public ::testing::TestWithParam<WordTextCase> {};

struct ShortestCase {
    double value;
    const char* text;
};

class Shortest : public ::testing::TestWithParam<ShortestCase> {};

}  // namespace

TEST_P(SignMagnitude, DecodesAndShowsTheWord)
{
    const auto& c = GetParam();
    EXPECT_EQ(signMagnitudeValue(c.word), c.value);
    // 0.0 == -0.0 holds in floating point, so the line above cannot tell word 0x8000 from 0x0000.
    // Comparing the sign bits does.
    EXPECT_EQ(std::signbit(signMagnitudeValue(c.word)), (c.word & 0x8000) != 0);
    EXPECT_EQ(signMagnitudeText(c.word), c.text);
    EXPECT_EQ(shortestSignMagnitudeText(c.word), c.shortest);
    // The round trip must give the same bits, including 0x8000 for -0.0, which an encoder testing
    // value < 0 would turn into 0x0000.
    EXPECT_EQ(signMagnitudeWord(c.value), c.word) << "back into its word";
}

INSTANTIATE_TEST_SUITE_P(
    table, SignMagnitude,
    ::testing::Values(SignMagnitudeCase{0x00FB, 25.1, "25.1", "25.1"}, SignMagnitudeCase{0x8005, -0.5, "-0.5", "-0.5"},
                      SignMagnitudeCase{0x0000, 0.0, "0.0", "0"}, SignMagnitudeCase{0x8000, -0.0, "-0.0", "-0"},
                      SignMagnitudeCase{0x8064, -10.0, "-10.0", "-10"}, SignMagnitudeCase{0x0069, 10.5, "10.5", "10.5"},
                      SignMagnitudeCase{0x0001, 0.1, "0.1", "0.1"}, SignMagnitudeCase{0x7FFF, 3276.7, "3276.7", "3276.7"},
                      SignMagnitudeCase{0xFFFF, -3276.7, "-3276.7", "-3276.7"}));

// A plain TEST can share this name because the parameterized cases are registered with their
// prefix, as table/SignMagnitude. The scale divides on decoding and multiplies on encoding: 0x04D2
// is 1234, and 1234 / 1000 is 1.234; the negative value sets the high bit as well, giving 0x84D2.
TEST(SignMagnitude, OtherScales)
{
    EXPECT_EQ(signMagnitudeValue(0x8005, 1.0), -5.0);
    EXPECT_EQ(signMagnitudeValue(0x04D2, 1000.0), 1.234);
    EXPECT_EQ(signMagnitudeWord(-1.234, 1000.0), 0x84D2);
}

TEST_P(SignMagnitudeEncoding, RoundsToTheNearestStepAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(signMagnitudeWord(GetParam().value, GetParam().scale), GetParam().word) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    table, SignMagnitudeEncoding,
    ::testing::Values(EncodeCase{25.14, 10, 0x00FB}, EncodeCase{-25.16, 10, 0x80FC}, EncodeCase{-0.04, 10, 0x8000},
                      EncodeCase{3276.74, 10, 0x7FFF}, EncodeCase{3276.75, 10, std::nullopt},
                      EncodeCase{-3276.8, 10, std::nullopt},
                      EncodeCase{std::numeric_limits<double>::quiet_NaN(), 10, std::nullopt},
                      EncodeCase{std::numeric_limits<double>::infinity(), 10, std::nullopt}));

TEST_P(ScaledWords, RoundsToTheNearestStepWithinZeroToMax)
{
    EXPECT_EQ(scaledWord(GetParam().value, GetParam().scale), GetParam().word) << GetParam().value;
}

// The lower limit also applies after rounding: -0.04 gives -0.4, which becomes 0, but -0.06 gives
// -0.6, which becomes -1 and is refused. At the top, 65535.6 rounds to 65536, one more than a word
// holds.
INSTANTIATE_TEST_SUITE_P(
    table, ScaledWords,
    ::testing::Values(EncodeCase{2.235, 1000, 2235}, EncodeCase{53.5, 10, 535}, EncodeCase{65535, 1, 0xFFFF},
                      EncodeCase{65535.6, 1, std::nullopt}, EncodeCase{-0.04, 10, 0}, EncodeCase{-0.06, 10, std::nullopt},
                      EncodeCase{std::numeric_limits<double>::quiet_NaN(), 1, std::nullopt}));

// The third argument is an inclusive maximum: 32767 equals 0x7FFF and passes, while 32768 is
// refused although sixteen bits could hold it.
TEST(ScaledWords, AnUpperBoundOfItsOwn)
{
    EXPECT_EQ(scaledWord(3276.7, 10, 0x7FFF), 0x7FFF);
    EXPECT_EQ(scaledWord(3276.8, 10, 0x7FFF), std::nullopt);
}

TEST_P(Millivolts, ThreeDecimalsOfVolts) { EXPECT_EQ(millivoltText(static_cast<std::uint16_t>(GetParam().word)), GetParam().text); }
// The fraction is padded with zeros on the left: 12 is 0 volts and 012 thousandths, where an
// unpadded join would give 0.12.
INSTANTIATE_TEST_SUITE_P(table, Millivolts,
                         ::testing::Values(WordTextCase{2235, "2.235"}, WordTextCase{12, "0.012"},
                                           WordTextCase{0, "0.000"}, WordTextCase{12500, "12.500"},
                                           WordTextCase{65535, "65.535"}));

TEST_P(Tenths, OneDecimal) { EXPECT_EQ(tenthsText(static_cast<std::uint16_t>(GetParam().word)), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(table, Tenths,
                         ::testing::Values(WordTextCase{528, "52.8"}, WordTextCase{2400, "240.0"}, WordTextCase{0, "0.0"},
                                           WordTextCase{125, "12.5"}, WordTextCase{65535, "6553.5"}));

TEST_P(ShortestTenths, NoTrailingZero) { EXPECT_EQ(shortestTenthsText(GetParam().word), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(table, ShortestTenths,
                         ::testing::Values(WordTextCase{535, "53.5"}, WordTextCase{530, "53"}, WordTextCase{0, "0"},
                                           WordTextCase{1, "0.1"}, WordTextCase{65535, "6553.5"}));

TEST_P(ThreeDigits, AtLeastThreeDigits) { EXPECT_EQ(threeDigitText(static_cast<int>(GetParam().word)), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(table, ThreeDigits,
                         ::testing::Values(WordTextCase{3, "003"}, WordTextCase{7, "007"}, WordTextCase{300, "300"},
                                           WordTextCase{1234, "1234"}, WordTextCase{65535, "65535"}));

TEST(IntegerText, WholeWord) { EXPECT_EQ(integerText(65535), "65535"); }

TEST_P(Shortest, FewestDigitsThatReadBack) { EXPECT_EQ(shortestText(GetParam().value), GetParam().text); }
// Exponent form appears where it is shorter: 1e+15 takes five characters against sixteen digits,
// whereas 300 stays 300.
INSTANTIATE_TEST_SUITE_P(table, Shortest,
                         ::testing::Values(ShortestCase{53.5, "53.5"}, ShortestCase{53.0, "53"},
                                           ShortestCase{2.235, "2.235"}, ShortestCase{-0.5, "-0.5"},
                                           ShortestCase{300, "300"}, ShortestCase{-1200, "-1200"},
                                           ShortestCase{437.25, "437.25"}, ShortestCase{1e15, "1e+15"}));

// The first result is 102 characters long, so the comparison shows that the end of a long text is
// kept.
TEST(Format, TextLongerThanItsFirstBuffer)
{
    const std::string long_(100, 'x');
    EXPECT_EQ(formatText("%s-%d", long_.c_str(), 7), long_ + "-7");
    EXPECT_EQ(formatText("%.2X", 0xB), "0B");
}

// --- the time stamp ---------------------------------------------------------------------------

namespace {

// The bytes of the three words, high byte first, are year, month, day, hour, minute and second:
// 0x0904, 0x1108, 0x1E05 give 9, 4, 17, 8, 30, 5. The year counts from 2000, and time is empty
// when the fields name no moment.
struct StampCase {
    std::array<std::uint16_t, 3> words;
    DeviceStamp stamp;
    const char* one;   // StampGap::One
    const char* two;   // StampGap::Two
    const char* four;  // StampGap::Four
    std::optional<QDateTime> time;
};

class Stamps : public ::testing::TestWithParam<StampCase> {};

}  // namespace

TEST_P(Stamps, WordsTextsAndMoment)
{
    const auto& c = GetParam();
    const DeviceStamp s = stampOfWords(c.words[0], c.words[1], c.words[2]);
    EXPECT_EQ(s, c.stamp);
    EXPECT_EQ(stampWords(s), c.words);
    EXPECT_EQ(stampText(s, StampGap::One), c.one);
    EXPECT_EQ(stampText(s, StampGap::Two), c.two);
    EXPECT_EQ(stampText(s, StampGap::Four), c.four);
    EXPECT_EQ(stampDateText(s) + " " + stampTimeText(s), c.one);
    // The parser takes the three gap widths alike, so a text can be read without knowing which
    // style wrote it.
    for (const char* text : {c.one, c.two, c.four}) EXPECT_EQ(parseStampText(text), s) << text;
    EXPECT_EQ(parseStampText(stampDateText(s), stampTimeText(s)), s);
    EXPECT_EQ(stampDateTime(s), c.time);
    // Rows without a moment have no QDateTime to start the way back from.
    if (c.time) {
        EXPECT_EQ(stampOfDateTime(*c.time), s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, Stamps,
    ::testing::Values(
        StampCase{{0x0904, 0x1108, 0x1E05}, {9, 4, 17, 8, 30, 5}, "09-04-17 08:30:05", "09-04-17  08:30:05",
                  "09-04-17    08:30:05", QDateTime(QDate(2009, 4, 17), QTime(8, 30, 5))},
        StampCase{{(25 << 8) | 6, (4 << 8) | 9, (5 << 8) | 30}, {25, 6, 4, 9, 5, 30}, "25-06-04 09:05:30",
                  "25-06-04  09:05:30", "25-06-04    09:05:30", QDateTime(QDate(2025, 6, 4), QTime(9, 5, 30))},
        // Bytes the device never writes still show and read back, but name no moment.
        StampCase{{0xFFFF, 0x00FF, 0x8000}, {255, 255, 0, 255, 128, 0}, "255-255-00 255:128:00",
                  "255-255-00  255:128:00", "255-255-00    255:128:00", std::nullopt},
        StampCase{{0x0900, 0x1108, 0x1E05}, {9, 0, 17, 8, 30, 5}, "09-00-17 08:30:05", "09-00-17  08:30:05",
                  "09-00-17    08:30:05", std::nullopt},  // month 0
        StampCase{{0x0904, 0x1119, 0x1E05}, {9, 4, 17, 25, 30, 5}, "09-04-17 25:30:05", "09-04-17  25:30:05",
                  "09-04-17    25:30:05", std::nullopt},  // hour 25
        StampCase{{0x6401, 0x0100, 0x0000}, {100, 1, 1, 0, 0, 0}, "100-01-01 00:00:00", "100-01-01  00:00:00",
                  "100-01-01    00:00:00", std::nullopt}));  // beyond the century

// A short reading leaves the remaining fields at zero, and a fourth word is ignored.
TEST(Stamps, MissingWordsCountAsZero)
{
    EXPECT_EQ(stampOfWords(std::vector<std::uint16_t>{0x0904}), (DeviceStamp{9, 4, 0, 0, 0, 0}));
    EXPECT_EQ(stampOfWords(std::vector<std::uint16_t>{0x0904, 0x1108, 0x1E05, 0xFFFF}), (DeviceStamp{9, 4, 17, 8, 30, 5}));
}

TEST(Stamps, TextsThatAreNoStamp)
{
    // Fields are held to one byte: 255 reads back in the table above, 256 is refused. Signs,
    // leading blanks, trailing characters and an absent gap are refused too.
    for (const char* bad : {"", "09-04-17", "09-04-1708:30:05", "09-04-17 08:30", "09-04-17 08:30:05x",
                            "256-01-01 00:00:00", "9999-1-1 0:0:0", "a-b-c d:e:f", "+9-04-17 08:30:05",
                            " 09-04-17 08:30:05", "09/04/17 08:30:05"})
        EXPECT_FALSE(parseStampText(bad).has_value()) << bad;
    EXPECT_FALSE(parseStampText("09-04-17", "08:30").has_value());
}

// The two dates lie just outside 2000 to 2099: one second before its start and the first instant
// after its end. A default QDateTime is invalid and has no stamp either.
TEST(Stamps, MomentsOutsideTheCenturyHaveNoStamp)
{
    EXPECT_FALSE(stampOfDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))).has_value());
    EXPECT_FALSE(stampOfDateTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0))).has_value());
    EXPECT_FALSE(stampOfDateTime(QDateTime()).has_value());
}
