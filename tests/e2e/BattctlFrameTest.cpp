/*
 * Runs battctl's frame, crc and check commands and compares the results with fixed text, so no
 * device or simulator takes part. A parameter holds a whole command line: one suite pins stdout
 * and the exit code, the other demands exit code 2, an empty stdout and a reason on stderr. A bad
 * reply (1) thus stays distinct from a bad command line (2).
 */
#include <gtest/gtest.h>

#include "support/RunProgram.h"

using bmtest::runProgram;

struct CliCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    for (const auto& a : c.args) *os << a << ' ';
}

class BattctlFrame : public ::testing::TestWithParam<CliCase> {};

TEST_P(BattctlFrame, PrintsExactlyWhatScriptsRelyOn)
{
    const auto& c = GetParam();
    const auto r = runProgram("battctl", c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
}

// In 120301C8000106AB, 12 is unit 1 and group 2, 03 the read, 01C8 register 456, 0001 the count
// and 06AB the CRC. The good UDP reply of type 0 names the register again behind its CRC; type 10
// does so for a write but not for a read.
INSTANTIATE_TEST_SUITE_P(
    Cases, BattctlFrame,
    ::testing::Values(
        CliCase{{"frame", "read", "1", "2", "456", "1"}, 0, "120301C8000106AB\n"},
        CliCase{{"frame", "write", "1", "2", "476", "F0F0"}, 0, "120601DCF0F00F2B\n"},
        CliCase{{"frame", "write", "1", "2", "476", "f0f0"}, 0, "120601DCF0F00F2B\n"},
        CliCase{{"crc", "120301C80001"}, 0, "06AB\n"},
        CliCase{{"crc", "120601DCF0F0"}, 0, "0F2B\n"},
        CliCase{{"check", "read", "serial", "0", "120301C8000106AB", "1203020011FD8B"}, 0, "good\n"},
        CliCase{{"check", "read", "serial", "0", "120301C8000106AB", "1203020011FD8C"}, 1, "bad\n"},
        CliCase{{"check", "read", "udp", "0", "120301C8000106AB", "1203020011FD8B01C87EE7"}, 0, "good\n"},
        CliCase{{"check", "read", "udp", "10", "120301C8000106AB", "1203020011FD8B"}, 0, "good\n"},
        CliCase{{"check", "write", "udp", "10", "120601DCF0F00F2B", "120601DCF0F00F2B01DC7EE7"}, 0, "good\n"},
        CliCase{{"check", "write", "serial", "10", "120601DCF0F00F2B", "120601DCF0F00F2B"}, 0, "good\n"}));

class BattctlUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BattctlUsage, UsageErrorsExitWith2AndSayWhyOnStderr)
{
    const auto r = runProgram("battctl", GetParam());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(r.err.empty());
}

// In order: no arguments, unit 16, a missing count, a register that is no number, a value that is
// not hex, an unknown link kind, an odd number of hex digits, an unknown command.
INSTANTIATE_TEST_SUITE_P(Cases, BattctlUsage,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"frame", "read", "16", "2", "456", "1"},
                                           std::vector<std::string>{"frame", "read", "1", "2", "456"},
                                           std::vector<std::string>{"frame", "read", "1", "2", "x", "1"},
                                           std::vector<std::string>{"frame", "write", "1", "2", "476", "G0"},
                                           std::vector<std::string>{"check", "read", "tcp", "0", "12", "12"},
                                           std::vector<std::string>{"check", "read", "udp", "0", "12", "123"},
                                           std::vector<std::string>{"nonsense"}));
