/*
 * Turns a health report into journal rows, change records and message texts. judgementOf reduces
 * the report to its findings, healthRows compares them with the newest journal row of each alarm,
 * and settleHealth records the difference before it picks and claims the texts. An alarm's level
 * is remembered only in the journal: rowOf puts it into the row's text and healthStateOfRow reads
 * it back, so both must agree on the wording. Texts are picked after the rows are recorded because
 * they go by row ids.
 */
#include "health/HealthAlerts.h"

#include <algorithm>
#include <map>

#include "platform/OperationLogs.h"

namespace bm::health {

namespace {

using journal::AlarmKey;
using journal::GroupRef;
using journal::JournalRow;
using journal::JournalState;

constexpr const char* kReasonJoint = "；";

std::string placeText(int cell) { return cell > 0 ? "第" + std::to_string(cell) + "节" : std::string("整组"); }

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : kReasonJoint) + p;
    return out;
}

// Both the writer (healthRowText) and the reader (healthStateOfRow) build on this prefix. If its
// format changes, a raised 告警 row already in the journal no longer matches and reads as 关注.
std::string groupPrefix(const GroupRef& g) { return g.station + "-" + g.group + " " + journal::kHealthKind + " "; }

const HealthFinding* findingOf(const GroupJudgement& g, int cell)
{
    for (const auto& f : g.findings)
        if (f.cell == cell) return &f;
    return nullptr;
}

const GroupJudgement* groupOf(const HealthJudgement& j, int tsId, int groupId)
{
    for (const auto& g : j)
        if (g.group.tsId == tsId && g.group.groupId == groupId) return &g;
    return nullptr;
}

// The newest rows of a group's health alarms, in cell order.
template <class F>
void forEachHealthRow(const journal::LastRows& last, int tsId, int groupId, F f)
{
    // Starts at the group's first possible health bit and stops when the key leaves the group,
    // which relies on the map being ordered by station, group, then bit. Bits that stand for no
    // cell are skipped.
    for (auto it = last.lower_bound({tsId, groupId, journal::kHealthBitBase});
         it != last.end() && it->first.tsId == tsId && it->first.groupId == groupId; ++it)
        if (const auto cell = journal::healthCellOfBit(it->first.bit)) f(*cell, it->second);
}

JournalRow rowOf(const GroupRef& g, int cell, HealthState state, const std::vector<std::string>& reasons,
                 const QDateTime& at)
{
    JournalRow r;
    r.time = at;
    r.group = g;
    r.bit = journal::healthBit(cell);
    r.kind = journal::kHealthKind;
    // 关注 and 告警 are both Raised; only the text tells them apart.
    r.state = state == HealthState::Normal ? JournalState::Cleared : JournalState::Raised;
    r.text = healthRowText(g, cell, state, reasons);
    return r;
}

}  // namespace

HealthJudgement judgementOf(const HealthReport& report, const std::vector<GroupKey>& passOver)
{
    HealthJudgement out;
    for (const auto& g : report.groups) {
        if (std::find(passOver.begin(), passOver.end(), GroupKey{g.tsId, g.groupId}) != passOver.end()) continue;
        GroupJudgement j;
        j.group = {g.tsId, g.groupId, g.station, g.group};
        if (g.ownState != HealthState::Normal) j.findings.push_back({0, g.ownState, g.reasons});
        for (const auto& c : g.cells)
            if (c.state != HealthState::Normal) j.findings.push_back({c.cell, c.state, c.reasons});
        // The report lists cells weakest first. Sorting by number puts the group's own finding
        // (cell 0) in front, and healthAlarmText names cells in this order.
        std::sort(j.findings.begin(), j.findings.end(),
                  [](const HealthFinding& a, const HealthFinding& b) { return a.cell < b.cell; });
        // A group without findings is kept too: healthRows clears alarms only for groups it meets
        // in the judgement.
        out.push_back(std::move(j));
    }
    std::sort(out.begin(), out.end(), [](const GroupJudgement& a, const GroupJudgement& b) {
        return std::pair(a.group.tsId, a.group.groupId) < std::pair(b.group.tsId, b.group.groupId);
    });
    return out;
}

