/*
 * Turns a text such as "1-50,77" into inclusive ranges and tests station numbers against them.
 * Parsing stops at the first bad item and returns no list, so a partly read one never gets out; a
 * single number becomes a range of equal ends.
 */
#include "supervision/StationList.h"

#include <cstdint>

namespace bm {
namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::optional<long long> Number(const std::string& s)
{
    // Ten digits cannot overflow the long long; leading zeros count towards the ten.
    if (s.empty() || s.size() > 10) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // Ten digits still reach 9999999999, beyond the int that contains() compares.
    if (v > INT32_MAX) return std::nullopt;
    return v;
}

}  // namespace

// `problem` is written only on failure.
std::optional<StationList> StationList::parse(const std::string& text, std::string& problem)
{
    StationList list;
    list.text_ = trim(text);
    if (list.text_.empty()) {
        problem = "the station list is empty (give numbers and ranges such as 1-50,77)";
        return std::nullopt;
    }
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const auto bad = [&](const std::string& why) {
            problem = "station list \"" + list.text_ + "\": " + why;
            return std::nullopt;
        };
        if (item.empty()) return bad("an empty item (two commas, or one at an end)");
        // Splits at the first dash: "-5" leaves an empty low end and "1-2-3" a high end of "2-3",
        // both refused by Number.
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
            auto n = Number(item);
            if (!n) return bad("\"" + item + "\" is not a station number from 0 to 2147483647");
            list.ranges_.push_back({*n, *n});
        } else {
            const std::string a = trim(item.substr(0, dash)), b = trim(item.substr(dash + 1));
            auto lo = Number(a), hi = Number(b);
            if (!lo || !hi)
                return bad("\"" + item + "\" is not a range of two station numbers from 0 to 2147483647 (such as 1-50)");
            if (*lo > *hi) return bad("the range \"" + item + "\" runs backwards");
            list.ranges_.push_back({*lo, *hi});
        }
        if (comma == std::string::npos) break;
        // After a trailing comma this equals the text's length, so the next item is empty and
        // refused.
        start = comma + 1;
    }
    return list;
}

bool StationList::contains(int tsId) const
{
    // Ranges may overlap or repeat, as the first match decides.
    for (const auto& [lo, hi] : ranges_)
        if (tsId >= lo && tsId <= hi) return true;
    return false;
}

}  // namespace bm
