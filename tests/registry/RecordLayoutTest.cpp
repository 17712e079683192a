// Record layouts against bytes built from the documented offsets, with junk everywhere no
// field owns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "Fixtures.h"
#include "registry/Conversions.h"
#include "registry/Records.h"

using namespace bm;

namespace {

// Checks the binary record formats, the text and date conversions, and the checks on stored
// records. Expected bytes come from the fixture helpers, which use their own offsets, so a shift
// in the program's tables cannot cancel itself out. The layout tests decode a byte string through
// a non-owning view, change fields or not, and compare the encoded result byte by byte. The record
// checks begin with a valid record, damage one detail and expect the start of a message naming the
// field.
RecordBytes view(const fx::Bytes& b) { return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}; }

// Makes a byte string of the full N bytes, zeros included, so a comparison covers padding and
// unused room as well as fields.
template <std::size_t N>
fx::Bytes str(const std::array<std::uint8_t, N>& a)
{
    return fx::Bytes(reinterpret_cast<const char*>(a.data()), N);
}

// Type 10 and rate 9600 differ from the helper's defaults, so a field that was not read shows up.
const fx::Station kSerial{7, fx::kYiHaoZhanGbk, "COM5", 4001, 9600, 3, 10};
// The four counts are 104, 105, 24 and 4, all different, so two swapped offsets cannot go
// unnoticed.
const fx::Group kGroup{2, fx::kDianChiZuGbk, 104, 105, 24, 4, 1234.5, "Brand", "GFM-300", 41208, "line1\r\nline2"};

}  // namespace

// The text is stored in code page 936 and compared as UTF-8, so decoding includes the character
// conversion. Junk behind the short name must not leak into it; the length byte decides where it
// ends.
TEST(RecordLayout, Station_DecodesEveryFieldAndIgnoresJunk)
{
    const auto bytes = fx::stationBytes(kSerial);
    const TTSRecord r = decodeStation(view(bytes));
    EXPECT_EQ(r.TS_ID, 7);
    EXPECT_EQ(r.TS_Name, "一号站");
    EXPECT_EQ(r.TS_Addr, "COM5");
    EXPECT_EQ(r.Port, 4001);
    EXPECT_EQ(r.BPS, 9600);
    EXPECT_EQ(r.CTRLM_Addr, 3);
    EXPECT_EQ(r.EquiType, 10);
    EXPECT_TRUE(isSerialLink(r.TS_Addr));
}

// The first 72 bytes of a group follow the station layout, so the same station values are expected
// before the group's own fields.
TEST(RecordLayout, Group_DecodesStationCopyAndOwnFields)
{
    const auto bytes = fx::groupBytes(kSerial, kGroup);
    const TBatGroupRecord g = decodeGroup(view(bytes));
    EXPECT_EQ(g.TS_ID, 7);
    EXPECT_EQ(g.TS_Name, "一号站");
    EXPECT_EQ(g.TS_Addr, "COM5");
    EXPECT_EQ(g.Port, 4001);
    EXPECT_EQ(g.BPS, 9600);
    EXPECT_EQ(g.CTRLM_Addr, 3);
    EXPECT_EQ(g.EquiType, 10);
    EXPECT_EQ(g.BatGroupID, 2);
    EXPECT_EQ(g.BatGroupName, "1#电池组");
    EXPECT_EQ(g.BatCount, 104);
    EXPECT_EQ(g.TieBarRSTCount, 105);
    EXPECT_EQ(g.BatTemperatureCount, 24);
    EXPECT_EQ(g.RCapCount, 4);
    EXPECT_DOUBLE_EQ(g.BatCap, 1234.5);
    EXPECT_EQ(g.Brand, "Brand");
    EXPECT_EQ(g.Model, "GFM-300");
    EXPECT_DOUBLE_EQ(g.GoUseDate, 41208);
    // The date is a day count held as a floating-point number: 41208 days after 1899-12-30 is
    // 2012-10-26.
    EXPECT_EQ(dateText(dateOfDayNumber(g.GoUseDate)), "2012-10-26");
    EXPECT_EQ(g.Remark, "line1\r\nline2");
}

TEST(RecordLayout, UserAndTitle_Decode)
{
    const auto user = fx::userBytes("admin", "plain pw", 1);
    const TUserRecord u = decodeUser(view(user));
    EXPECT_EQ(u.UserName, "admin");
    EXPECT_EQ(u.PassWord, "plain pw");
    EXPECT_EQ(u.UserType, 1);
    const auto title = fx::titleBytes(fx::kYiHaoZhanGbk + "title");
    EXPECT_EQ(decodeTotalInfo(view(title)).Title, "一号站title");
}

