/*
 * Delivers a reply in the rhythm of a slow line: queue() cuts it into slices stamped with the time
 * their last byte arrives, and take() releases those whose time has come. lineFreeNs_ makes
 * replies follow one another.
 */
#include "LinePacing.h"

#include <algorithm>

namespace bsim {

LinePacing::LinePacing(int baud)
    : baud_(std::max(1, baud)), charNs_(static_cast<std::int64_t>(kBitsPerChar) * 1'000'000'000 / baud_)
{
}

void LinePacing::queue(std::span<const std::uint8_t> bytes, std::int64_t readyNs)
{
    const std::int64_t start = std::max(readyNs, lineFreeNs_);
    for (std::size_t from = 0; from < bytes.size(); from += kFifoBurst) {
        const std::size_t to = std::min(bytes.size(), from + kFifoBurst);
        // The stamp counts all bytes up to the slice's end: 10 bytes give bursts at 8 and 10
        // character times after start.
        bursts_.push_back({start + charsNs(to), Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                       bytes.begin() + static_cast<std::ptrdiff_t>(to))});
    }
    if (!bytes.empty()) lineFreeNs_ = start + charsNs(bytes.size());
}

Bytes LinePacing::take(std::int64_t nowNs)
{
    Bytes out;
    while (!bursts_.empty() && bursts_.front().atNs <= nowNs) {
        out.insert(out.end(), bursts_.front().bytes.begin(), bursts_.front().bytes.end());
        bursts_.pop_front();
    }
    return out;
}

std::optional<std::int64_t> LinePacing::nextNs() const
{
    if (bursts_.empty()) return std::nullopt;
    return bursts_.front().atNs;
}

}  // namespace bsim
