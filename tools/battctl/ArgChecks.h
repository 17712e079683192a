#pragma once
// Checks of command-line values that several commands share, and what battctl may echo of them.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace battctl {

// A decimal whole number from min to max; refused with the range in plain numbers (CLI11's own
// checks print the limits of a double, 300 digits long). `what` names the value
// ("station number (TS_ID)").
CLI::Validator wholeNumber(const std::string& what, std::int64_t min, std::int64_t max);
// The ranges battctl's numbers keep to: records hold 32-bit numbers, the journal 64-bit ids.
CLI::Validator stationNumber();  // any TS_ID a station file can hold
CLI::Validator groupNumber();    // any BatGroupID a group file can hold

// Bytes as pairs of hex digits, at least one.
CLI::Validator hexBytes();

// Why a UDP peer's address cannot be used ("" when it can): it is read as an IPv4 address when
// it is one (leading zeros decimal, blanks around it ignored), else it must be a host name.
std::string addressProblem(std::string_view text);
// The same for a station's address, which must also fit the station file's field: a longer one
// would be cut into another name.
std::string stationAddressProblem(std::string_view text);

// Text that may hold a URL, as battctl may print it: a URL's user and password and what follows
// its '?' or '#' become "...", so a password put there never reaches a terminal or a log.
std::string hideUrlSecrets(std::string_view text);

}  // namespace battctl
