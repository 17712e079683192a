/*
 * Runs one reading as a state machine: start names the first request, then each accepted reply
 * goes through onReply and decode into reading_ and leads to the next page of the same step or,
 * through advance, to the next step that taken admits. The order of steps matters: the group block
 * clears lists that later steps fill, cell states precede the bitmaps derived from them, and the
 * trend log comes last because its records are compared with the collect time. PageNo, LastPage
 * and pendingTag_ describe only the pending request, so the caller sends one at a time.
 */
#include "realtime/RealtimeChain.h"

#include <algorithm>

namespace bm {

namespace {
constexpr std::int32_t kPage = 125;  // registers of one read

// Zero-based index of the last page: 125 registers give 0 and 126 give 1. The max turns the -1 of
// an empty list into 0.
std::int32_t lastPageOf(std::int32_t n) { return std::max<std::int32_t>(0, (n + kPage - 1) / kPage - 1); }
// A remainder of 0 means a full last page: 126 registers leave 1, 250 leave 125. An empty list
// would also give 125, so taken has to skip the paged steps whose count is 0.
std::int32_t lastPageCount(std::int32_t n) { return n % kPage == 0 ? kPage : n % kPage; }

// Per-cell state bits (types with point state words) that set a point of each derived bitmap.
constexpr std::uint16_t kVoltageBits = (1u << 1) | (1u << 2);
constexpr std::uint16_t kResistanceBits = 1u << 4;
constexpr std::uint16_t kTieBarBits = 1u << 5;
constexpr std::uint16_t kTemperatureBits = 1u << 9;
constexpr std::uint16_t kCapacityBits = 1u << 11;
}  // namespace

// The declaration order is the read order, because advance counts upward through it. None stays
// first, so that a value-initialised step_ ignores replies before start; GroupVIRecord stays last
// as the bound of the search; Temperature to InterState stay together for the range test in
// advance.
enum class RealtimeChain::Step {
    None, CollectTime, CollectTimeRst, BatGroup, ReadStat, RCap, RCapState, Temperature, TmprState,
    InterCell, InterState, VolLimits, SingleVolState, SingleRstState, SingleVol, SingleRst, GroupVI,
    GroupVIRecord,
};

RealtimeChain::RealtimeChain(const TRegProfile& profile, int equipmentType, RealtimeCounts counts)
    : profile_(profile)
{
    reading_.equipmentType = equipmentType;
    reading_.counts = counts;
}

ChainRequest RealtimeChain::start()
{
    // Type and counts describe the equipment and not a single reading, so they are carried across
    // the reset.
    const RealtimeCounts counts = reading_.counts;
    const int type = reading_.equipmentType;
    reading_ = RealtimeReading{};
    reading_.equipmentType = type;
    reading_.counts = counts;
    progress_ = ReadingProgress{};
    finished_ = false;
    PageNo = LastPage = CapBytesFirstPage = TrendRead = 0;
    NewestTrendAddr = 0;
    return begin(Step::CollectTime, {}).request;
}

// Decides which steps this equipment needs. Types with point state words read one word per cell in
// ReadStat and derive their bitmaps from it; the others skip ReadStat and read each bitmap as a
// block of its own.
bool RealtimeChain::taken(Step s) const
{
    const EquipmentTraits& traits = reading_.traits();
    const bool bitmaps = !traits.pointStateWords;
    const RealtimeCounts& c = reading_.counts;
    const bool tieBars = c.I > 0 && traits.tieBars;
    switch (s) {
    case Step::CollectTimeRst: return traits.resistanceTime;
    case Step::ReadStat: return traits.pointStateWords && c.N > 0;
    case Step::RCap: return c.C > 0;
    case Step::RCapState: return c.C > 0 && bitmaps;
    case Step::Temperature: return c.T > 0;
    case Step::TmprState: return c.T > 0 && bitmaps;
    case Step::InterCell: return tieBars;
    case Step::InterState: return tieBars && bitmaps;
    case Step::SingleVolState:
    case Step::SingleRstState: return bitmaps;
    case Step::SingleVol:
    case Step::SingleRst: return c.N > 0;  // an empty list has nothing to read
    default: return true;
    }
}

// Names page PageNo of a list of n registers. With n = 300, page 1 starts at addr + 125 and asks
// for 125, and page 2 starts at addr + 250 and asks for the remaining 50.
ChainRequest RealtimeChain::pageRequest(std::int32_t addr, std::int32_t n, const char* tag) const
{
    const std::int32_t count = PageNo < LastPage ? kPage : lastPageCount(n);
    return {addr + kPage * PageNo, count, tag};
}

ChainRequest RealtimeChain::capacityRequest() const
{
    // Capacities are packed two to a register behind RCapLead leading registers: 5 capacities with
    // a lead of 1 take 3 + 1 = 4 registers. begin has to compute LastPage from the same total.
    const std::int32_t total = (reading_.counts.C + 1) / 2 + profile_.RCapLead;
    const std::int32_t count = PageNo < LastPage ? kPage : lastPageCount(total);
    return {profile_.RCapAddr + kPage * PageNo, count, kTagRCap};
}

ChainRequest RealtimeChain::trendRequest(std::uint16_t addr)
{
    // The number of records to read is not known beforehand, as a record of another day ends the
    // walk early, so the maximum grows one request at a time. onTrendRecord relies on the five
    // words asked for here.
    ++progress_.maximum;
    return {addr, 5, kTagGroupVIRecord};
}

ChainStep RealtimeChain::begin(Step s, std::vector<ChainEvent> events)
{
    step_ = s;
    PageNo = 0;
    const RealtimeCounts& c = reading_.counts;
    const TRegProfile& p = profile_;
    // The tag is noted before r is moved from, and onReply accepts only a reply that carries it.
    // The events are moved out as well, so this may run only once per call of begin.
    auto next = [&](ChainRequest r) {
        pendingTag_ = r.tag;
        return ChainStep{ChainOutcome::Next, std::move(r), std::move(events)};
    };
    auto paged = [&](std::int32_t addr, std::int32_t n, const char* tag) {
        // pageRequest compares PageNo with LastPage to choose the count, so LastPage must be set
        // first.
        LastPage = lastPageOf(n);
        return next(pageRequest(addr, n, tag));
    };
    switch (s) {
    case Step::CollectTime: return next({p.CollectTimeAddr, p.CollectTimeLen, kTagCollectTime});
    case Step::CollectTimeRst: return next({p.RstTimeAddr, p.RstTimeLen, kTagCollectTimeRst});
    case Step::BatGroup: return next({p.GroupBlockAddr, p.GroupBlockLast + 1, kTagBatGroup});
    // SingleVolState reads from this same address; the equipment type decides whether the
    // registers are taken as one state word per cell or as a bitmap.
    case Step::ReadStat: return paged(p.CellVolStateAddr, c.N, kTagReadStat);
    case Step::RCap:
        LastPage = lastPageOf((c.C + 1) / 2 + p.RCapLead);
        return next(capacityRequest());
    case Step::RCapState: return next({p.RCapStateAddr, p.RCapStateLen, kTagRCapState});
    case Step::Temperature: return paged(p.TmprAddr, c.T, kTagTemperature);
    case Step::TmprState: return next({p.TmprStateAddr, p.TmprStateLen, kTagTmprState});
    case Step::InterCell: return paged(p.InterAddr, c.I, kTagInterCell);
    case Step::InterState: return next({p.InterStateAddr, p.InterStateLen, kTagInterState});
    case Step::VolLimits: return next({p.VolLimitsAddr, p.VolLimitsLen, kTagVolLimits});
    case Step::SingleVolState: return next({p.CellVolStateAddr, p.CellVolStateLen, kTagSingleVolState});
    case Step::SingleRstState: return next({p.CellRstStateAddr, p.CellRstStateLen, kTagSingleRstState});
    case Step::SingleVol: return paged(p.CellVolAddr, c.N, kTagSingleVol);
    case Step::SingleRst: return paged(p.CellRstAddr, c.N, kTagSingleRst);
    case Step::GroupVI:
        ++progress_.maximum;
        return next({p.GroupVILog.HeadAddr, 2, kTagGroupVI});
    default: return complete(std::move(events));
    }
}

ChainStep RealtimeChain::advance(Step after, std::vector<ChainEvent> events)
{
    // VolLimits and GroupVI are taken for every type, so the search stops at one of them at the
    // latest. GroupVIRecord is entered from onTrendHead instead. If neither temperatures nor tie
    // bars are read, no step in the range tested below ends, and TmprTieBarComplete is not sent.
    auto s = static_cast<int>(after) + 1;
    while (s < static_cast<int>(Step::GroupVIRecord) && !taken(static_cast<Step>(s))) ++s;
    const Step next = static_cast<Step>(s);
    // The temperature/tie-bar grid is complete when the last of its steps that ran has ended.
    if (after >= Step::Temperature && after <= Step::InterState && next >= Step::VolLimits)
        events.push_back(ChainEvent::TmprTieBarComplete);
    return begin(next, std::move(events));
}

ChainStep RealtimeChain::complete(std::vector<ChainEvent> events)
{
    // With finished_ set, onReply ignores whatever still arrives until start is called again.
    finished_ = true;
    step_ = Step::None;
    progress_.visible = false;
    events.push_back(ChainEvent::ReadingComplete);
    return {ChainOutcome::Complete, {}, std::move(events)};
}

void RealtimeChain::replyArrived()
{
    progress_.visible = true;
    ++progress_.position;
}

void RealtimeChain::resending() { ++progress_.maximum; }

ChainStep RealtimeChain::onReply(std::string_view tag, std::span<const std::uint16_t> words)
{
    if (finished_ || step_ == Step::None) return {};
    // A reply left over from another step changes nothing. The pages of one list share a tag, so
    // it identifies the step and not the page.
    if (tag != pendingTag_) return {};
    return decode(step_, words);
}

// Writes one page into a list that onPage has already sized for all its points. The word count
// must match the request exactly: for 126 points, page 1 must bring a single word. The second test
// keeps the copy inside the list.
bool RealtimeChain::storePage(std::vector<std::uint16_t>& list, std::span<const std::uint16_t> words) const
{
    const auto n = static_cast<std::int32_t>(list.size());
    const std::int32_t expected = PageNo < LastPage ? kPage : lastPageCount(n);
    if (static_cast<std::int32_t>(words.size()) != expected || kPage * PageNo + expected > n) return false;
    std::copy(words.begin(), words.end(), list.begin() + kPage * PageNo);
    return true;
}

bool RealtimeChain::storeCapacities(std::span<const std::uint16_t> words)
{
    // Only the first page carries the leading registers. Each later page is appended whole, so the
    // pages must be stored in order.
    const std::int32_t lead = PageNo == 0 ? profile_.RCapLead : 0;
    if (static_cast<std::int32_t>(words.size()) < lead) return false;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = static_cast<std::size_t>(lead); i < words.size(); ++i) {
        // The high byte is the earlier point: a register of 0x1234 gives 0x12, then 0x34.
        bytes.push_back(static_cast<std::uint8_t>(words[i] >> 8));
        bytes.push_back(static_cast<std::uint8_t>(words[i] & 0xFF));
    }
    if (PageNo == 0) CapBytesFirstPage = static_cast<std::int32_t>(bytes.size());
    auto& points = reading_.capacities;
    points.insert(points.end(), bytes.begin(), bytes.end());
    return true;
}

