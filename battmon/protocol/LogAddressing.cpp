/*
 * Computes where log records lie and checks that a computed address is the start of a slot.
 * RingRecAddr() gives the address, CheckAddrRange() compares it with the slot starts, and both
 * append what they have to say to the caller's list instead of showing it. The remaining functions
 * pick a log's area from a profile, translate kind names and limit the points read per record.
 */
#include "protocol/LogAddressing.h"

#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/OperationLogs.h"
#include "protocol/Frames.h"

namespace bm {

namespace {

// The device's arithmetic is 32-bit two's complement that wraps instead of trapping.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A null list means the caller wants no remarks; the results are the same without it.
void say(AddrRemarks* said, AddrRemark r)
{
    if (said) said->push_back(std::move(r));
}

// Negative addresses print as their 32-bit pattern: -1 gives FFFFFFFF, 16 gives 0010.
std::string hex4Signed(std::int32_t v) { return Hex4(static_cast<std::uint32_t>(v)); }

}  // namespace

std::int32_t RingRecAddr(std::int32_t start, std::int32_t base, std::int32_t k, std::int32_t recLen,
                         std::int32_t capacity, AddrRemarks* said)
{
    // The product wraps too, so it can become zero even when both factors are not; the test below
    // therefore looks at the product.
    const std::int32_t span = wrap(std::int64_t{recLen} * capacity);
    if (span == 0) {
        say(said, Notice{"Prompt", "L=" + std::to_string(k) + " Division by zero", DlgIcon::Error});
        return 0;
    }
    // Each step is computed in 64 bits and then wrapped, which avoids undefined signed overflow.
    // Example: base 1000, start 1030, k 4, recLen 10, capacity 5 give offset 30 + 30 = 60,
    // remainder 60 % 50 = 10 and address 1010.
    const std::int32_t offset = wrap(std::int64_t{wrap(std::int64_t{start} - base)} +
                                     wrap(std::int64_t{wrap(std::int64_t{k} - 1)} * recLen));
    // Truncating remainder, sign of the dividend; on 64 bits so that INT_MIN % -1 cannot trap.
    const std::int64_t rest = std::int64_t{offset} % std::int64_t{span};
    return wrap(std::int64_t{base} + rest);
}

// Record 1 lies at base itself; with recLen 10, record 3 lies at base + 20. No capacity is
// applied, so the caller must keep k in bounds.
std::int32_t LinearRecAddr(std::int32_t base, std::int32_t k, std::int32_t recLen)
{
    return wrap(std::int64_t{base} + std::int64_t{wrap(std::int64_t{wrap(std::int64_t{k} - 1)} * recLen)});
}

namespace {

// Slot i starts at base + (i - 1) * recLen when no step of the ring arithmetic wraps or divides by
// zero; then a slot start is found without visiting every slot before it (a walk checks one
// address a record). Nothing when the arithmetic needs the slot-by-slot answer.
std::optional<bool> plainSlotStart(std::int32_t curAddr, std::int32_t base, std::int32_t recLen, std::int32_t count)
{
    if (recLen <= 0 || count <= 0) return std::nullopt;
    const std::int64_t span = std::int64_t{recLen} * count;
    // Beyond this limit the 32-bit arithmetic could wrap, and the short formula might differ from
    // the walk over the slots.
    if (span > INT32_MAX || std::int64_t{base} + span > INT32_MAX) return std::nullopt;
    const std::int64_t offset = std::int64_t{curAddr} - base;
    // With base 1000, recLen 10 and count 5, 1030 is a slot start, 1035 is not (remainder 5), and
    // 1050 is not because it lies just past the last slot.
    return offset >= 0 && offset < span && offset % recLen == 0;
}

}  // namespace

bool CheckAddrRange(std::int32_t curAddr, std::int32_t base, std::int32_t recLen, std::int32_t count,
                    AddrRemarks* said)
{
    // The list is only for the log line, so it is only built while that log is on.
    const bool logging = said && commLogEnabled();
    // The shortcut is skipped while logging because the log line needs the list of slot starts,
    // which only the loop below builds.
    if (!logging)
        if (const auto plain = plainSlotStart(curAddr, base, recLen, count)) return *plain;
    try {
        std::string list;
        bool found = false;
        for (std::int32_t i = 1; i <= count; ++i) {
            // Passing base as the start makes record i the i-th slot of the ring. With a zero
            // recLen this call also hands out the division notice for each slot visited.
            const std::int32_t d = RingRecAddr(base, base, i, recLen, count, said);
            if (logging) {
                if (!list.empty()) list += ',';
                list += hex4Signed(d);
            }
            // Stopping at the match makes it the last entry of the logged list; without a match
            // the list holds all slots.
            if (d == curAddr) {
                found = true;
                break;
            }
        }
        if (logging) say(said, " CurAddr=" + hex4Signed(curAddr) + ",Range=" + list);
        return found;
    } catch (const std::exception& e) {
        say(said, Notice{"Prompt", "CheckAddrRange CurAddr=" + hex4Signed(curAddr) + e.what(), DlgIcon::Error});
        return false;
    }
}

Notice badRecAddrNotice(std::int32_t addr)
{
    return Notice{"", "CurRecAddr=" + hex4Signed(addr) + " not in reasonable range.", DlgIcon::None};
}

// The result refers into the profile, so it must not outlive it. A value outside the enumerators
// throws instead of picking some area.
const TLogArea& logAreaOf(const TRegProfile& p, LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return p.VolLog;
    case LogKind::Rst: return p.RstLog;
    case LogKind::GroupVI: return p.GroupVILog;
    case LogKind::Tmpr: return p.TmprLog;
    case LogKind::Inter: return p.InterLog;
    case LogKind::Month: return p.MonthLog;
    case LogKind::Event: return p.EventLog;
    case LogKind::Alarm: return p.AlarmLog;
    }
    throw std::invalid_argument("unknown log kind");
}

