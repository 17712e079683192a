#pragma once
// Feeds a HealthAnalysis from History.db: the groups to judge (as the group file has them), each
// group's baseline dates, and the cell resistance, cell voltage, temperature and capacity records
// kept since the last update, of each group in time order. The first update reads everything;
// later ones read only from the day of the newest reading fed, so an update after a day of
// collections costs the new records and a report. A group whose baseline dates or cell count
// changed is read again from its start.
//
// Records kept later with a time older than the newest fed of their kind (a late re-read of an
// older ring) count from the next HealthSource made (the next battctl run, a window opened
// again).
//
// One thread at a time, like the store connections it holds; update() may take seconds on its
// first run over a big file, so a window runs it off the UI thread.
#include <QJsonObject>
#include <string>
#include <string_view>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "health/HealthAnalysis.h"
#include "store/BaselineMarks.h"
#include "store/HistoryStore.h"
#include "store/StoreStatus.h"

namespace bm {
struct TBatGroupRecord;
class RecordStore;
}

namespace bm::health {

// One stored cell voltage, resistance or temperature record as the analysis takes it: its values
// from cell (or point) 1, and the group's ambient and charge/discharge current where it has them.
struct CellReading {
    QDateTime time;
    std::vector<double> values;
    std::optional<double> ambient;
    std::optional<double> current;
};

// The members a reading is made of, as HistoryStore::extract() is asked for them: the values
// ("$.cells" of cell voltage and resistance records, "$.points" of temperature records), then
// "$.ambient" and "$.current".
std::vector<std::string> readingPaths(bool points);
// The reading of those members ("[[1000,1010],25.0,0.8]"; ambient and current may be null);
// nullopt when the values are missing or anything but numbers.
std::optional<CellReading> cellReadingOf(const QDateTime& time, std::string_view members);
// "capacity" (Ah) of a stored capacity record; nullopt when it is missing or no number.
std::optional<double> capacityAhOf(const QJsonObject& record);

// The baseline dates in force per group: of the marks set for a group (cell 0) and for each of
// its cells, the newest set.
std::map<GroupKey, BaselineDates> baselineDatesOf(const std::vector<store::BaselineMark>& marks);

// The groups of the group file with their station names, in the file's order. Throws
// RecordFileError as the group file's reads do.
std::vector<HealthGroupInfo> healthGroupsOf(const RecordStore& registry);
HealthGroupInfo healthGroupOf(const TBatGroupRecord& rec, const std::string& stationName);

class HealthSource {
public:
    explicit HealthSource(HealthSettings settings = HealthSettings::load(),
                          std::filesystem::path historyFile = store::HistoryStore::defaultFile());

    // Brings the analysis up to what History.db keeps for `groups` (others are forgotten). A group
    // that cannot be read (a record without its values, a store failure) keeps what it had and
    // the others are read all the same; the first failure is returned, naming the group and why,
    // and the next update tries that group again.
    store::StoreStatus update(const std::vector<HealthGroupInfo>& groups);

    // The groups the last update could not read (all of them when the file could not be
    // opened): what the report says of them may be out of date or empty.
    const std::vector<GroupKey>& unread() const { return unread_; }

    const HealthAnalysis& analysis() const { return analysis_; }
    HealthReport report() const { return analysis_.report(); }
    const std::filesystem::path& file() const { return file_; }

    // What the last update cost: time in the store (queries and JSON), time in the analysis
    // (feeding it), and the records read.
    struct Cost {
        std::chrono::nanoseconds read{0};
        std::chrono::nanoseconds analysis{0};
        std::int64_t records = 0;
    };
    const Cost& lastCost() const { return cost_; }

private:
    store::StoreStatus open();
    store::StoreStatus updateGroup(const HealthGroupInfo& info, const BaselineDates& dates);

    HealthAnalysis analysis_;
    std::filesystem::path file_;
    store::HistoryStore history_;
    store::BaselineMarks marks_;
    Cost cost_;
    std::vector<GroupKey> unread_;
};

}  // namespace bm::health