// Packs one bit per cell state, lowest bit first, as bitmapBit looks it up: index 17 becomes bit 1
// of word 1. The size is rounded up, so 17 states take two words. A state counts when at least one
// of the bits in stateBits is set, and with no states read the bitmap is empty.
void RealtimeChain::deriveBitmap(StateBitmap& bitmap, std::uint16_t stateBits)
{
    const std::size_t n = reading_.cellStates.size();
    bitmap.assign((n + 15) / 16, 0);
    for (std::size_t k = 0; k < n; ++k)
        if (reading_.cellStates[k] & stateBits) bitmap[k / 16] |= static_cast<std::uint16_t>(1u << (k % 16));
}

ChainStep RealtimeChain::decode(Step s, std::span<const std::uint16_t> words)
{
    switch (s) {
    case Step::CollectTime: return onCollectTime(words);
    case Step::CollectTimeRst:
        if (words.size() < 3) return fault();
        // The voltage collect time occupies words 0 to 2, so this block goes in behind it.
        std::copy(words.begin(), words.begin() + 3, reading_.collectTimes.begin() + 3);
        reading_.hasResistanceTime = true;
        return advance(s, {ChainEvent::ResistanceTimeKnown});
    case Step::BatGroup: return onGroupBlock(words);
    case Step::ReadStat:
    case Step::Temperature:
    case Step::InterCell:
    case Step::SingleVol:
    case Step::SingleRst: return onPage(s, words);
    case Step::RCap: return onCapacities(words);
    case Step::RCapState: return onBitmap(s, reading_.capacityAlarms, words, ChainEvent::CapacityBitmapReady);
    case Step::TmprState: return onBitmap(s, reading_.temperatureAlarms, words, std::nullopt);
    case Step::InterState: return onBitmap(s, reading_.tieBarAlarms, words, std::nullopt);
    case Step::SingleVolState: return onBitmap(s, reading_.voltageAlarms, words, std::nullopt);
    case Step::SingleRstState: return onBitmap(s, reading_.resistanceAlarms, words, std::nullopt);
    case Step::VolLimits:
        if (words.size() < 2) return fault();
        reading_.voltageLimits = {words[0], words[1]};
        reading_.hasVoltageLimits = true;
        // ReadStat ended long before this step, so the cell states are complete here. Types
        // without them get both bitmaps from the two steps that follow.
        if (reading_.traits().pointStateWords) {
            deriveBitmap(reading_.voltageAlarms, kVoltageBits);
            deriveBitmap(reading_.resistanceAlarms, kResistanceBits);
        }
        return advance(s, {});
    case Step::GroupVI: return onTrendHead(words);
    case Step::GroupVIRecord: return onTrendRecord(words);
    default: return {};
    }
}

