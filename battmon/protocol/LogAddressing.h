#pragma once
// Where the records of a device log lie: ring arithmetic, the slot check that guards every
// computed address, and the messages for bad addresses. Nothing here writes or shows anything:
// what there is to say is handed back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/ExchangeOptions.h"
#include "protocol/uConst.h"

namespace bm {

// What the address arithmetic has to say, in order: a comm-log line (built only while that log
// is on) or a box. A walk hands these out with its step; whoever runs the walk writes and shows
// them.
using AddrRemark = std::variant<std::string, Notice>;
using AddrRemarks = std::vector<AddrRemark>;

// Address of the k-th record (k from 1) of a ring walk beginning at `start`:
// base + ((start - base) + (k - 1) * recLen) mod (recLen * capacity), on signed 32-bit integers
// with a truncating remainder, so a start below base stays below base. A zero divisor gives 0,
// and the box "L=<k> Division by zero" (caption "Prompt") to `said`.
std::int32_t RingRecAddr(std::int32_t start, std::int32_t base, std::int32_t k, std::int32_t recLen,
                         std::int32_t capacity, AddrRemarks* said = nullptr);
// base + (k - 1) * recLen, for logs read without wrap.
std::int32_t LinearRecAddr(std::int32_t base, std::int32_t k, std::int32_t recLen);

// True when curAddr starts one of the slots 1..count. While the comm log is on, hands
// " CurAddr=<hex>,Range=<slot starts up to the match>" to `said`.
bool CheckAddrRange(std::int32_t curAddr, std::int32_t base, std::int32_t recLen, std::int32_t count,
                    AddrRemarks* said = nullptr);

// "CurRecAddr=<hex> not in reasonable range." as a plain message (no caption).
Notice badRecAddrNotice(std::int32_t addr);

// The logs a history window walks one record at a time.
enum class LogKind { Vol, Rst, GroupVI, Tmpr, Inter, Month, Event, Alarm };

const TLogArea& logAreaOf(const TRegProfile& profile, LogKind kind);
// Cell-type logs hold a header and one register per measuring point; the others are read whole.
bool isCellTypeLog(LogKind kind);
// "vol", "rst", "groupvi", "tmpr", "inter", "month", "event", "alarm".
std::optional<LogKind> logKindFromName(std::string_view name);
std::string_view logKindName(LogKind kind);
// A type without tie-bar points has no tie-bar log.
bool hasLog(const TRegProfile& profile, LogKind kind);
// Points read per record of a cell-type log for a group with `points` points: temperature and
// tie-bar logs read at most kNarrowPointCount unless the type has wide history points.
std::int32_t pointsRead(LogKind kind, int equipmentType, std::int32_t points);

}  // namespace bm
