#pragma once
// A list of station numbers (TS_ID) as typed for a poller's share of a site: numbers and
// ranges, "1-50,77". Kept as ranges, so "1-2000000000" costs nothing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bm {

class StationList {
public:
    // Nothing and `problem` (naming the bad item) for a malformed list: an empty item, a
    // number out of 0..2147483647, a range that runs backwards, anything but digits and '-'.
    static std::optional<StationList> parse(const std::string& text, std::string& problem);

    bool contains(int tsId) const;
    const std::string& text() const { return text_; }

private:
    std::vector<std::pair<long long, long long>> ranges_;
    std::string text_;
};

}  // namespace bm
