#pragma once
// The system information of the main window: run time and station count.
#include <QDateTime>
#include <optional>
#include <string>
#include <vector>

namespace bm {

// The moment the program started; set once before any window exists.
const QDateTime& RunStart();
void setRunStart(const QDateTime& t);

// "<days>天 hh 时 nn分 " for the time since start, e.g. "1天 02 时 05分 "; nullopt when now lies
// before the start (a clock set back), where there is no run time to show.
std::optional<std::string> runTimeText(const QDateTime& now, const QDateTime& start);

// Stations among the monitored groups, counted as runs of equal TS_ID in file order (the file
// is sorted by station, so a run is one station): 1, 1, 2, 1 gives 3. 0 for no groups.
int countStationRuns(const std::vector<int>& tsIds);

}  // namespace bm
