/*
 * Keeps one process-wide start time and turns it, with a given current time, into display text;
 * station counting is separate and stateless.
 */
#include "supervision/SystemInfo.h"

#include <cstdio>

namespace bm {

namespace {
QDateTime& runStart()
{
    // Initialised on the first call, so without an earlier setRunStart the first reader fixes the
    // start.
    static QDateTime t = QDateTime::currentDateTime();
    return t;
}
}  // namespace

const QDateTime& RunStart() { return runStart(); }
void setRunStart(const QDateTime& t) { runStart() = t; }

std::optional<std::string> runTimeText(const QDateTime& now, const QDateTime& start)
{
    if (!now.isValid() || !start.isValid()) return std::nullopt;
    const qint64 ms = start.msecsTo(now);
    if (ms < 0) return std::nullopt;
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    const qint64 days = ms / kDay;
    const qint64 rest = ms % kDay;
    const int hours = static_cast<int>(rest / (3600 * 1000));
    // 93,900,000 ms gives 1 day, rest 7,500,000, 2 hours, and 125 % 60 = 5 minutes.
    const int minutes = static_cast<int>((rest / (60 * 1000)) % 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld天 %02d 时 %02d分 ", static_cast<long long>(days), hours, minutes);
    return std::string(buf);
}

int countStationRuns(const std::vector<int>& tsIds)
{
    if (tsIds.empty()) return 0;
    // The loop counts only boundaries, so the first run is counted here.
    int n = 1;
    for (std::size_t i = 0; i + 1 < tsIds.size(); ++i)
        if (tsIds[i] != tsIds[i + 1]) ++n;
    return n;
}

}  // namespace bm