// The junk in padding and behind short texts has to come back too, so a decoded record must carry
// along bytes that belong to no field. Rewriting an unchanged record then leaves the file
// identical.
TEST(RecordLayout, UnchangedRecords_EncodeToTheExactBytesRead)
{
    const auto station = fx::stationBytes(kSerial);
    EXPECT_EQ(str(encode(decodeStation(view(station)))), station);
    const auto group = fx::groupBytes(kSerial, kGroup);
    EXPECT_EQ(str(encode(decodeGroup(view(group)))), group);
    const auto user = fx::userBytes("admin", "pw", 0);
    EXPECT_EQ(str(encode(decodeUser(view(user)))), user);
    const auto title = fx::titleBytes("t");
    EXPECT_EQ(str(encode(decodeTotalInfo(view(title)))), title);
}

// These three bytes have no reading in code page 936, so encoding the name again from its decoded
// text could not restore them. With the port changed, just the four bytes at 56 may differ.
TEST(RecordLayout, TextThatIsNotValid936_SurvivesARewriteOfOtherFields)
{
    auto bytes = fx::stationBytes(kSerial);
    fx::putStr(bytes, 4, "\xFF\x80\x81");  // not code page 936
    TTSRecord r = decodeStation(view(bytes));
    r.Port = 4002;
    auto expected = bytes;
    fx::putI32(expected, 56, 4002);
    EXPECT_EQ(str(encode(r)), expected);
}

// "A" replaces an 8-byte name: the length at 76 becomes 1, byte 77 becomes 'A', and bytes 78 to 84
// keep the old text. Nothing behind a shorter text is cleared.
TEST(RecordLayout, ChangedFields_WriteOnlyTheirOwnBytes)
{
    const auto bytes = fx::groupBytes(kSerial, kGroup);
    TBatGroupRecord g = decodeGroup(view(bytes));
    g.BatGroupName = "A";  // shorter: the old text's bytes stay behind it
    g.BatCap = 100;
    g.TS_Addr = "COM1";
    auto expected = bytes;
    fx::putStr(expected, 76, "A");
    fx::putF64(expected, 128, 100);
    fx::putStr(expected, 35, "COM1");
    EXPECT_EQ(str(encode(g)), expected);
}

// A record that was not decoded has no earlier bytes to keep, so the unused room and the padding,
// such as bytes 69 to 71, are zero.
TEST(RecordLayout, NewRecords_HaveZerosWhereNoFieldIs)
{
    TTSRecord s;
    s.TS_ID = 1;
    s.TS_Name = "一号站";
    s.TS_Addr = "127.0.0.2";
    s.Port = 4002;
    s.BPS = 19200;
    s.CTRLM_Addr = 1;
    s.EquiType = 5;
    EXPECT_EQ(str(encode(s)), fx::stationBytes({1, fx::kYiHaoZhanGbk, "127.0.0.2", 4002, 19200, 1, 5}, false));
}

TEST(RecordLayout, LongTexts_AreCutToTheFieldAtACharacterBoundary)
{
    TTSRecord s;
    // 32 bytes against a capacity of 30: one two-byte character is dropped, leaving 15.
    s.TS_Name = "一二三四五六七八九十一二三四五六";  // 16 characters, 32 bytes
    s.TS_Addr = "192.168.100.200-extra-long";
    const auto bytes = str(encode(s));
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 30);
    EXPECT_EQ(decodeStation(view(bytes)).TS_Name, "一二三四五六七八九十一二三四五");
    EXPECT_EQ(static_cast<unsigned char>(bytes[35]), 20);
    // The address holds 20 bytes: 15 for the numbers and 5 more for "-extr".
    EXPECT_EQ(bytes.substr(36, 20), "192.168.100.200-extr");
    // An odd budget never splits a character: "a" + 15 characters needs 31 bytes, 29 fit.
    s.TS_Name = "a一二三四五六七八九十一二三四五";
    EXPECT_EQ(static_cast<unsigned char>(str(encode(s))[4]), 29);
}

// Trusting a length of 200 would read from byte 5 to 204, far past the 72-byte record. It is
// limited to the field's 30 bytes, and the address at 35 is still read properly.
TEST(RecordLayout, LengthByteBeyondCapacity_ReadsOnlyTheField)
{
    auto bytes = fx::stationBytes(kSerial);
    bytes[4] = static_cast<char>(200);  // capacity is 30
    bytes.replace(5, 30, std::string(30, 'x'));
    EXPECT_EQ(decodeStation(view(bytes)).TS_Name, std::string(30, 'x'));
    EXPECT_EQ(decodeStation(view(bytes)).TS_Addr, "COM5");
}