std::string healthRowText(const GroupRef& g, int cell, HealthState state, const std::vector<std::string>& reasons)
{
    std::string text = groupPrefix(g) + placeText(cell) + " " + healthStateText(state);
    if (state != HealthState::Normal && !reasons.empty()) text += ": " + joined(reasons);
    return text;
}

std::optional<HealthState> healthStateOfRow(const JournalRow& row)
{
    if (row.kind != journal::kHealthKind) return std::nullopt;
    const auto cell = journal::healthCellOfBit(row.bit);
    if (!cell) return std::nullopt;
    // A cleared row is settled before the text is looked at, so its wording does not matter.
    if (row.state == JournalState::Cleared) return HealthState::Normal;
    if (row.state != JournalState::Raised) return std::nullopt;
    // The names are the row's own, so the level is the word after them whatever they hold.
    const std::string prefix = groupPrefix(row.group) + placeText(*cell) + " ";
    // Only the word directly after the prefix counts. With "第5节 关注: ..." the rest starts with 关注,
    // so the row is not taken as 告警 even if a reason further on contains that word.
    if (row.text.rfind(prefix, 0) == 0 &&
        std::string_view(row.text).substr(prefix.size()).starts_with(healthStateText(HealthState::Alarm)))
        return HealthState::Alarm;
    return HealthState::Watch;
}

std::vector<JournalRow> healthRows(const HealthJudgement& judgement, const journal::LastRows& last,
                                   const QDateTime& at)
{
    std::vector<JournalRow> out;
    for (const auto& g : judgement) {
        // Raised and cleared rows come from two passes; the map merges them into cell order. No
        // cell gets both, since the second pass skips cells that have a finding.
        std::map<int, JournalRow> rows;  // by cell
        for (const auto& f : g.findings) {
            auto it = last.find({g.group.tsId, g.group.groupId, journal::healthBit(f.cell)});
            // An alarm with no row, or with one whose state can't be read, counts as 正常, so its
            // finding is raised anew.
            const HealthState was =
                it == last.end() ? HealthState::Normal : healthStateOfRow(it->second).value_or(HealthState::Normal);
            // Levels are compared, not reasons: a cell staying at 关注 while its deviation goes from
            // 21 % to 23 % adds no row, and the journal keeps the first text.
            if (was != f.state) rows[f.cell] = rowOf(g.group, f.cell, f.state, f.reasons, at);
        }
        forEachHealthRow(last, g.group.tsId, g.group.groupId, [&](int cell, const JournalRow& r) {
            // Only a raised alarm is cleared. Without this test each run would add another cleared
            // row for a cell that is already 正常.
            if (r.state == JournalState::Raised && !findingOf(g, cell))
                rows[cell] = rowOf(g.group, cell, HealthState::Normal, {}, at);
        });
        for (auto& [cell, r] : rows) out.push_back(std::move(r));
    }
    return out;
}

std::vector<HealthChange> healthChanges(const std::vector<JournalRow>& rows, const HealthJudgement& judgement)
{
    std::vector<HealthChange> out;
    for (const auto& r : rows) {
        const auto cell = journal::healthCellOfBit(r.bit);
        const auto state = healthStateOfRow(r);
        if (!cell || !state) continue;
        HealthChange c{r.group, *cell, *state, {}, r.time, r.text};
        // The row holds its reasons only joined into text, so the separate list is fetched from
        // the judgement. If the group or cell is not found there, the change goes out without
        // reasons.
        if (const auto* g = groupOf(judgement, r.group.tsId, r.group.groupId))
            if (const auto* f = findingOf(*g, *cell); f && *state != HealthState::Normal) c.reasons = f->reasons;
        out.push_back(std::move(c));
    }
    return out;
}

