#include <gtest/gtest.h>

#include "common/AddressText.h"

namespace {

struct NameCase {
    std::string text;
    bool hostName;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class HostNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostNames, LabelsOfLettersDigitsAndHyphens_TheLastNotAllDigits)
{
    EXPECT_EQ(common::IsHostName(GetParam().text), GetParam().hostName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostNames,
    ::testing::Values(NameCase{"localhost", true}, NameCase{"unit-7.plant.example", true},
                      NameCase{"unit_7.local.", true}, NameCase{"7up.example", true},
                      NameCase{std::string(63, 'a') + ".b", true},
                      // What the resolver would read as an address, or could not ask for.
                      NameCase{"1.2.3.400", false}, NameCase{"0x7f.1", false}, NameCase{"10.1", false},
                      NameCase{"unit 7", false}, NameCase{"no..such", false}, NameCase{"-unit", false},
                      NameCase{"unit-", false}, NameCase{".", false}, NameCase{"", false},
                      NameCase{"站点", false}, NameCase{"unit\n7", false}, NameCase{std::string(64, 'a') + ".b", false},
                      NameCase{std::string(254, 'a'), false}));

TEST(DottedQuad, FourDecimalPartsOnly_CallersTrim)
{
    EXPECT_EQ(common::ParseDottedQuad("192.168.001.010"), 0xC0A8010Au);
    EXPECT_FALSE(common::ParseDottedQuad(" 10.0.0.1"));
    EXPECT_FALSE(common::ParseDottedQuad("10.0.0.0001"));
    EXPECT_TRUE(common::LooksLikeDottedQuad("10.1"));
    EXPECT_FALSE(common::LooksLikeDottedQuad("10.1a"));
}

}  // namespace