// Out-of-range numbers are not corrected while decoding; judging them is left to the record checks
// and callers.
TEST(RecordLayout, NegativeAndLargeValues_KeepTheirBits)
{
    fx::Station s = kSerial;
    s.id = -5;
    s.port = 0x7FFFFFFF;
    const auto r = decodeStation(view(fx::stationBytes(s)));
    EXPECT_EQ(r.TS_ID, -5);
    EXPECT_EQ(r.Port, 0x7FFFFFFF);
}

// Three letters are enough, so "Com" alone counts while "CO" is too short. A leading space shifts
// the letters and makes the text an address, so callers must not rely on trimming here.
TEST(SerialLinkTest, FirstThreeLettersDecideInAnyCase)
{
    EXPECT_TRUE(isSerialLink("COM1"));
    EXPECT_TRUE(isSerialLink("com3"));
    EXPECT_TRUE(isSerialLink("Com"));
    EXPECT_FALSE(isSerialLink("CO"));
    EXPECT_FALSE(isSerialLink("127.0.0.1"));
    EXPECT_FALSE(isSerialLink(" COM1"));
}

// 2147483647 is the largest 32-bit value and one more is refused rather than wrapped. A leading
// space is an error as well, so text from an edit box has to be trimmed first.
TEST(Conversions, IntegersAreStrictDecimals)
{
    EXPECT_EQ(textToInt("12"), 12);
    EXPECT_EQ(textToInt("-7"), -7);
    EXPECT_EQ(textToInt("+7"), 7);
    EXPECT_EQ(textToInt("2147483647"), 2147483647);
    for (const char* bad : {"", "12a", "1.5", "2147483648", "+-1", " 1", "0x10"}) {
        EXPECT_THROW(textToInt(bad), ConversionError) << bad;
    }
    try {
        textToInt("12a");
    } catch (const ConversionError& e) {
        // The exact wording matters because it reaches the user behind an operation's error
        // prefix.
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST(Conversions, FloatsAndTheirText)
{
    EXPECT_DOUBLE_EQ(textToFloat("300"), 300);
    EXPECT_DOUBLE_EQ(textToFloat("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(textToFloat("1e3"), 1000);
    // Infinity, NaN and hexadecimal floats are forms the C library's parser accepts, so they need
    // refusing separately. The decimal sign is a point whatever the locale.
    for (const char* bad : {"", "inf", "nan", "1,5", "abc", "0x1p3"}) {
        EXPECT_THROW(textToFloat(bad), ConversionError) << bad;
    }
    EXPECT_EQ(floatToText(300), "300");
    EXPECT_EQ(floatToText(2.5), "2.5");
    // 0.1 has no exact binary form; the text must be the short one, not a long run of digits.
    EXPECT_EQ(floatToText(0.1), "0.1");
}

// Day 0 is 1899-12-30.
TEST(Conversions, DayNumbers)
{
    EXPECT_EQ(dayNumberOf({1899, 12, 30}), 0);
    EXPECT_EQ(dayNumberOf({2012, 10, 26}), 41208);
    // The fraction is the time of day: 14.5 / 24 stands for 14:30 and is dropped.
    EXPECT_EQ(wholeDay(41208 + 14.5 / 24), 41208);
    // Negative values are cut toward zero: -1.25 becomes -1, one day before day 0. Rounding down
    // would give -2 and the 28th.
    EXPECT_EQ(dateOfDayNumber(-1.25), (CivilDate{1899, 12, 29}));
    EXPECT_EQ(parseDateText("2024-02-29"), (CivilDate{2024, 2, 29}));
    // The form is right but 2023 has no 29 February, so the calendar is checked too. The next line
    // fails on form alone: month and day need two digits.
    EXPECT_THROW(parseDateText("2023-02-29"), ConversionError);
    EXPECT_THROW(parseDateText("2023-2-1"), ConversionError);
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
}

namespace {

enum class Kind { Station, Group, User };

struct CheckCase {
    std::string name;
    Kind kind;
    // Edits a valid record in place, so a case states just what is wrong with it.
    std::function<void(fx::Bytes&)> change;
    // No value means the record must be accepted.
    std::optional<std::string> problem;  // its start
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Chooses the check that fits the record kind, which lets one test body serve all three.
std::optional<std::string> problemOf(Kind kind, const fx::Bytes& b)
{
    switch (kind) {
    case Kind::Station: return stationRecordProblem(view(b));
    case Kind::Group: return groupRecordProblem(view(b));
    case Kind::User: return userRecordProblem(view(b));
    }
    return std::nullopt;
}

// Valid starting bytes for a kind, with junk in the unused room; the "AsWritten" cases show that
// this junk alone is no problem.
fx::Bytes base(Kind kind)
{
    switch (kind) {
    case Kind::Station: return fx::stationBytes(kSerial);
    case Kind::Group: return fx::groupBytes(kSerial, kGroup);
    case Kind::User: return fx::userBytes(fx::kGuanLiYuanGbk, "$ientry", 1);
    }
    return {};
}

}  // namespace

class RecordCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RecordCheck, TakesWhatTheProgramWritesAndNamesTheFieldOfAnythingElse)
{
    const auto& c = GetParam();
    fx::Bytes b = base(c.kind);
    c.change(b);
    const auto problem = problemOf(c.kind, b);
    if (!c.problem) {
        // The message is dereferenced just when the expectation fails, which is when a problem
        // exists.
        EXPECT_FALSE(problem) << *problem;
        return;
    }
    // ASSERT, because the next line dereferences the value.
    ASSERT_TRUE(problem);
    // Compares as many characters as the case gives, so a message may continue with details.
    EXPECT_EQ(problem->substr(0, c.problem->size()), *c.problem) << *problem;
}

// A lone lead byte 0xD5 is accepted after 29 letters, where it fills the 30-byte field, but
// refused as the third byte of a shorter name. Line breaks and tabs pass in a remark and not in a
// name, where CR is reported as 13. Empty brand and model are allowed, an empty user name is not.
// Dropping one byte gives 47 instead of 48 and is reported as a length.
INSTANTIATE_TEST_SUITE_P(
    Fields, RecordCheck,
    ::testing::Values(
        CheckCase{"StationAsWritten", Kind::Station, [](fx::Bytes&) {}, std::nullopt},
        CheckCase{"GroupAsWritten", Kind::Group, [](fx::Bytes&) {}, std::nullopt},
        CheckCase{"UserAsWritten", Kind::User, [](fx::Bytes&) {}, std::nullopt},
        CheckCase{"OperatorWithPasswordInClear", Kind::User, [](fx::Bytes& b) { b = fx::userBytes("op", "secret", 0); }, std::nullopt},
        // An older writer cut a name at 30 bytes in the middle of a character.
        CheckCase{"NameCutInACharacterAtTheCapacity", Kind::Station,
                  [](fx::Bytes& b) { fx::putStr(b, 4, std::string(29, 'a') + "\xD5"); }, std::nullopt},
        CheckCase{"NameCutInACharacterBelowTheCapacity", Kind::Station,
                  [](fx::Bytes& b) { fx::putStr(b, 4, "ab\xD5"); }, "TS_Name: not code page 936"},
        CheckCase{"LengthByteBeyondCapacity", Kind::Station, [](fx::Bytes& b) { b[35] = 21; }, "TS_Addr: length byte 21 beyond 20"},
        CheckCase{"BlankName", Kind::Station, [](fx::Bytes& b) { fx::putStr(b, 4, "  "); }, "TS_Name: blank"},
        CheckCase{"ControlCharacter", Kind::Station, [](fx::Bytes& b) { fx::putStr(b, 4, "a\x01"); }, "TS_Name: control character 1"},
        CheckCase{"UnknownType", Kind::Station, [](fx::Bytes& b) { b[68] = 4; }, "EquiType: unknown type 4"},
        CheckCase{"GroupOfAStationOfUnknownType", Kind::Group, [](fx::Bytes& b) { b[68] = 11; }, "EquiType: unknown type 11"},
        CheckCase{"RemarkWithTabAndLineBreaks", Kind::Group, [](fx::Bytes& b) { fx::putStr(b, 208, "a\tb\r\nc"); }, std::nullopt},
        CheckCase{"NameWithLineBreak", Kind::Group, [](fx::Bytes& b) { fx::putStr(b, 76, "a\r\nb"); }, "BatGroupName: control character 13"},
        CheckCase{"EmptyBrandAndModel", Kind::Group, [](fx::Bytes& b) { b[136] = b[167] = 0; }, std::nullopt},
        CheckCase{"NegativeCellCount", Kind::Group, [](fx::Bytes& b) { fx::putI32(b, 108, -1); }, "BatCount: -1"},
        CheckCase{"CapacityNotANumber", Kind::Group, [](fx::Bytes& b) { fx::putF64(b, 128, std::nan("")); }, "BatCap: not a number"},
        CheckCase{"UserTypeTwo", Kind::User, [](fx::Bytes& b) { fx::putI32(b, 44, 2); }, "UserType: 2"},
        CheckCase{"EmptyUserName", Kind::User, [](fx::Bytes& b) { b[0] = 0; }, "UserName: blank"},
        CheckCase{"ShortRecord", Kind::User, [](fx::Bytes& b) { b.pop_back(); }, "record of 47 bytes, expected 48"}),
    [](const auto& info) { return info.param.name; });
