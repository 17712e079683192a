#include <gtest/gtest.h>

#include "unittool/Address.h"

using namespace ut;

namespace {

struct AddressCase {
    const char* text;
    const char* parsed;  // nullptr: no address
};

// The quotes make blanks at either end visible in a failure message.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Ipv4Form : public ::testing::TestWithParam<AddressCase> {};

}  // namespace

TEST_P(Ipv4Form, IsReadAsFourDecimalParts)
{
    const auto a = parseIpv4(GetParam().text);
    if (!GetParam().parsed) {
        // *a is evaluated when the expectation fails, and then a holds a value.
        EXPECT_FALSE(a) << ipv4Text(*a);
        return;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(ipv4Text(*a), GetParam().parsed);
}

// A part has one to three decimal digits and is at most 255, and there are exactly four. Blanks
// and tabs may stand around the address but not inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ipv4Form,
    ::testing::Values(AddressCase{"192.168.1.10", "192.168.1.10"},
                      // Leading zeros are decimal, not octal as the socket library would read them.
                      AddressCase{"192.168.001.010", "192.168.1.10"}, AddressCase{"127.0.30.01", "127.0.30.1"},
                      AddressCase{"010.008.09.000", "10.8.9.0"}, AddressCase{" \t127.0.0.2  ", "127.0.0.2"},
                      AddressCase{"255.255.255.255", "255.255.255.255"}, AddressCase{"0.0.0.0", "0.0.0.0"},
                      AddressCase{"192.168.1.256", nullptr}, AddressCase{"192.168.0001.1", nullptr},
                      AddressCase{"192.168.1", nullptr}, AddressCase{"10.1", nullptr},
                      AddressCase{"192.168.1.1.", nullptr}, AddressCase{"192.168..1", nullptr},
                      AddressCase{"192.168.1.1.5", nullptr}, AddressCase{"192.168. 1.1", nullptr},
                      AddressCase{"0x7f.0.0.1", nullptr}, AddressCase{"-1.0.0.1", nullptr},
                      AddressCase{"localhost", nullptr}, AddressCase{"", nullptr}));

TEST(UnittoolAddress, DigitsAndDotsOnlyAreMeantAsAnAddress)
{
    EXPECT_TRUE(looksLikeIpv4("192.168.1.256"));
    EXPECT_TRUE(looksLikeIpv4(" 10.1 "));
    EXPECT_FALSE(looksLikeIpv4("unit-7.local"));
    EXPECT_FALSE(looksLikeIpv4("1e.0.0.1"));
    EXPECT_FALSE(looksLikeIpv4(""));
}
