#pragma once
// The device logs whose decoded records the history store keeps, one table each. The table
// names come only from this fixed list; nothing from outside ever becomes part of the SQL.
#include <optional>
#include <string_view>

namespace bm::store {

enum class HistoryKind { Vol, Rst, GroupVi, Tmpr, Inter, Cap, Month, Event, Alarm };

inline constexpr HistoryKind kHistoryKinds[] = {HistoryKind::Vol,   HistoryKind::Rst,   HistoryKind::GroupVi,
                                                HistoryKind::Tmpr,  HistoryKind::Inter, HistoryKind::Cap,
                                                HistoryKind::Month, HistoryKind::Event, HistoryKind::Alarm};

// The kind's name as battctl spells it: "vol", "rst", "groupvi", "tmpr", "inter", "cap", "month",
// "event", "alarm"; nullptr for a value outside the enumeration.
const char* historyKindName(HistoryKind kind);
// Its table ("history_vol", ...); nullptr for a value outside the enumeration.
const char* historyKindTable(HistoryKind kind);
// The kind of a name; nullopt for any other text.
std::optional<HistoryKind> historyKindFromName(std::string_view name);

}  // namespace bm::store
