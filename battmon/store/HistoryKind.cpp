/*
 * Maps each history kind to its name and its table through one fixed list, searched from the start
 * in either direction; a value or name not in the list gives nullptr or nullopt.
 */
#include "store/HistoryKind.h"

namespace bm::store {

namespace {

struct KindEntry {
    HistoryKind kind;
    const char* name;
    const char* table;
};

// The names are also stored in `collect_status` rows and the tables exist in files already made,
// so changing a string here loses touch with them. A new kind needs an entry.
constexpr KindEntry kEntries[] = {
    {HistoryKind::Vol, "vol", "history_vol"},       {HistoryKind::Rst, "rst", "history_rst"},
    {HistoryKind::GroupVi, "groupvi", "history_groupvi"}, {HistoryKind::Tmpr, "tmpr", "history_tmpr"},
    {HistoryKind::Inter, "inter", "history_inter"}, {HistoryKind::Cap, "cap", "history_cap"},
    {HistoryKind::Month, "month", "history_month"}, {HistoryKind::Event, "event", "history_event"},
    {HistoryKind::Alarm, "alarm", "history_alarm"},
};

const KindEntry* find(HistoryKind kind)
{
    for (const auto& e : kEntries)
        if (e.kind == kind) return &e;
    return nullptr;
}

}  // namespace

const char* historyKindName(HistoryKind kind)
{
    const auto* e = find(kind);
    return e ? e->name : nullptr;
}

const char* historyKindTable(HistoryKind kind)
{
    const auto* e = find(kind);
    return e ? e->table : nullptr;
}

std::optional<HistoryKind> historyKindFromName(std::string_view name)
{
    for (const auto& e : kEntries)
        if (name == e.name) return e.kind;
    return std::nullopt;
}

}  // namespace bm::store
