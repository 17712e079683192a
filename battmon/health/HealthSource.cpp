/*
 * Brings a HealthAnalysis up to date from the history store. update() opens the store connections,
 * sorts the baseline marks by group, drops the groups no longer asked for and runs updateGroup()
 * for each of the rest. That sets the group, reads the records newer than those already fed,
 * orders them by time and kind, and feeds them. The point to resume from is asked of the analysis,
 * not kept here. The free functions turn stored members, marks and registry records into the types
 * the analysis takes.
 */
#include "health/HealthSource.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "registry/RecordStore.h"
#include "store/StoreTime.h"

namespace bm::health {

namespace {

using store::HistoryKind;
using Clock = std::chrono::steady_clock;

std::optional<double> numberMember(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

// The measurement kinds a group is fed from, in the order they are fed at one time: the ambient
// of a cell voltage or resistance record comes before a temperature record of the same second.
struct FedKind {
    HistoryKind kind;
    ReadingKind reading;
    bool points;
};
constexpr FedKind kFedKinds[] = {
    {HistoryKind::Rst, ReadingKind::Resistance, false},
    {HistoryKind::Vol, ReadingKind::Voltage, false},
    {HistoryKind::Tmpr, ReadingKind::Temperature, true},
};

struct Pending {
    std::size_t kind;  // into kFedKinds
    CellReading reading;
};

std::string groupText(const HealthGroupInfo& g)
{
    return "station " + std::to_string(g.tsId) + " group " + std::to_string(g.groupId);
}

// The measurement records of a group kept after the newest fed of their kind, in the order they
// are fed: read from the day of the newest fed (that day again, its readings up to the newest
// passed over).
store::StoreStatus readNew(store::HistoryStore& history, const HealthAnalysis& analysis, const HealthGroupInfo& info,
                           std::vector<Pending>& out, std::int64_t& records)
{
    for (std::size_t k = 0; k < std::size(kFedKinds); ++k) {
        // An invalid time passes a null start date and skips no record below, so the kind is read
        // from its beginning.
        const QDateTime newest = analysis.newestFed(info.key(), kFedKinds[k].reading);
        auto got = history.extract(kFedKinds[k].kind, info.tsId, info.groupId, newest.isValid() ? newest.date() : QDate(),
                                   QDate(), readingPaths(kFedKinds[k].points));
        if (!got) return store::StoreStatus::failure(got.error);
        // Counts what the store returned, including the records of the first day that are then
        // passed over.
        records += static_cast<std::int64_t>(got.value.size());
        for (const auto& r : got.value) {
            // The store is asked by whole days, so with 10:00 as the newest fed, that day's 09:00
            // and 10:00 records come back and are dropped, and 10:05 is kept.
            if (newest.isValid() && r.time <= newest) continue;
            auto reading = cellReadingOf(r.time, r.members);
            if (!reading)
                return store::StoreStatus::failure(history.file().string() + ": " +
                                                   store::historyKindName(kFedKinds[k].kind) + " record of " +
                                                   groupText(info) + " at " + store::storeTimeText(r.time) +
                                                   " has no values");
            out.push_back({k, std::move(*reading)});
        }
    }
    // At equal times the position in kFedKinds decides: a resistance record (0) goes before a
    // temperature record (2) of the same second. Being stable, the sort leaves records equal in
    // both as the store gave them.
    std::stable_sort(out.begin(), out.end(), [](const Pending& a, const Pending& b) {
        if (a.reading.time != b.reading.time) return a.reading.time < b.reading.time;
        return a.kind < b.kind;
    });
    return store::StoreStatus::success();
}

// The newest capacity test of a group when it is newer than the one fed (only the newest counts).
store::StoreResult<std::optional<std::pair<QDateTime, double>>> newCapacityTest(store::HistoryStore& history,
                                                                                const HealthAnalysis& analysis,
                                                                                const HealthGroupInfo& info)
{
    using R = store::StoreResult<std::optional<std::pair<QDateTime, double>>>;
    const QDateTime fed = analysis.newestFed(info.key(), ReadingKind::Capacity);
    auto newest = history.newestTime(HistoryKind::Cap, info.tsId, info.groupId);
    if (!newest) return R::failure(newest.error);
    // Success without a value means there is nothing new to feed, as distinct from a store
    // failure.
    if (!newest.value.isValid() || (fed.isValid() && newest.value <= fed)) return R::success(std::nullopt);
    // The range covers the one day of the newest test; the loop then picks the record of exactly
    // that time.
    auto got = history.range(HistoryKind::Cap, info.tsId, info.groupId, newest.value.date(), newest.value.date());
    if (!got) return R::failure(got.error);
    std::optional<std::pair<QDateTime, double>> test;
    // If several records share that time, the last one with a numeric capacity counts. If none has
    // one, the result is empty and not an error.
    for (const auto& r : got.value)
        if (r.time == newest.value)
            if (auto ah = capacityAhOf(r.record)) test = {r.time, *ah};
    return R::success(test);
}

}  // namespace

std::vector<std::string> readingPaths(bool points)
{
    // cellReadingOf() tells the members apart by position alone, so this order has to match its
    // parsing.
    return {points ? "$.points" : "$.cells", "$.ambient", "$.current"};
}

// Walks the text once with the cursor i, which moves only past what was matched.
// "[[1000,1010],25.0,0.8]" gives the values 1000 and 1010, ambient 25 and current 0.8.
// "[[],null,null]" gives a reading with no values, while "[null,null,null]" fails at the second
// bracket.
std::optional<CellReading> cellReadingOf(const QDateTime& time, std::string_view members)
{
    // SQLite writes the array without blanks and each number as the record has it.
    std::size_t i = 0;
    auto eat = [&](char c) {
        if (i < members.size() && members[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    auto number = [&]() -> std::optional<double> {
        double v = 0;
        const auto [end, ec] = std::from_chars(members.data() + i, members.data() + members.size(), v);
        if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
        i = static_cast<std::size_t>(end - members.data());
        return v;
    };
    auto numberOrNull = [&](std::optional<double>& out) {
        // i never passes the end of the text, so substr() cannot throw; at the end it is empty and
        // number() fails instead.
        if (members.substr(i, 4) == "null") {
            i += 4;
            return true;
        }
        out = number();
        return out.has_value();
    };

    CellReading r;
    r.time = time;
    if (!eat('[') || !eat('[')) return std::nullopt;
    if (!eat(']')) {
        // Each comma must be followed by a number, so "[[1000,],null,null]" is refused.
        do {
            const auto v = number();
            if (!v) return std::nullopt;
            r.values.push_back(*v);
        } while (eat(','));
        if (!eat(']')) return std::nullopt;
    }
    // The last condition refuses text left over after the closing bracket.
    if (!eat(',') || !numberOrNull(r.ambient) || !eat(',') || !numberOrNull(r.current) || !eat(']') ||
        i != members.size())
        return std::nullopt;
    return r;
}

std::optional<double> capacityAhOf(const QJsonObject& record) { return numberMember(record, "capacity"); }

std::map<GroupKey, BaselineDates> baselineDatesOf(const std::vector<store::BaselineMark>& marks)
{
    // Marks come in the order they were set: a later one of the same group or cell replaces it.
    std::map<GroupKey, BaselineDates> out;
    for (const auto& m : marks) {
        // Plain assignment lets the newest mark win, which relies on the order of marks. A mark
        // for cell 0 and one for cell 5 give a group date and cells[5]; a negative cell sets no
        // date.
        BaselineDates& d = out[{m.tsId, m.groupId}];
        if (m.cell == 0) d.group = m.from;
        else if (m.cell > 0) d.cells[m.cell] = m.from;
    }
    return out;
}

HealthGroupInfo healthGroupOf(const TBatGroupRecord& rec, const std::string& stationName)
{
    HealthGroupInfo g;
    g.tsId = rec.TS_ID;
    g.groupId = rec.BatGroupID;
    g.station = stationName;
    g.group = rec.BatGroupName;
    // Negative counts become 0, and so does a rated capacity that is not above zero.
    g.cells = std::max(0, rec.BatCount);
    g.temperatures = std::max(0, rec.BatTemperatureCount);
    g.ratedAh = rec.BatCap > 0 ? rec.BatCap : 0;
    return g;
}

std::vector<HealthGroupInfo> healthGroupsOf(const RecordStore& registry)
{
    std::map<int, std::string> names;
    // emplace() keeps the first name if a station id is listed twice.
    for (const auto& s : registry.ListStations()) names.emplace(s.TS_ID, s.TS_Name);
    std::vector<HealthGroupInfo> out;
    for (const auto& g : registry.listAllGroups()) {
        auto it = names.find(g.TS_ID);
        // A group whose station is not listed falls back on the station name in its own record.
        out.push_back(healthGroupOf(g, it != names.end() ? it->second : g.TS_Name));
    }
    return out;
}

HealthSource::HealthSource(HealthSettings settings, std::filesystem::path historyFile)
    : analysis_(std::move(settings)), file_(std::move(historyFile))
{
}

store::StoreStatus HealthSource::open()
{
    // Each connection is opened only while closed, so after a failure of the second the next
    // update keeps the first and retries the other.
    if (!history_.isOpen())
        if (auto st = history_.open(file_); !st) return st;
    if (!marks_.isOpen())
        if (auto st = marks_.open(file_); !st) return st;
    return store::StoreStatus::success();
}

store::StoreStatus HealthSource::update(const std::vector<HealthGroupInfo>& groups)
{
    // Reset before anything can fail, so that lastCost() and unread() speak of this update even
    // when it returns early.
    cost_ = Cost{};
    unread_.clear();
    const auto started = Clock::now();
    // For failures before the loop: no group has been touched, so all are listed as unread and the
    // analysis keeps what it had.
    auto everyGroupUnread = [&](store::StoreStatus st) {
        for (const auto& g : groups) unread_.push_back(g.key());
        return st;
    };
    if (auto st = open(); !st) return everyGroupUnread(st);
    auto marks = marks_.all();
    if (!marks) return everyGroupUnread(store::StoreStatus::failure(marks.error));
    const auto dates = baselineDatesOf(marks.value);
    cost_.read += Clock::now() - started;

    std::vector<GroupKey> keys;
    keys.reserve(groups.size());
    for (const auto& g : groups) keys.push_back(g.key());
    analysis_.keepOnly(keys);
    // A group that cannot be read is no reason to leave the others unread.
    store::StoreStatus first;
    for (const auto& g : groups) {
        auto it = dates.find(g.key());
        if (auto st = updateGroup(g, it != dates.end() ? it->second : BaselineDates{}); !st) {
            unread_.push_back(g.key());
            // first tests true as long as it holds no failure, so a later failure does not replace
            // the earliest one.
            if (first) first = st;
        }
    }
    return first;
}

store::StoreStatus HealthSource::updateGroup(const HealthGroupInfo& info, const BaselineDates& dates)
{
    const GroupKey key = info.key();
    const auto t0 = Clock::now();
    // Must come before readNew(): changed dates or a changed cell count start the group over, and
    // the newest times fed are asked for after that.
    analysis_.setGroup(info, dates);
    std::vector<Pending> pending;
    // Both reads finish before the first reading is fed. A failure in either leaves the newest
    // times as they were, and the next update resumes from the same point.
    if (auto st = readNew(history_, analysis_, info, pending, cost_.records); !st) return st;
    auto capacity = newCapacityTest(history_, analysis_, info);
    if (!capacity) return store::StoreStatus::failure(capacity.error);
    const auto t1 = Clock::now();
    cost_.read += t1 - t0;

    for (const auto& p : pending) {
        const CellReading& r = p.reading;
        switch (kFedKinds[p.kind].reading) {
        case ReadingKind::Resistance: analysis_.addResistance(key, r.time, r.values, r.ambient); break;
        case ReadingKind::Voltage: analysis_.addVoltage(key, r.time, r.values, r.ambient, r.current); break;
        case ReadingKind::Temperature: analysis_.addTemperature(key, r.time, r.values); break;
        // kFedKinds has no capacity row, so this case is not reached; the capacity test is fed
        // after the loop.
        case ReadingKind::Capacity: break;
        }
    }
    if (capacity.value) analysis_.addCapacityTest(key, capacity.value->first, capacity.value->second);
    cost_.analysis += Clock::now() - t1;
    return store::StoreStatus::success();
}

}  // namespace bm::health
