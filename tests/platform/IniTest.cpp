/*
 * Checks reading INI settings, from a string with parse() or from a code page 936 file with
 * load(). Lookups take a section, a key and a default, and the default comes back when the
 * section, the key or a usable value is lacking.
 */
#include <gtest/gtest.h>

#include "platform/Gbk.h"
#include "platform/Ini.h"
#include "support/TempRoot.h"

using bm::IniFile;

TEST(Ini, NamesIgnoreCaseValuesAreTrimmedAndUnquotedFirstDuplicateWins)
{
    // "Baud" and "baud" are the same key, so the section holds it twice; the first value, 19200,
    // has to win over 4800. The blanks around it and the quotes around +86 must not reach the
    // caller.
    const auto ini = IniFile::parse("[GSMConfig]\r\n  Baud =  19200  \r\nDefIid=\"+86\"\r\nbaud=4800\r\n[comm]\r\nsmtp = mail.example\r\n");
    EXPECT_EQ(ini.readInteger("gsmconfig", "BAUD", 9600), 19200);
    EXPECT_EQ(ini.readString("GSMConfig", "DefIid", ""), "+86");
    EXPECT_EQ(ini.readString("COMM", "Smtp", ""), "mail.example");
    EXPECT_EQ(ini.readString("comm", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readString("nosection", "smtp", "dflt"), "dflt");
}

TEST(Ini, TextIsReadFromCodePage936)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "SMTPConfig.ini", bm::toGbk("[comm]\nsubject=电池告警\n"));
    const auto ini = IniFile::load(root / "SMTPConfig.ini");
    EXPECT_TRUE(ini.loaded());
    EXPECT_EQ(ini.readString("comm", "subject", ""), "电池告警");
}

TEST(Ini, MissingFileGivesDefaults)
{
    bmtest::TempRoot root;
    const auto ini = IniFile::load(root / "nothing.ini");
    // loaded() is what tells a missing file from one that merely lacks the key; the reads give the
    // default in both cases.
    EXPECT_FALSE(ini.loaded());
    EXPECT_EQ(ini.readInteger("a", "b", 7), 7);
    EXPECT_TRUE(ini.readBool("a", "b", true));
}

struct IntCase {
    const char* value;
    int expected;  // with default -99
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class IniIntegers : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniIntegers, MalformedNumbersGiveTheDefault)
{
    const auto ini = IniFile::parse(std::string("[s]\nk=") + GetParam().value + "\n");
    // The default -99 is not the value of any well-formed case, so getting it means the text was
    // refused.
    EXPECT_EQ(ini.readInteger("s", "k", -99), GetParam().expected);
}

// Signs, surrounding blanks and hex after 0x or $ are accepted, so "$10" is 16. A number with a
// tail is refused whole, not read up to the tail: "12abc" gives the default, not 12. So does
// 99999999999, which does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, IniIntegers,
                         ::testing::Values(IntCase{"25", 25}, IntCase{" -3 ", -3}, IntCase{"+4", 4},
                                           IntCase{"0x1F", 31}, IntCase{"$10", 16}, IntCase{"", -99},
                                           IntCase{"12abc", -99}, IntCase{"abc", -99}, IntCase{"1.5", -99},
                                           IntCase{"99999999999", -99}, IntCase{"0x", -99}, IntCase{"-", -99}));

TEST(Ini, BooleansTakeNumbersAndWords)
{
    const auto ini = IniFile::parse("[s]\na=1\nb=0\nc=true\nd=False\ne=maybe\nf=2\n");
    EXPECT_TRUE(ini.readBool("s", "a", false));
    EXPECT_FALSE(ini.readBool("s", "b", true));
    EXPECT_TRUE(ini.readBool("s", "c", false));
    EXPECT_FALSE(ini.readBool("s", "d", true));
    // "maybe" is asked for with both defaults, to show that the answer is the default and not a
    // fixed value.
    EXPECT_TRUE(ini.readBool("s", "e", true));
    EXPECT_FALSE(ini.readBool("s", "e", false));
    EXPECT_TRUE(ini.readBool("s", "f", false));
}

TEST(Ini, KeysOfASectionAreListedLowerCaseAndOnlyThatSection)
{
    // [Collect] and [collect] are one section, so their keys come back together. They are sorted,
    // not in file order: "quiet" is written last but listed before "vol".
    const auto ini = IniFile::parse("[Collect]\nGroupVI = 6h\nvol=off\n[Other]\nx=1\n[collect]\nquiet=22:00-06:00\n");
    EXPECT_EQ(ini.keys("COLLECT"), (std::vector<std::string>{"groupvi", "quiet", "vol"}));
    EXPECT_EQ(ini.keys("other"), std::vector<std::string>{"x"});
    EXPECT_TRUE(ini.keys("missing").empty());
}
