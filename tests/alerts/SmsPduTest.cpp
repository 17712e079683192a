/*
 * Checks the text-mode hex of an SMS from its parts up to the command list for the modem.
 * smsNumberField and smsUserData make the two variable parts, smsPduText joins them with fixed
 * ones, smsCmgsLength counts the octets of the result, and smsSendSteps wraps it all in AT
 * commands with pauses. The length numbers must agree with the hex that follows them, so most
 * expectations here are exact strings.
 */
#include <gtest/gtest.h>

#include "alerts/SmsPdu.h"

using namespace bm;

namespace {

struct NumberCase {
    const char* name;
    std::string number, prefix, field;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberField : public ::testing::TestWithParam<NumberCase> {};

// The field is the digit count in hex, then 91, then the digits with each pair swapped.
// 13800138000 with +86 becomes 8613800138000: 13 digits give 0D, the pairs 86 13 80 01 38 00 turn
// into 68 31 08 10 83 00, and the lone last 0 becomes F0.
TEST_P(NumberField, CountsDigitsSwapsPairsAndPadsWithF)
{
    EXPECT_EQ(smsNumberField(GetParam().number, GetParam().prefix), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, NumberField,
    ::testing::Values(
        // 11 digits without "+": the prefix makes 13 digits, the last pair is "F" + digit.
        NumberCase{"ElevenDigitsGetPlus86", "13800138000", "+86", "0D91683108108300F0"},
        NumberCase{"PlusNumberAsWritten", "+85291234567", "+86", "0B915892214365F7"},
        NumberCase{"OtherPrefixForPlainNumber", "91234567", "+852", "0B915892214365F7"},
        NumberCase{"EvenDigitCountHasNoF", "+861380013800", "+86", "0C91683108108300"},
        NumberCase{"OddDigitCount", "+1234567", "+86", "0791214365F7"}));

TEST(UserData, AsciiIsUtf16WithOctetCount)
{
    // Two characters are four octets, hence the leading 04; the count is of octets, not of
    // characters.
    EXPECT_EQ(smsUserData("OK"), "04004F004B");
}

TEST(UserData, ChineseIsUpperCaseUcs2)
{
    EXPECT_EQ(smsUserData("告警"), "04544A8B66");
}

TEST(UserData, TwentyChineseCharactersAreForty_0x28_Octets)
{
    const std::string text = "一号站一号电池组单体电压告警恢复测试文本";
    const std::string ud = smsUserData(text);
    EXPECT_EQ(ud.substr(0, 2), "28");
    EXPECT_EQ(ud.size(), 2u + 80u);  // 40 octets as hex
    // 55 is 15 octets around the text plus its 40.
    EXPECT_EQ(smsCmgsLength(smsPduText("13800138000", "+86", text)), 55);
}

TEST(UserData, LongTextIsCutAt70CharactersSoTheLengthOctetIsRight)
{
    std::string text;
    for (int i = 0; i < 200; ++i) text += "警";
    const std::string ud = smsUserData(text);
    // 70 characters of two octets make 140, which is 8C in hex; 200 characters would need 400,
    // more than one length octet can hold.
    EXPECT_EQ(ud.substr(0, 2), "8C");  // 140 octets
    EXPECT_EQ(ud.size(), 2u + 280u);
}

TEST(FitText, CutsAt70CodeUnitsNeverInsideASurrogatePair)
{
    // Starts as true so that the first check proves the call also clears the flag when nothing is
    // cut.
    bool cut = true;
    EXPECT_EQ(smsFitText("告警", cut), "告警");
    EXPECT_FALSE(cut);
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "a";
    EXPECT_EQ(smsFitText(seventy, cut), seventy);
    EXPECT_FALSE(cut);
    EXPECT_EQ(smsFitText(seventy + "b", cut), seventy);
    EXPECT_TRUE(cut);
    // 69 units, then a character of two units: it cannot half go.
    const std::string sixtyNine = seventy.substr(1);
    // 69 + 2 units are 71, one too many, so the whole pair goes and the result stays one unit
    // short of the limit. The "x" behind it is not pulled forward to fill the gap.
    EXPECT_EQ(smsFitText(sixtyNine + "\U0001F50B" + "x", cut), sixtyNine);
    EXPECT_TRUE(cut);
}

struct UsableCase {
    std::string number;
    bool usable;
};
void PrintTo(const UsableCase& c, std::ostream* os) { *os << '"' << c.number << '"'; }
class NumberUsable : public ::testing::TestWithParam<UsableCase> {};

TEST_P(NumberUsable, TwentyDigitsAtMostAndDigitsOnly)
{
    std::string why;
    // The limit of 20 counts the digits after the prefix has been put in front, and the "+" is not
    // counted. So twenty digits written with "+" pass, while nineteen without it become 21 and
    // fail.
    EXPECT_EQ(smsNumberUsable(GetParam().number, "+86", why), GetParam().usable) << why;
    // The reason is filled in exactly when the number is refused.
    EXPECT_EQ(why.empty(), GetParam().usable);
}
INSTANTIATE_TEST_SUITE_P(Numbers, NumberUsable,
                         ::testing::Values(UsableCase{"13800138000", true}, UsableCase{"+8613900000000", true},
                                           UsableCase{"+12345678901234567890", true},
                                           UsableCase{"+123456789012345678901", false},
                                           UsableCase{"1234567890123456789", false},  // 21 with the prefix's 86
                                           UsableCase{"", false}, UsableCase{"+", false},
                                           UsableCase{"138 0013 8000", false}, UsableCase{"+86abc", false}));

TEST(Pdu, FieldsInOrder)
{
    EXPECT_EQ(smsPduText("13800138000", "+86", "告警"), "001100" "0D91683108108300F0" "000801" "04544A8B66");
}

TEST(CmgsLength, IsFifteenPlusUserDataForThirteenDigits)
{
    // The PDU has 3 + 9 + 3 + 5 = 20 octets. The first one is left out of the length the modem is
    // told, which gives 19. Two characters are four octets in either script, so both texts give
    // the same.
    EXPECT_EQ(smsCmgsLength(smsPduText("13800138000", "+86", "告警")), 15 + 4);
    EXPECT_EQ(smsCmgsLength(smsPduText("13800138000", "+86", "OK")), 15 + 4);
}

TEST(CmgsLength, CountsTheNumberFieldAsWrittenForOtherLengths)
{
    // 11 digits take one octet less than 13: the modem is told the octets that really follow.
    EXPECT_EQ(smsCmgsLength(smsPduText("+85291234567", "+86", "告警")), 14 + 4);
}

TEST(SendSteps, PduModeOnceThenThreeWritesPerNumber)
{
    GsmTimings t;
    const auto steps = smsSendSteps("告警", {"13800138000", "+85291234567"}, "+86", t);
    // One step sets the mode, then each of the two numbers takes three: 1 + 2 * 3 = 7.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].command, "AT+CMGF=0\r");
    EXPECT_EQ(steps[0].pause, std::chrono::milliseconds(3000));
    // The length is padded to three digits.
    EXPECT_EQ(steps[1].command, "AT+CMGS=019\r");
    EXPECT_EQ(steps[1].pause, std::chrono::milliseconds(3000));
    EXPECT_EQ(steps[2].command, "0011000D91683108108300F000080104544A8B66");
    EXPECT_EQ(steps[2].pause, std::chrono::milliseconds(3000));
    // The 0x1A character (Ctrl-Z) tells the modem that the PDU is complete. The message is sent
    // only then, so this step has the longest pause.
    EXPECT_EQ(steps[3].command, "\x1a\r");
    EXPECT_EQ(steps[3].pause, std::chrono::milliseconds(8000));
    EXPECT_EQ(steps[4].command, "AT+CMGS=018\r");
    EXPECT_EQ(steps[5].command, "0011000B915892214365F700080104544A8B66");
    EXPECT_EQ(steps[6].command, "\x1a\r");
}

}  // namespace
