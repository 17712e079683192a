#pragma once
// Where the records of a device log lie: ring arithmetic, the slot check that guards every
// computed address, and the messages for bad addresses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/uConst.h"

namespace bm {

// Address of the k-th record (k from 1) of a ring walk beginning at `start`:
// base + ((start - base) + (k - 1) * recLen) mod (recLen * capacity), on signed 32-bit integers
// with a truncating remainder, so a start below base stays below base. A zero divisor shows
// "L=<k> Division by zero" (caption "Prompt") and gives 0.
std::int32_t RingRecAddr(std::int32_t start, std::int32_t base, std::int32_t k, std::int32_t recLen,
                         std::int32_t capacity);
// base + (k - 1) * recLen, for logs read without wrap.
std::int32_t LinearRecAddr(std::int32_t base, std::int32_t k, std::int32_t recLen);

// True when curAddr starts one of the slots 1..count. Writes " CurAddr=<hex>,Range=<slot starts
// up to the match>" to the communication log.
bool CheckAddrRange(std::int32_t curAddr, std::int32_t base, std::int32_t recLen, std::int32_t count);

// "CurRecAddr=<hex> not in reasonable range." as a plain message, then hideProgress (the shared
// progress window) when given.
void ReportBadRecAddr(std::int32_t addr, const std::function<void()>& hideProgress = {});

// The logs a history window walks one record at a time.
enum class LogKind { Vol, Rst, GroupVI, Tmpr, Inter, Month, Event, Alarm };

const TLogArea& LogAreaOf(const TRegProfile& profile, LogKind kind);
// Cell-type logs hold a header and one register per measuring point; the others are read whole.
bool IsCellTypeLog(LogKind kind);
// "vol", "rst", "groupvi", "tmpr", "inter", "month", "event", "alarm".
std::optional<LogKind> LogKindFromName(std::string_view name);
std::string_view LogKindName(LogKind kind);
// A type without tie-bar points has no tie-bar log.
bool HasLog(const TRegProfile& profile, LogKind kind);
// Points read per record of a cell-type log for a group with `points` points: temperature and
// tie-bar logs read at most kNarrowPointCount unless the type has wide history points.
std::int32_t PointsRead(LogKind kind, int equipmentType, std::int32_t points);

}  // namespace bm
