/*
 * Checks which texts count as host names and which as dotted IPv4 addresses. The host name cases
 * run as one parameterised test, each under its own label, and a smaller test covers the address
 * parser and its looser lookalike check. The two belong together: a text such as 10.1 is refused
 * as a name because a resolver could read it as an address.
 */
#include <gtest/gtest.h>

#include "common/AddressText.h"

namespace {

// n labels of `size` letters, joined with dots.
std::string labels(int n, std::size_t size)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "." : "") + std::string(size, 'a');
    return out;
}

struct NameCase {
    const char* label;
    std::string text;
    bool hostName;
};
// GoogleTest finds this by argument lookup and prints the label for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
class HostNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostNames, LabelsOfLettersDigitsAndHyphens_TheLastNotAllDigits)
{
    EXPECT_EQ(common::isHostName(GetParam().text), GetParam().hostName) << '"' << GetParam().text << '"';
}

// Three labels of 63 with two dots make 191, and a dot and 61 more make 253, the longest name
// accepted. Four labels of 63 make 255, so there only the total length is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostNames,
    ::testing::Values(NameCase{"Localhost", "localhost", true}, NameCase{"Dotted", "unit-7.plant.example", true},
                      NameCase{"UnderscoreAndFinalDot", "unit_7.local.", true},
                      NameCase{"DigitFirst", "7up.example", true}, NameCase{"Label63Total253", labels(3, 63) + "." + std::string(61, 'b'), true},
                      // What the resolver would read as an address, or could not ask for.
                      NameCase{"PartOver255", "1.2.3.400", false}, NameCase{"HexShortForm", "0x7f.1", false},
                      NameCase{"ShortForm", "10.1", false}, NameCase{"Blank", "unit 7", false},
                      NameCase{"EmptyLabel", "no..such", false}, NameCase{"HyphenFirst", "-unit", false},
                      NameCase{"HyphenLast", "unit-", false}, NameCase{"DotOnly", ".", false},
                      NameCase{"Empty", "", false}, NameCase{"NotAscii", "站点", false},
                      NameCase{"LineBreak", "unit\n7", false}, NameCase{"Label64", std::string(64, 'a') + ".b", false},
                      NameCase{"Over253", labels(4, 63), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DottedQuad, FourDecimalPartsOnly_CallersTrim)
{
    // Leading zeros stay decimal: 010 is 10, the final 0x0A, not octal 8.
    EXPECT_EQ(common::parseDottedQuad("192.168.001.010"), 0xC0A8010Au);
    EXPECT_FALSE(common::parseDottedQuad(" 10.0.0.1"));
    EXPECT_FALSE(common::parseDottedQuad("10.0.0.0001"));
    // Only the shape counts here, so two parts are enough, while a letter rules the text out.
    EXPECT_TRUE(common::looksLikeDottedQuad("10.1"));
    EXPECT_FALSE(common::looksLikeDottedQuad("10.1a"));
}

}  // namespace