// Ends the chain without a ReadingComplete event. Since step_ is None and finished_ is set, only
// start gets it going again.
ChainStep RealtimeChain::fault()
{
    finished_ = true;
    step_ = Step::None;
    return {ChainOutcome::Fault, {}, {}};
}

ChainStep RealtimeChain::onCollectTime(std::span<const std::uint16_t> words)
{
    if (words.size() < 3) return fault();
    // Three words are required and at most six are kept. With four or five, the extra words are
    // stored but the resistance time is not announced.
    const std::size_t n = std::min<std::size_t>(words.size(), 6);
    std::copy(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n), reading_.collectTimes.begin());
    reading_.hasVoltageTime = true;
    std::vector<ChainEvent> events{ChainEvent::VoltageTimeKnown};
    // Without registers of its own, the resistance collect time follows the voltage's.
    if (!reading_.traits().resistanceTime && n == 6) {
        reading_.hasResistanceTime = true;
        events.push_back(ChainEvent::ResistanceTimeKnown);
    }
    return advance(Step::CollectTime, std::move(events));
}

ChainStep RealtimeChain::onGroupBlock(std::span<const std::uint16_t> words)
{
    if (words.empty()) return fault();
    RealtimeReading& r = reading_;
    r.groupBlock.assign(words.begin(), words.end());
    // The raw state word is kept apart, and the last word of the block is replaced by the column
    // alarm word that groupColumnAlarm tests. Code that goes through the block's measured values
    // must therefore leave out its last word.
    r.groupStateWord = r.groupBlock.back();
    r.groupBlock.back() = groupColumnAlarmWord(r.groupStateWord);
    // Nothing of the previous reading may colour this one.
    r.cellStates.clear();
    r.temperatures.clear();
    r.tieBars.clear();
    r.capacities.clear();
    for (StateBitmap* b : {&r.voltageAlarms, &r.resistanceAlarms, &r.temperatureAlarms, &r.tieBarAlarms,
                           &r.capacityAlarms})
        b->clear();
    return advance(Step::BatGroup, {ChainEvent::GroupRowComplete});
}

