#pragma once
// One cell's resistance readings of the last days, kept as one sum per day, and the least-squares
// line through them. A ring of at most `days` entries (growing as it fills), so a year of daily
// readings of 30 000 cells costs about 1 KiB a cell and adding a reading is constant work.
#include <cstdint>
#include <memory>
#include <optional>

namespace bm::health {

struct LineFit {
    int firstDay = 0;   // day numbers (QDate::toJulianDay) of the oldest and newest reading fitted
    int lastDay = 0;
    double meanDay = 0;  // from firstDay
    double meanValue = 0;
    double slopePerDay = 0;
    int readings = 0;

    double valueAt(double day) const { return meanValue + slopePerDay * (day - firstDay - meanDay); }
    // The first whole day on which the line reaches `level` (the newest day when it has already),
    // when it rises and reaches it within `horizonDays` after the newest day; else nullopt.
    std::optional<int> dayReaching(double level, int horizonDays) const;
};

class TrendWindow {
public:
    // The fewest days with readings a line is fitted through: two are a line, not a trend.
    static constexpr int kMinDays = 3;

    // A reading of `day`; readings older than the newest kept are ignored (false). Days that fall
    // `days` or more before the newest leave the window.
    bool add(int day, double value, int days);
    void clear();
    // The line through the readings of the window; nullopt below kMinDays days.
    std::optional<LineFit> fit() const;

    int dayCount() const { return size_; }
    std::size_t heapBytes() const;

private:
    struct Day {
        std::int32_t day;
        float sum;
        std::uint32_t count;
    };
    const Day& at(int i) const { return ring_[(head_ + i) % cap_]; }
    Day& at(int i) { return ring_[(head_ + i) % cap_]; }
    void grow(int days);

    std::unique_ptr<Day[]> ring_;
    std::uint16_t cap_ = 0;
    std::uint16_t head_ = 0;
    std::uint16_t size_ = 0;
};

}  // namespace bm::health
