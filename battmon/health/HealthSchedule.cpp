/*
 * Derives the next run from a request flag, the running flag and the last start; due() only
 * compares that deadline with the caller's clock.
 */
#include "health/HealthSchedule.h"

namespace bm::health {

bool HealthSchedule::feedsAnalysis(store::HistoryKind kind)
{
    using store::HistoryKind;
    return kind == HistoryKind::Rst || kind == HistoryKind::Vol || kind == HistoryKind::Tmpr ||
           kind == HistoryKind::Cap;
}

void HealthSchedule::collected(store::HistoryKind kind, std::int64_t kept)
{
    if (kept > 0 && feedsAnalysis(kind)) asked_ = true;
}

std::optional<HealthSchedule::Ms> HealthSchedule::deadline() const
{
    if (running_) return std::nullopt;
    if (asked_ || !lastStart_) return Ms{0};
    return *lastStart_ + every_;
}

bool HealthSchedule::due(Ms now) const
{
    const auto d = deadline();
    return d && now >= *d;
}

void HealthSchedule::started(Ms now)
{
    running_ = true;
    // Cleared at the start, not in ended(), so readings collected during a run ask for another.
    asked_ = false;
    lastStart_ = now;
}

void HealthSchedule::ended() { running_ = false; }

}  // namespace bm::health