bool isCellTypeLog(LogKind kind)
{
    return kind == LogKind::Vol || kind == LogKind::Rst || kind == LogKind::Tmpr || kind == LogKind::Inter;
}

namespace {
struct KindName {
    LogKind kind;
    std::string_view name;
};
constexpr KindName kKindNames[] = {
    {LogKind::Vol, "vol"},     {LogKind::Rst, "rst"},     {LogKind::GroupVI, "groupvi"}, {LogKind::Tmpr, "tmpr"},
    {LogKind::Inter, "inter"}, {LogKind::Month, "month"}, {LogKind::Event, "event"},     {LogKind::Alarm, "alarm"},
};
}  // namespace

std::optional<LogKind> logKindFromName(std::string_view name)
{
    // The comparison is exact, so "Vol" finds nothing; names are stored in lower case.
    for (const auto& k : kKindNames)
        if (k.name == name) return k.kind;
    return std::nullopt;
}

std::string_view logKindName(LogKind kind)
{
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return {};
}

bool hasLog(const TRegProfile& p, LogKind kind)
{
    const TLogArea& a = logAreaOf(p, kind);
    // All three must hold: address 0 is accepted, while a zero record length or capacity would
    // leave the ring arithmetic without a divisor.
    return a.HeadAddr >= 0 && a.RecLen > 0 && a.Capacity > 0;
}

std::int32_t pointsRead(LogKind kind, int equipmentType, std::int32_t points)
{
    // Voltage-type kinds such as Vol and Rst are not capped for any equipment type; a count at or
    // below the cap passes unchanged.
    const bool capped = (kind == LogKind::Tmpr || kind == LogKind::Inter) && !traitsOf(equipmentType).wideHistoryPoints;
    if (capped && points > kNarrowPointCount) return kNarrowPointCount;
    return points;
}

}  // namespace bm