ChainStep RealtimeChain::onPage(Step s, std::span<const std::uint16_t> words)
{
    RealtimeReading& r = reading_;
    const RealtimeCounts& c = r.counts;
    struct Target { std::vector<std::uint16_t>* list; std::int32_t n; std::int32_t addr; const char* tag; };
    // Count, address and tag must agree with those begin uses for the same step, because every
    // page after the first is requested from here.
    const Target t = s == Step::ReadStat      ? Target{&r.cellStates, c.N, profile_.CellVolStateAddr, kTagReadStat}
                     : s == Step::Temperature ? Target{&r.temperatures, c.T, profile_.TmprAddr, kTagTemperature}
                     : s == Step::InterCell   ? Target{&r.tieBars, c.I, profile_.InterAddr, kTagInterCell}
                     : s == Step::SingleVol   ? Target{&r.cellVoltages, c.N, profile_.CellVolAddr, kTagSingleVol}
                                              : Target{&r.cellResistances, c.N, profile_.CellRstAddr, kTagSingleRst};
    // Sizing the list once, on the first page, gives storePage its bounds and leaves points of
    // pages still to come at 0.
    if (PageNo == 0) t.list->assign(static_cast<std::size_t>(t.n), 0);
    if (!storePage(*t.list, words)) return fault();
    if (PageNo < LastPage) {
        // step_ and pendingTag_ stay as begin set them, since the next page belongs to the same
        // step and carries the same tag.
        ++PageNo;
        return {ChainOutcome::Next, pageRequest(t.addr, t.n, t.tag), {}};
    }
    std::vector<ChainEvent> events;
    if (s == Step::Temperature) {
        events.push_back(ChainEvent::TemperaturesDone);
        if (r.traits().pointStateWords) deriveBitmap(r.temperatureAlarms, kTemperatureBits);
    } else if (s == Step::InterCell) {
        events.push_back(ChainEvent::TieBarsDone);
        if (r.traits().pointStateWords) deriveBitmap(r.tieBarAlarms, kTieBarBits);
    } else if (s == Step::SingleVol) {
        events.push_back(ChainEvent::VoltagesDone);
    } else if (s == Step::SingleRst) {
        events.push_back(ChainEvent::ResistancesDone);
    }
    return advance(s, std::move(events));
}

