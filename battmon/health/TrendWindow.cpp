/*
 * Keeps resistance readings as one sum and count per day in a ring, and fits a least-squares line
 * through them. add() relies on readings coming in day order: it merges a reading into the newest
 * day or drops expired days from the front and appends a new one. fit() turns the ring into a
 * LineFit, whose dayReaching() carries the line forward to a level.
 */
#include "health/TrendWindow.h"

#include <algorithm>
#include <cmath>

namespace bm::health {

std::optional<int> LineFit::dayReaching(double level, int horizonDays) const
{
    // Written as a negation so that a NaN slope is refused along with flat and falling lines.
    if (!(slopePerDay > 0)) return std::nullopt;
    if (valueAt(lastDay) >= level) return lastDay;
    // Solves valueAt(x) = level. With firstDay 100, meanDay 5, meanValue 2.0, slope 0.1 and level
    // 3.04, x is 100 + 5 + 10.4 = 115.4, and the ceiling gives day 116.
    const double x = firstDay + meanDay + (level - meanValue) / slopePerDay;
    if (!std::isfinite(x) || x - lastDay > horizonDays) return std::nullopt;
    return std::max(lastDay, static_cast<int>(std::ceil(x)));
}

bool TrendWindow::add(int day, double value, int days)
{
    if (size_ > 0) {
        Day& newest = at(size_ - 1);
        if (day < newest.day) return false;
        if (day == newest.day) {
            newest.sum += static_cast<float>(value);
            ++newest.count;
            return true;
        }
    }
    // With days = 3, a reading of day 10 drops day 7 and older and keeps 8 and 9.
    while (size_ > 0 && at(0).day <= day - days) {
        head_ = static_cast<std::uint16_t>((head_ + 1) % cap_);
        --size_;
    }
    if (size_ == cap_) grow(days);
    if (size_ == cap_) {  // a window narrower than the days it holds: the oldest goes
        head_ = static_cast<std::uint16_t>((head_ + 1) % cap_);
        --size_;
    }
    at(size_) = Day{day, static_cast<float>(value), 1};
    ++size_;
    return true;
}

void TrendWindow::grow(int days)
{
    const int limit = std::clamp(days, 1, 0xFFFF);
    const int cap = std::min(limit, std::max(8, cap_ * 2));
    if (cap <= cap_) return;
    auto ring = std::make_unique<Day[]>(static_cast<std::size_t>(cap));
    // Copies in age order, so the oldest day lands in slot 0 and head_ can restart at 0.
    for (int i = 0; i < size_; ++i) ring[i] = at(i);
    ring_ = std::move(ring);
    cap_ = static_cast<std::uint16_t>(cap);
    head_ = 0;
}

void TrendWindow::clear()
{
    ring_.reset();
    cap_ = head_ = size_ = 0;
}

std::size_t TrendWindow::heapBytes() const { return cap_ * sizeof(Day); }

std::optional<LineFit> TrendWindow::fit() const
{
    if (size_ < kMinDays) return std::nullopt;
    LineFit f;
    f.firstDay = at(0).day;
    f.lastDay = at(size_ - 1).day;
    // Centred sums (two passes): days since the first, so the squares stay small and exact.
    double n = 0, sx = 0, sy = 0;
    for (int i = 0; i < size_; ++i) {
        const Day& d = at(i);
        n += d.count;
        sx += static_cast<double>(d.day - f.firstDay) * d.count;
        sy += d.sum;
    }
    f.readings = static_cast<int>(n);
    f.meanDay = sx / n;
    f.meanValue = sy / n;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < size_; ++i) {
        const Day& d = at(i);
        const double dx = d.day - f.firstDay - f.meanDay;
        sxx += dx * dx * d.count;
        // Readings of one day share dx, so the day's sum gives the same result as adding them
        // singly: 1.0 and 1.2 against a mean of 1.0 contribute dx * (2.2 - 2.0).
        sxy += dx * (d.sum - f.meanValue * d.count);
    }
    f.slopePerDay = sxx > 0 ? sxy / sxx : 0;
    return f;
}

}  // namespace bm::health
