/*
 * Checks the texts the window derives from what is typed: value bytes forced into 0 to 255 with
 * their hex mirror, register addresses in hex and decimal, and the wording of two questions.
 */
#include <gtest/gtest.h>

#include "unittool/ValueEdits.h"

using namespace ut;

struct NormCase {
    std::string typed;
    bool high;
    // std::nullopt means that the typed text is left as it is. Text that is no integer gives 00,
    // whereas a negative number gives 0 in the high edit and 00 in the low one. The mirror is two
    // hex digits: 171 is 10 * 16 + 11, so AB.
    std::optional<std::string> edit;
    std::string mirror;
};

void PrintTo(const NormCase& c, std::ostream* os)
{
    *os << (c.high ? "high \"" : "low \"") << c.typed << '"';
}

class NormaliseByteEditCase : public ::testing::TestWithParam<NormCase> {};

TEST_P(NormaliseByteEditCase, GivesTheEditAndItsMirror)
{
    const auto& c = GetParam();
    const NormalisedByte n = normaliseByteEdit(c.typed, c.high);
    EXPECT_EQ(n.edit, c.edit);
    EXPECT_EQ(n.mirror, c.mirror);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseByteEditCase,
    ::testing::Values(NormCase{"300", true, "255", "FF"}, NormCase{"300", false, "255", "FF"},
                      NormCase{"256", false, "255", "FF"}, NormCase{"255", true, std::nullopt, "FF"},
                      NormCase{"-5", false, "00", "00"}, NormCase{"-5", true, "0", "00"},
                      NormCase{"", true, "00", "00"}, NormCase{"", false, "00", "00"},
                      NormCase{"abc", true, "00", "00"}, NormCase{"1.5", false, "00", "00"},
                      NormCase{"-", false, "00", "00"},
                      NormCase{"99999999999999999999", true, "00", "00"},  // no integer the edit can hold
                      NormCase{"0", true, std::nullopt, "00"}, NormCase{"10", false, std::nullopt, "0A"},
                      NormCase{"00", false, std::nullopt, "00"}, NormCase{"171", true, std::nullopt, "AB"}));

TEST(UnittoolAddressFields, Register01DC_Shows01DCAnd477)
{
    const AddressFields f = addressOf("01", "DC");
    EXPECT_EQ(f.hex, "01DC");
    // The decimal is the register address plus one: 0x01DC is 476 and shows as 477, and 0000 shows
    // as 1.
    EXPECT_EQ(f.dec, "477");
}

TEST(UnittoolAddressFields, TextsAreTrimmedAndNonHexGivesNoDecimal)
{
    EXPECT_EQ(addressOf(" 00", "00 ").hex, "0000");
    EXPECT_EQ(addressOf(" 00", "00 ").dec, "1");
    EXPECT_EQ(addressOf("EA", "8d").dec, "60046");
    EXPECT_EQ(addressOf("0Z", "00").dec, "");
    EXPECT_EQ(addressOf("", "").dec, "");
}

TEST(UnittoolQuestions, ModifyAndTestTextsAreExact)
{
    EXPECT_EQ(modifyQuestion("告警状态字", "18", "52"), "确定把\" 告警状态字 \"修改为 \"18 52\" 吗?");
    EXPECT_EQ(testQuestion("3"), "确定测试第3组电池组内阻吗?");
}