ChainStep RealtimeChain::onCapacities(std::span<const std::uint16_t> words)
{
    if (PageNo == 0) reading_.capacities.clear();
    // Rebuilds the request this reply answers, so it must run before PageNo moves on.
    const ChainRequest asked = capacityRequest();
    if (static_cast<std::int32_t>(words.size()) != asked.count || !storeCapacities(words)) return fault();
    if (PageNo < LastPage) {
        ++PageNo;
        return {ChainOutcome::Next, capacityRequest(), {}};
    }
    // The pad byte of an odd count, and anything past C, is not a point.
    reading_.capacities.resize(static_cast<std::size_t>(reading_.counts.C));
    std::vector<ChainEvent> events{ChainEvent::CapacitiesDone};
    // Here the bitmap is ready together with the last page; other types send CapacityBitmapReady
    // after their RCapState reply.
    if (reading_.traits().pointStateWords) {
        deriveBitmap(reading_.capacityAlarms, kCapacityBits);
        events.push_back(ChainEvent::CapacityBitmapReady);
    }
    return advance(Step::RCap, std::move(events));
}

ChainStep RealtimeChain::onBitmap(Step s, StateBitmap& bitmap, std::span<const std::uint16_t> words,
                                  std::optional<ChainEvent> event)
{
    // The bitmap takes the length of the reply. Points beyond it read as clear in bitmapBit.
    bitmap.assign(words.begin(), words.end());
    std::vector<ChainEvent> events;
    if (event) events.push_back(*event);
    return advance(s, std::move(events));
}

