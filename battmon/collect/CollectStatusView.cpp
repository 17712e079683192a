/*
 * Builds the display text for names, status rows and settings. GroupNames::read() turns an
 * exception into an error text, so a failed read costs only the names, and its lookups then fall
 * back to the numbers. collectStatusLine() uses those lookups to fill one cell for each title of
 * collectColumnTitles(); titles, cells and CollectColumn have to keep the same order.
 */
#include "collect/CollectStatusView.h"

#include <exception>

#include "history/HistoryReader.h"
#include "records/CapText.h"
#include "registry/RecordStore.h"

namespace bm::collect {

namespace {

std::string timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss").toStdString() : std::string("-");
}

// "每天", "每6小时", "每30分钟", "每2周" (whole minutes; intervals are at least one).
std::string intervalText(std::chrono::seconds d)
{
    // The largest unit that divides evenly wins: 14 days are 20160 minutes, a multiple of 10080,
    // and give "每2周". A count of one drops its number, except for minutes, which do not go through
    // every().
    const std::int64_t minutes = d.count() / 60;
    auto every = [](std::int64_t n, const char* unit) {
        return n == 1 ? std::string("每") + unit : "每" + std::to_string(n) + unit;
    };
    if (minutes > 0 && minutes % (7 * 24 * 60) == 0) return every(minutes / (7 * 24 * 60), "周");
    if (minutes > 0 && minutes % (24 * 60) == 0) return every(minutes / (24 * 60), "天");
    if (minutes > 0 && minutes % 60 == 0) return every(minutes / 60, "小时");
    return "每" + std::to_string(minutes) + "分钟";
}

}  // namespace

GroupNames GroupNames::read(const RecordStore& registry)
{
    GroupNames n;
    try {
        for (const auto& s : registry.ListStations()) n.stations[s.TS_ID] = s.TS_Name;
        for (const auto& g : registry.listAllGroups()) n.groups[{g.TS_ID, g.BatGroupID}] = g.BatGroupName;
    } catch (const std::exception& e) {
        // The exception may come after some names were stored. They are dropped too, so a failed
        // read leaves no half-filled maps beside its error.
        n = GroupNames{};
        n.error = e.what();
    }
    return n;
}

std::string GroupNames::station(int tsId) const
{
    const auto it = stations.find(tsId);
    return it == stations.end() ? "#" + std::to_string(tsId) : it->second;
}

std::string GroupNames::group(int tsId, int groupId) const
{
    const auto it = groups.find({tsId, groupId});
    return it == groups.end() ? "#" + std::to_string(groupId) : it->second;
}

const std::vector<std::string>& collectColumnTitles()
{
    // The position is the column number, so a title moved here must move in CollectColumn and in
    // the cells of collectStatusLine() as well.
    static const std::vector<std::string> titles{"站点",       "电池组",     "记录类型",     "最后采集时间", "最后尝试时间",
                                                 "上次采集条数", "累计采集条数", "连续失败次数", "最后错误"};
    return titles;
}

CollectStatusLine collectStatusLine(const store::CollectStatusRow& row, const GroupNames& names)
{
    CollectStatusLine line;
    line.tsId = row.tsId;
    line.groupId = row.groupId;
    line.kind = row.kind;
    line.failing = row.failures > 0;
    // The text goes to one place only: the last cell while failures is above 0, pastError once it
    // is back to 0.
    if (!line.failing) line.pastError = row.lastError;
    const char* key = store::historyKindName(row.kind);
    line.cells = {
        names.station(row.tsId),
        names.group(row.tsId, row.groupId),
        collectKindTitle(row.kind) + " (" + (key ? key : "?") + ")",
        timeText(row.lastSuccess),
        timeText(row.lastAttempt),
        std::to_string(row.keptLast),
        std::to_string(row.keptTotal),
        std::to_string(row.failures),
        line.failing ? row.lastError : std::string(),
    };
    return line;
}

std::string collectSettingsText(const CollectSettings& settings, bool collects)
{
    if (!collects) return "本机为监视台，不采集；下表为 History.db 中已有的采集状态";
    std::string text = "采集设置 (Collect.ini)：";
    bool first = true;
    for (HistoryKind k : store::kHistoryKinds) {
        const KindSchedule& s = settings.of(k);
        text += (first ? "" : "，") + collectKindTitle(k) + " " + (s.collected ? intervalText(s.interval) : "不采集");
        first = false;
    }
    text += settings.quiet ? "；静默时段 " + settings.quiet->text() + " (不采集)" : std::string("；无静默时段");
    // Only the number of refused values is put in the line; their texts stay in settings.problems
    // for the caller to show.
    if (!settings.problems.empty())
        text += "；" + std::to_string(settings.problems.size()) + " 项设置无效，已用默认值";
    return text;
}

}  // namespace bm::collect
