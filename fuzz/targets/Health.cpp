// What the health analysis reads: Health.ini as anyone may have edited it, and the members of a
// kept record as SQLite hands them out of History.db (a file that may have been edited or
// damaged), fed to the analysis of a small group.
#include <cmath>

#include "FuzzInput.h"
#include "health/HealthAnalysis.h"
#include "health/HealthSource.h"
#include "platform/Ini.h"

BATTMON_FUZZ_TARGET(Health)
{
    using namespace bm::health;
    bmfuzz::FuzzInput in(data, size);
    const HealthSettings settings = HealthSettings::read(bm::IniFile::parse(in.text()));
    // Every setting in force is one the file may give: a count within its range, a number finite.
    if (settings.trendDays < 7 || settings.trendDays > 365 || settings.baselineReadings < 1 ||
        settings.baselineReadings > 100 || !std::isfinite(settings.rstWatchPct) ||
        !(settings.rstAlarmPct > settings.rstWatchPct) || !(settings.capAlarmPct < settings.capWatchPct))
        bmfuzz::finding();

    HealthAnalysis analysis(settings);
    const GroupKey key{1, 1};
    analysis.setGroup(HealthGroupInfo{1, 1, "站", "组", 8, in.pick(2) ? 8 : 3, 100});
    QDateTime t(QDate(2026, 1, 1), QTime(0, 0));
    while (!in.empty()) {
        const int kind = in.pick(4);
        t = t.addSecs(in.byte() * 3600);
        const auto reading = cellReadingOf(t, in.text());
        if (!reading) continue;
        for (double v : reading->values)
            if (!std::isfinite(v)) bmfuzz::finding();
        switch (kind) {
        case 0: analysis.addResistance(key, t, reading->values, reading->ambient); break;
        case 1: analysis.addVoltage(key, t, reading->values, reading->ambient, reading->current); break;
        case 2: analysis.addTemperature(key, t, reading->values); break;
        default:
            if (!reading->values.empty()) analysis.addCapacityTest(key, t, reading->values.front());
        }
    }
    const auto report = analysis.report();
    if (report.groups.size() != 1 || report.groups[0].cells.size() != 8) bmfuzz::finding();
    return 0;
}