// Locates the newest record of the ring from the oldest record's address and the record count, so
// that the walk can go backwards from it. An empty log completes the reading at once, and the test
// on RecLen also guards the division that follows.
ChainStep RealtimeChain::onTrendHead(std::span<const std::uint16_t> words)
{
    if (words.size() < 2) return fault();
    const TLogArea& log = profile_.GroupVILog;
    const std::uint16_t oldest = words[0];
    trendCount_ = words[1];
    TrendRead = 0;
    if (trendCount_ == 0 || log.RecLen <= 0) return complete({});
    // Slot number of the oldest record, counted behind the two head words: with HeadAddr 100 and
    // RecLen 5, address 117 gives (117 - 100 - 2) / 5 = 3.
    trendOldest_ = (static_cast<std::int32_t>(oldest) - log.HeadAddr - 2) / log.RecLen;
    const std::int32_t room = log.Capacity - trendOldest_;  // Q - e
    const std::int32_t n = trendCount_;
    // room is the number of slots from the oldest record to the end of the ring. With Capacity 10
    // and the oldest in slot 7, room is 3: three records end two slots after the oldest, while
    // five records wrap and the newest lies one record after base().
    const std::int32_t newest = room >= n ? oldest + (n - 1) * log.RecLen : log.base() + (n - room - 1) * log.RecLen;
    NewestTrendAddr = static_cast<std::uint16_t>(newest);
    // The record walk is not entered through begin, so its step and tag are set here and hold for
    // all records.
    step_ = Step::GroupVIRecord;
    pendingTag_ = kTagGroupVIRecord;
    return {ChainOutcome::Next, trendRequest(NewestTrendAddr), {}};
}

ChainStep RealtimeChain::onTrendRecord(std::span<const std::uint16_t> words)
{
    if (words.size() < 5) return fault();
    // Counting first makes TrendRead the distance from the newest record to the one requested
    // next.
    ++TrendRead;
    // The walk goes back in time, so the first record of another day ends the reading and is not
    // stored. The low byte of word 1 takes no part in the comparison.
    const auto& times = reading_.collectTimes;
    // Only records of the voltage collect time's day belong to today's trend.
    if (words[0] != times[0] || (words[1] >> 8) != (times[1] >> 8)) return complete({});
    TrendRecord rec;
    std::copy(words.begin(), words.begin() + 5, rec.words.begin());
    // Records are appended in the order of the walk, newest first.
    reading_.trend.push_back(rec);
    const std::int32_t k = TrendRead, n = trendCount_;
    if (k >= n) return complete({});
    const TLogArea& log = profile_.GroupVILog;
    const std::int32_t room = log.Capacity - trendOldest_;
    const bool wrapped = room < n;
    // In a wrapped log the n - room newest records lie at the start of the ring, and the walk then
    // jumps to its last slot. With n = 5 and room = 3, k = 1 is one record below the newest, k = 2
    // is GroupVILastSlot, and k = 3 and 4 lie one and two records below that.
    const std::int32_t addr = wrapped && k >= n - room ? profile_.GroupVILastSlot - (k - (n - room)) * log.RecLen
                                                       : NewestTrendAddr - k * log.RecLen;
    return {ChainOutcome::Next, trendRequest(static_cast<std::uint16_t>(addr)), {}};
}

}  // namespace bm
