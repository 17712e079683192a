#pragma once
// Which collection runs next, without any I/O: every group the last sweep reached, each kind
// Collect.ini collects that the group's type keeps, due its interval after its last attempt (a
// failing kind waits as long as a good one, so a dead log is not hammered). The longest overdue
// goes first, on a link no other collection is using.
#include <QDateTime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "collect/CollectSettings.h"

namespace bm::collect {

struct PlanGroup {
    int tsId = 0;
    int groupId = 0;
    std::string link;  // linkKeyOf its target
    std::vector<HistoryKind> kinds;
};

struct CollectJob {
    int tsId = 0;
    int groupId = 0;
    HistoryKind kind = HistoryKind::Vol;
    std::string link;
    bool operator==(const CollectJob&) const = default;
};

class CollectPlan {
public:
    explicit CollectPlan(CollectSettings settings = {}) : settings_(std::move(settings)) {}

    void setSettings(CollectSettings settings) { settings_ = std::move(settings); }
    const CollectSettings& settings() const { return settings_; }
    // The groups that may be collected now, in file order.
    void setGroups(std::vector<PlanGroup> groups) { groups_ = std::move(groups); }
    const std::vector<PlanGroup>& groups() const { return groups_; }

    // A collection of the kind was attempted at `at` (the status table's last attempts at the
    // start, then the end of every run).
    void attempted(int tsId, int groupId, HistoryKind kind, const QDateTime& at);
    QDateTime lastAttempt(int tsId, int groupId, HistoryKind kind) const;

    // The due job that came due first, on a link not in `busy`; ties in file order, then in the
    // order of the kinds. None when nothing is due there.
    std::optional<CollectJob> next(const QDateTime& now, const std::set<std::string>& busy = {}) const;
    // When the next job comes due (now when one is due); none when nothing is collected.
    std::optional<QDateTime> nextDue(const QDateTime& now) const;

private:
    CollectSettings settings_;
    std::vector<PlanGroup> groups_;
    std::map<std::tuple<int, int, HistoryKind>, QDateTime> last_;
};

}  // namespace bm::collect