std::string healthAlarmText(const GroupRef& g, const std::vector<HealthFinding>& alarms)
{
    std::string cells;
    int withReasons = 0;
    for (const auto& f : alarms) {
        if (f.cell > 0) cells += (cells.empty() ? "第" : "、") + std::to_string(f.cell);
        if (!f.reasons.empty()) ++withReasons;
    }
    std::string text = groupPrefix(g) + healthStateText(HealthState::Alarm);
    if (!cells.empty()) text += " " + cells + "节";
    std::string why;
    for (const auto& f : alarms) {
        if (f.reasons.empty()) continue;
        // Reasons carry their cell's name only when several findings have some. With the group's
        // own finding and cell 5, the group's reasons stand bare and cell 5's follow after "第5节 ".
        const bool named = withReasons > 1 && f.cell > 0;
        why += (why.empty() ? "" : kReasonJoint) + (named ? placeText(f.cell) + " " : std::string()) + joined(f.reasons);
    }
    if (!why.empty()) text += ": " + why;
    return text;
}

std::vector<HealthText> healthTexts(const HealthJudgement& judgement, const journal::LastRows& last,
                                    const store::HealthTextMarkMap& marks, QDate today)
{
    std::vector<HealthText> out;
    for (const auto& g : judgement) {
        const auto m = marks.find({g.group.tsId, g.group.groupId});
        if (m != marks.end() && m->second.day == today) continue;
        // Without a mark the bound is 0, so any alarm row with a positive id is still to be told.
        const std::int64_t told = m == marks.end() ? 0 : m->second.rowId;
        std::vector<HealthFinding> alarms;
        std::int64_t newest = 0;
        for (const auto& f : g.findings) {
            if (f.state != HealthState::Alarm) continue;
            auto it = last.find({g.group.tsId, g.group.groupId, journal::healthBit(f.cell)});
            // The journal must agree that the cell is at 告警, and its row must be newer than the
            // mark. With a mark at row 40, alarms in rows 38 and 45 give a text about the second
            // only, and 45 becomes the new mark.
            if (it == last.end() || healthStateOfRow(it->second) != HealthState::Alarm || it->second.id <= told)
                continue;
            alarms.push_back(f);
            newest = std::max(newest, it->second.id);
        }
        if (alarms.empty()) continue;
        out.push_back({g.group.tsId, g.group.groupId, newest, healthAlarmText(g.group, alarms)});
    }
    return out;
}

journal::JournalWork settleHealth(journal::AlarmJournal& journal, store::HealthTextMarks* marks,
                                  const HealthJudgement& judgement, const QDateTime& at)
{
    journal::JournalWork w;
    // The rows are worked out inside the callback, from the newest rows that recordRows hands in.
    auto rows = journal.recordRows(journal::kHealthKind,
                                   [&](const journal::LastRows& last) { return healthRows(judgement, last, at); });
    if (!rows) {
        w.error = rows.error;
        return w;
    }
    w.rows = std::move(rows.value);
    if (!marks) return w;
    // Read again after recording, so that alarms raised just now are found with their row ids.
    auto last = journal.lastRows(journal::kHealthKind);
    if (!last) {
        w.error = last.error;
        return w;
    }
    auto known = marks->all();
    if (!known) {
        // Failing marks hold back the texts but are not returned as an error: the rows are already
        // recorded and the caller still gets them.
        WriteGlobalLog("HealthAlerts: no health text is sent: " + known.error);
        return w;
    }
    for (auto& t : healthTexts(judgement, last.value, known.value, at.date())) {
        // The claim has three outcomes: an error is logged and drops the text, false drops it
        // silently, and only true hands it out.
        auto claimed = marks->claim(t.tsId, t.groupId, at.date(), t.rowId);
        if (!claimed)
            WriteGlobalLog("HealthAlerts: not sent, its day not kept (" + t.text + "): " + claimed.error);
        else if (claimed.value)
            w.texts.push_back(std::move(t.text));
    }
    return w;
}

}  // namespace bm::health
