#pragma once
// When the health alarms are judged again (sans-IO; HealthWatch runs it on a timer): at the start,
// after a collection that kept new readings of a kind the analysis reads (cell resistance, cell
// voltage, temperature, capacity), and at the latest `every` after the last run began. One run at
// a time: what comes due while one runs starts once it has ended. Times are of a monotonic clock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "store/HistoryKind.h"

namespace bm::health {

class HealthSchedule {
public:
    using Ms = std::chrono::milliseconds;
    static constexpr Ms kEvery = std::chrono::hours(1);

    explicit HealthSchedule(Ms every = kEvery) : every_(every) {}

    // A collection ended having kept `kept` new records of `kind`.
    void collected(store::HistoryKind kind, std::int64_t kept);
    // Whether the analysis reads records of this kind.
    static bool feedsAnalysis(store::HistoryKind kind);

    // Whether a run is due at `now` (none while one runs).
    bool due(Ms now) const;
    void started(Ms now);
    void ended();
    bool running() const { return running_; }
    // When the next run is due; none while one runs.
    std::optional<Ms> deadline() const;

private:
    Ms every_;
    std::optional<Ms> lastStart_;
    bool asked_ = false;  // new readings since the last run began
    bool running_ = false;
};

}  // namespace bm::health
