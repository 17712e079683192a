#pragma once
// What the "数据采集" window shows, as data: the status rows of History.db as table lines with
// the group file's names and the kinds' titles, and the collection settings in force as one
// line. No widgets, so it is tested and reused without a screen.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/CollectSettings.h"
#include "collect/CollectStore.h"  // collectKindTitle
#include "store/CollectStatus.h"

namespace bm {
class RecordStore;
}

namespace bm::collect {

// Station and group names of the group file, by TS_ID and (TS_ID, BatGroupID).
struct GroupNames {
    std::map<int, std::string> stations;
    std::map<std::pair<int, int>, std::string> groups;
    std::string error;  // why the file could not be read (then it names nothing); empty when read

    static GroupNames read(const RecordStore& registry);
    // The name, or "#<number>" for one the file does not have.
    std::string station(int tsId) const;
    std::string group(int tsId, int groupId) const;
};

enum class CollectColumn { Station, Group, Kind, LastSuccess, LastAttempt, KeptLast, KeptTotal, Failures, LastError };
inline constexpr int kCollectColumnCount = 9;
const std::vector<std::string>& collectColumnTitles();

struct CollectStatusLine {
    int tsId = 0;
    int groupId = 0;
    HistoryKind kind = HistoryKind::Vol;
    std::vector<std::string> cells;  // kCollectColumnCount, in CollectColumn order
    bool failing = false;            // failures in a row > 0: shown in red
    std::string pastError;           // the last failure of a kind that succeeded since; empty otherwise
};
// Times as "yyyy-MM-dd HH:mm:ss", "-" for never. The last error stands in its column only while the
// kind fails: a text kept from before a success would read as the reason of a kind that works.
CollectStatusLine collectStatusLine(const store::CollectStatusRow& row, const GroupNames& names);

// The settings in force, one line: each kind's interval or "不采集", the quiet window. A desk
// (collects == false) collects nothing, whatever the file says.
std::string collectSettingsText(const CollectSettings& settings, bool collects = true);

}  // namespace bm::collect
