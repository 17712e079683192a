/*
 * Runs RealtimeChain against a simulated register memory, with no link or event loop involved. A
 * typical test fills a Memory at addresses from a type's register profile, lets play() answer
 * requests until the chain stops asking, and checks the requests, the events and the decoded
 * reading. The chain works strictly by turns: start() gives the first request, and onReply() under
 * that request's tag gives the next. The reading lives in the chain, so a test keeps the chain for
 * as long as it looks at the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "realtime/RealtimeChain.h"

using namespace bm;

namespace {

// A control unit's register memory: unset registers read 0.
struct Memory {
    std::map<int, std::uint16_t> regs;
    // Reading and writing both cut the address to 16 bits, so a block that runs past 65535 goes on
    // at register 0.
    std::uint16_t at(int a) const
    {
        const auto it = regs.find(a & 0xFFFF);
        return it == regs.end() ? 0 : it->second;
    }
    void put(int a, std::uint16_t v) { regs[a & 0xFFFF] = v; }
};

struct Played {
    std::vector<ChainRequest> requests;
    std::vector<ChainEvent> events;
    ChainOutcome outcome = ChainOutcome::Ignored;
};

// Plays the chain to its end against the memory, each request answered with exactly what it asked.
Played play(RealtimeChain& chain, const Memory& mem)
{
    Played p;
    // start() yields only a request, so it is wrapped in a Next step without events and the loop
    // can treat it like the later ones.
    ChainStep s{ChainOutcome::Next, chain.start(), {}};
    // The cap of 2000 requests ends a chain that keeps asking. The outcome then stays Next, so a
    // test that expects Complete fails instead of hanging.
    while (s.outcome == ChainOutcome::Next && p.requests.size() < 2000) {
        p.requests.push_back(s.request);
        std::vector<std::uint16_t> words;
        for (int i = 0; i < s.request.count; ++i) words.push_back(mem.at(s.request.addr + i));
        s = chain.onReply(s.request.tag, words);
        p.events.insert(p.events.end(), s.events.begin(), s.events.end());
    }
    p.outcome = s.outcome;
    return p;
}

// Neighbouring requests with the same tag count once, so three SingleVol pages give one entry. A
// tag that returned later would be listed again, which keeps the order under test.
std::vector<std::string> tags(const Played& p)
{
    std::vector<std::string> tags;
    for (const auto& r : p.requests)
        if (tags.empty() || tags.back() != r.tag) tags.push_back(r.tag);
    return tags;
}

std::vector<ChainRequest> requestsTagged(const Played& p, const std::string& tag)
{
    std::vector<ChainRequest> out;
    std::copy_if(p.requests.begin(), p.requests.end(), std::back_inserter(out),
                 [&](const ChainRequest& r) { return r.tag == tag; });
    return out;
}

RealtimeChain chainFor(int type, RealtimeCounts counts) { return RealtimeChain(*profileOf(type), type, counts); }

}  // namespace

struct RequestSetCase {
    int type;
    RealtimeCounts counts;
    std::vector<std::string> tags;
};

class RequestSet : public ::testing::TestWithParam<RequestSetCase> {};

// The memory is empty, so the trend head reads a record count of 0 and no GroupVOLCurrentRecord
// follows. That is why the expected lists end at GroupVOLCurrent.
TEST_P(RequestSet, FollowsTheEquipmentTypesConditions)
{
    const auto& c = GetParam();
    RealtimeChain chain = chainFor(c.type, c.counts);
    const Played p = play(chain, Memory{});
    EXPECT_EQ(p.outcome, ChainOutcome::Complete);
    EXPECT_EQ(tags(p), c.tags);
}

const std::vector<std::string> kFullOther{"CollectTime", "BatGroup", "RCap", "RCapState", "Temperature", "TmprState",
                                          "InterCell", "InterState", "SingleVolMax_Min", "SingleVolState",
                                          "SingleRstState", "SingleVol", "SingleRst", "GroupVOLCurrent"};
// Types 2 and 5 skip InterCell and InterState although their cases give tie-bar counts of 10: here
// the type decides, not the count.
const std::vector<std::string> kNoTieBars{"CollectTime", "BatGroup", "RCap", "RCapState", "Temperature", "TmprState",
                                          "SingleVolMax_Min", "SingleVolState", "SingleRstState", "SingleVol",
                                          "SingleRst", "GroupVOLCurrent"};
// Type 10 reads one ReadStat block in place of the separate State blocks, because its bitmaps are
// worked out from per-cell state words. It also asks for a second time block.
const std::vector<std::string> kType10{"CollectTime", "CollectTimeRst", "BatGroup", "ReadStat", "RCap", "Temperature",
                                       "InterCell", "SingleVolMax_Min", "SingleVol", "SingleRst", "GroupVOLCurrent"};

INSTANTIATE_TEST_SUITE_P(
    Types, RequestSet,
    ::testing::Values(RequestSetCase{0, {24, 10, 10, 24}, kFullOther}, RequestSetCase{1, {24, 4, 4, 24}, kFullOther},
                      RequestSetCase{2, {48, 10, 10, 48}, kNoTieBars}, RequestSetCase{3, {300, 10, 10, 30}, kFullOther},
                      RequestSetCase{5, {48, 10, 10, 48}, kNoTieBars}, RequestSetCase{6, {300, 20, 20, 30}, kFullOther},
                      RequestSetCase{10, {300, 20, 20, 30}, kType10},
                      // No capacities, temperatures nor tie-bars: straight on to the voltage limits.
                      RequestSetCase{0, {24, 0, 0, 0}, {"CollectTime", "BatGroup", "SingleVolMax_Min", "SingleVolState",
                                                        "SingleRstState", "SingleVol", "SingleRst", "GroupVOLCurrent"}},
                      RequestSetCase{10, {24, 0, 0, 0}, {"CollectTime", "CollectTimeRst", "BatGroup", "ReadStat",
                                                         "SingleVolMax_Min", "SingleVol", "SingleRst",
                                                         "GroupVOLCurrent"}}),
    [](const auto& info) {
        // Types 0 and 10 occur twice, so the counts are needed to keep the test names unique.
        const RealtimeCounts& c = info.param.counts;
        return "Type" + std::to_string(info.param.type) + "_N" + std::to_string(c.N) + "_T" + std::to_string(c.T) +
               "_I" + std::to_string(c.I) + "_C" + std::to_string(c.C);
    });

// The literal addresses pin the type 10 profile, so a change to that profile must be made here
// too. ReadStat asks for 24 registers, one state word per cell. The two-word trend head comes last
// because its record count is 0.
TEST(RealtimeChain, RequestsCarryTheProfilesAddressesAndCounts)
{
    RealtimeChain chain = chainFor(10, {24, 0, 0, 0});
    const Played p = play(chain, Memory{});
    ASSERT_GE(p.requests.size(), 4u);
    EXPECT_EQ(p.requests[0], (ChainRequest{0, 6, "CollectTime"}));
    EXPECT_EQ(p.requests[1], (ChainRequest{303, 3, "CollectTimeRst"}));
    EXPECT_EQ(p.requests[2], (ChainRequest{1816, 17, "BatGroup"}));
    EXPECT_EQ(p.requests[3], (ChainRequest{1516, 24, "ReadStat"}));
    EXPECT_EQ(p.requests.back(), (ChainRequest{10442, 2, "GroupVOLCurrent"}));
}

struct PagingCase {
    int cells;
    std::vector<int> counts;
};
class Paging : public ::testing::TestWithParam<PagingCase> {};

// A cell takes one register and a page holds at most 125, so 251 cells give pages of 125, 125 and
// 1 at addresses 0, 125 and 250. Exactly 250 cells must not add an empty third page.
TEST_P(Paging, ReadsCellListsInPagesOf125)
{
    const auto& c = GetParam();
    Memory mem;
    for (int i = 0; i < c.cells; ++i) mem.put(i, static_cast<std::uint16_t>(2000 + i));  // cell voltages start at register 0
    RealtimeChain chain(*profileOf(3), 3, {c.cells, 0, 0, 0});
    const Played p = play(chain, mem);
    const auto pages = requestsTagged(p, "SingleVol");
    ASSERT_EQ(pages.size(), c.counts.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].addr, static_cast<int>(125 * i));
        EXPECT_EQ(pages[i].count, c.counts[i]);
    }
    const auto& v = chain.reading().cellVoltages;
    ASSERT_EQ(v.size(), static_cast<std::size_t>(c.cells));
    for (int i = 0; i < c.cells; ++i) EXPECT_EQ(v[i], 2000 + i) << i;
}

INSTANTIATE_TEST_SUITE_P(cellsTable, Paging,
                         ::testing::Values(PagingCase{250, {125, 125}}, PagingCase{251, {125, 125, 1}},
                                           PagingCase{125, {125}}, PagingCase{7, {7}}),
                         [](const auto& info) { return "Cells" + std::to_string(info.param.cells); });

// Capacities are packed two to a register, high byte first. Twenty points take 10 registers, and
// the 6 lead words bring the request to 16. The first data register holds 1 << 8 | 2, so the
// points come out as 1, 2, 3 and so on.
TEST(RealtimeChain, CapacityPageSkipsItsLeadWords)
{
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    for (int i = 0; i < 6; ++i) mem.put(prof.RCapAddr + i, 0xEEEE);  // lead words, never points
    for (int r = 0; r < 10; ++r)
        mem.put(prof.RCapAddr + 6 + r, static_cast<std::uint16_t>((2 * r + 1) << 8 | (2 * r + 2)));
    RealtimeChain chain(prof, 0, {24, 0, 0, 20});
    const Played p = play(chain, mem);
    const auto pages = requestsTagged(p, "RCap");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (ChainRequest{prof.RCapAddr, 16, "RCap"}));
    std::vector<std::uint8_t> expected;
    for (int i = 1; i <= 20; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(chain.reading().capacities, expected);
}

// The first page carries 125 - 6 = 119 data registers, or 238 bytes. The second has no lead words
// and adds 31 registers, or 62 bytes. That makes 300 bytes for 299 points, so the last low byte is
// padding and is dropped.
TEST(RealtimeChain, CapacityPagesAppendWholePagesAfterTheFirstAndDropThePadByte)
{
    // 299 points: b = 150 registers, with 6 lead words 156: pages of 125 and 31.
    const TRegProfile prof = *profileOf(6);
    Memory mem;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 101));
    for (int r = 0; r < 150; ++r) mem.put(prof.RCapAddr + 6 + r, static_cast<std::uint16_t>(bytes[2 * r] << 8 | bytes[2 * r + 1]));
    RealtimeChain chain(prof, 6, {24, 0, 0, 299});
    const Played p = play(chain, mem);
    const auto pages = requestsTagged(p, "RCap");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (ChainRequest{prof.RCapAddr, 125, "RCap"}));
    EXPECT_EQ(pages[1], (ChainRequest{prof.RCapAddr + 125, 31, "RCap"}));
    EXPECT_EQ(chain.CapBytesFirstPage, 2 * (125 - 6));
    bytes.pop_back();
    EXPECT_EQ(chain.reading().capacities, bytes);
}

// State bits are regrouped by grid column: bit 2 sets bit 0, bit 8 sets bit 4, bit 13 stays, and
// bit 0 has no column. The result replaces word 10 of the block, while groupStateWord keeps the
// word as read.
TEST(RealtimeChain, GroupStateWordBecomesTheColumnAlarmWord)
{
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    mem.put(prof.GroupBlockAddr, 535);
    mem.put(prof.GroupBlockAddr + 10, (1u << 2) | (1u << 8) | (1u << 13) | (1u << 0));
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    play(chain, mem);
    const auto& r = chain.reading();
    ASSERT_EQ(r.groupBlock.size(), 11u);
    EXPECT_EQ(r.groupBlock[10], (1u << 0) | (1u << 4) | (1u << 13));
    EXPECT_EQ(r.groupStateWord, (1u << 2) | (1u << 8) | (1u << 13) | (1u << 0));
    // Columns count from 1, so column 5 looks at bit 4.
    EXPECT_TRUE(r.groupColumnAlarm(1));
    EXPECT_TRUE(r.groupColumnAlarm(5));
    EXPECT_FALSE(r.groupColumnAlarm(2));
}

// The chain turns one state word per cell into bitmaps of 16 cells a word: cell i goes to word i /
// 16, bit i % 16. Cell 19 with state bit 11 becomes 1 << 3 = 0x0008 in the second capacity word.
// State bits 1 and 2 both count as voltage, so cells 0 and 3 together give 0x0009.
TEST(RealtimeChain, Type10DerivesBitmapsFromPerCellStateWords)
{
    const TRegProfile prof = *profileOf(10);
    Memory mem;
    const int n = 20;
    mem.put(prof.CellVolStateAddr + 0, 1u << 1);    // voltage
    mem.put(prof.CellVolStateAddr + 3, 1u << 2);    // voltage
    mem.put(prof.CellVolStateAddr + 16, 1u << 4);   // resistance, second word
    mem.put(prof.CellVolStateAddr + 5, 1u << 5);    // tie-bar
    mem.put(prof.CellVolStateAddr + 7, 1u << 9);    // temperature
    mem.put(prof.CellVolStateAddr + 19, 1u << 11);  // capacity
    mem.put(prof.CellVolStateAddr + 9, 1u << 0 | 1u << 3);  // bits no bitmap takes
    RealtimeChain chain(prof, 10, {n, 10, 10, 20});
    const Played p = play(chain, mem);
    const auto& r = chain.reading();
    EXPECT_EQ(r.voltageAlarms, (StateBitmap{0x0009, 0}));
    EXPECT_EQ(r.resistanceAlarms, (StateBitmap{0, 0x0001}));
    EXPECT_EQ(r.tieBarAlarms, (StateBitmap{0x0020, 0}));
    EXPECT_EQ(r.temperatureAlarms, (StateBitmap{0x0080, 0}));
    EXPECT_EQ(r.capacityAlarms, (StateBitmap{0, 0x0008}));
    EXPECT_TRUE(r.capacityAlarm(19));
    EXPECT_TRUE(std::find(p.events.begin(), p.events.end(), ChainEvent::CapacityBitmapReady) != p.events.end());
}

// Bit 2 of the second word belongs to cell 16 + 2 = 18 and bit 15 of the first to cell 15, with
// cells counted from 0.
TEST(RealtimeChain, OtherTypesTakeTheBitmapsAsRead)
{
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    mem.put(prof.CellVolStateAddr + 1, 0x0004);
    mem.put(prof.CellRstStateAddr, 0x8000);
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    play(chain, mem);
    EXPECT_TRUE(chain.reading().voltageAlarm(18));
    EXPECT_TRUE(chain.reading().resistanceAlarm(15));
    EXPECT_FALSE(chain.reading().voltageAlarm(17));
    // The bitmap's length does not follow the 24 cells. Its 13 words hold 208 bits, room for the
    // 200 cells type 0 is limited to.
    EXPECT_EQ(chain.reading().voltageAlarms.size(), 13u);
}

TEST(RealtimeChain, TemperatureAndTieBarGridCompletesAfterItsLastStep)
{
    RealtimeChain chain = chainFor(0, {24, 5, 5, 0});
    const Played p = play(chain, Memory{});
    // An event's first place in the joined list serves as its time. The count at the end checks
    // that the grid is reported complete just once.
    const auto at = [&](ChainEvent e) { return std::find(p.events.begin(), p.events.end(), e) - p.events.begin(); };
    EXPECT_LT(at(ChainEvent::TemperaturesDone), at(ChainEvent::TieBarsDone));
    EXPECT_LT(at(ChainEvent::TieBarsDone), at(ChainEvent::TmprTieBarComplete));
    EXPECT_LT(at(ChainEvent::TmprTieBarComplete), at(ChainEvent::VoltagesDone));
    EXPECT_EQ(p.events.back(), ChainEvent::ReadingComplete);
    EXPECT_EQ(std::count(p.events.begin(), p.events.end(), ChainEvent::TmprTieBarComplete), 1);
}

namespace {

constexpr std::uint16_t kDay0 = (25 << 8) | 6;   // year 25, June
constexpr std::uint16_t kDay1 = (14 << 8) | 10;  // the 14th, 10 o'clock

// A group voltage/current ring whose slot i (from 0) holds a record stamped at minute i of the day
// (when `today`), voltage 500 + i.
void putRing(Memory& mem, const TRegProfile& prof, int oldestSlot, int count, bool today = true)
{
    const TLogArea& a = prof.GroupVILog;
    // The head is two words: the address of the oldest record's slot and the number of records.
    mem.put(a.HeadAddr, static_cast<std::uint16_t>(a.base() + oldestSlot * a.RecLen));
    mem.put(a.HeadAddr + 1, static_cast<std::uint16_t>(count));
    // Every slot is filled whatever the count says, so a wrongly chosen slot still answers and is
    // told apart by its voltage.
    for (int slot = 0; slot < a.Capacity; ++slot) {
        const int at = a.base() + slot * a.RecLen;
        mem.put(at, today ? kDay0 : kDay0 + 1);
        // The high byte keeps the day and the low byte takes the hour. Slot 719 gives 719 / 60 =
        // 11 and 719 % 60 = 59, so 11:59.
        mem.put(at + 1, static_cast<std::uint16_t>((kDay1 & 0xFF00) | (slot / 60 % 24)));
        mem.put(at + 2, static_cast<std::uint16_t>((slot % 60) << 8));
        mem.put(at + 3, static_cast<std::uint16_t>(500 + slot));
        // The top bit is the sign and the rest counts tenths of an ampere: -0.5 A.
        mem.put(at + 4, 0x8005);
    }
}

// The trend keeps records of the collect day only, so a trend test sets this time as well as the
// ring. The words stand for June 14th, 10:30:15.
void putCollectTime(Memory& mem, const TRegProfile& prof)
{
    mem.put(prof.CollectTimeAddr, kDay0);
    mem.put(prof.CollectTimeAddr + 1, kDay1);
    mem.put(prof.CollectTimeAddr + 2, (30 << 8) | 15);
}

}  // namespace

// Fifty records from slot 700 fill slots 700 to 719 and go on in 0 to 29, so the newest is (700 +
// 49) % 720 = 29. Reading runs from newest to oldest and must step from slot 0 back to 719.
TEST(RealtimeChain, TrendFollowsTheRingBackwardsAcrossItsWrap)
{
    const TRegProfile prof = *profileOf(0);
    const TLogArea& a = prof.GroupVILog;
    Memory mem;
    putCollectTime(mem, prof);
    putRing(mem, prof, 700, 50);
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    const Played p = play(chain, mem);
    const auto recs = requestsTagged(p, "GroupVOLCurrentRecord");
    ASSERT_EQ(recs.size(), 50u);
    EXPECT_EQ(recs[0].addr, a.base() + 29 * a.RecLen);  // newest: slot 29 after the wrap
    EXPECT_EQ(recs[0].count, 5);
    EXPECT_EQ(recs[29].addr, a.base());                 // the 30th record: slot 0
    EXPECT_EQ(recs[30].addr, prof.GroupVILastSlot);     // then the last slot
    EXPECT_EQ(recs[49].addr, a.base() + 700 * a.RecLen);  // the oldest
    const auto& trend = chain.reading().trend;
    ASSERT_EQ(trend.size(), 50u);
    EXPECT_EQ(trend[0].words[3], 529);
    // Slot 719 is stamped 11:59, after the collect time of 10:30, and is still kept: the day
    // decides, not the hour.
    EXPECT_EQ(trend[30].words[3], 500 + 719);
    EXPECT_DOUBLE_EQ(trend[0].current(), -0.5);
    EXPECT_EQ(chain.progress().maximum, 10 + 1 + 50);
}

// Twenty records from slot 700 end exactly in slot 719, the longest run from there without a wrap.
TEST(RealtimeChain, TrendWithoutWrapGoesBackFromTheNewest)
{
    const TRegProfile prof = *profileOf(10);
    const TLogArea& a = prof.GroupVILog;
    Memory mem;
    putCollectTime(mem, prof);
    putRing(mem, prof, 700, 20);
    RealtimeChain chain(prof, 10, {24, 0, 0, 0});
    const auto recs = requestsTagged(play(chain, mem), "GroupVOLCurrentRecord");
    ASSERT_EQ(recs.size(), 20u);
    EXPECT_EQ(recs[0].addr, a.base() + 719 * a.RecLen);
    EXPECT_EQ(recs[19].addr, a.base() + 700 * a.RecLen);
}

// The slots still hold records of the collect day, so it is the count of 0 that keeps the chain
// from asking for one.
TEST(RealtimeChain, EmptyTrendHeadCompletesWithoutARecordRequest)
{
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    putCollectTime(mem, prof);
    putRing(mem, prof, 0, 0);
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    const Played p = play(chain, mem);
    EXPECT_EQ(p.outcome, ChainOutcome::Complete);
    EXPECT_TRUE(requestsTagged(p, "GroupVOLCurrentRecord").empty());
    EXPECT_TRUE(chain.reading().trend.empty());
}

// The newest record, in slot 39, is stamped a month later. One request is needed to learn that,
// and the 29 older records are not asked for.
TEST(RealtimeChain, RecordOfAnotherDayEndsTheTrendUnkept)
{
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    putCollectTime(mem, prof);
    putRing(mem, prof, 10, 30, /*today=*/false);
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    const Played p = play(chain, mem);
    EXPECT_EQ(p.outcome, ChainOutcome::Complete);
    EXPECT_EQ(requestsTagged(p, "GroupVOLCurrentRecord").size(), 1u);
    EXPECT_TRUE(chain.reading().trend.empty());
}

TEST(RealtimeChain, TrendAddressesWrapAt16Bits)
{
    // A head that claims 65535 records from the last slot on: the newest address is
    // 5600 + 65533 * 5 = 333265, which is 5585 in 16 bits; the next older one is 5580.
    const TRegProfile prof = *profileOf(0);
    Memory mem;
    putCollectTime(mem, prof);
    mem.put(prof.GroupVILog.HeadAddr, static_cast<std::uint16_t>(prof.GroupVILastSlot));
    mem.put(prof.GroupVILog.HeadAddr + 1, 65535);
    mem.put(5585, kDay0);
    mem.put(5586, kDay1);
    // A record of another day ends the trend here, long before the 65535 records the head claims.
    mem.put(5580, kDay0 + 1);
    RealtimeChain chain(prof, 0, {24, 0, 0, 0});
    const auto recs = requestsTagged(play(chain, mem), "GroupVOLCurrentRecord");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].addr, 5585);
    EXPECT_EQ(recs[1].addr, 5580);
    EXPECT_EQ(chain.reading().trend.size(), 1u);
}

// A type 0 BatGroup reply needs 11 words, so an empty one is a fault and ends the chain. The times
// decoded before stay in the reading, and a later reply of the right length is ignored because the
// chain has finished.
TEST(RealtimeChain, ShortBlockStopsTheChainAndKeepsWhatWasDecoded)
{
    RealtimeChain chain = chainFor(0, {24, 0, 0, 0});
    const ChainRequest first = chain.start();
    const std::vector<std::uint16_t> times{kDay0, kDay1, 0, 0, 0, 0};
    const ChainStep s = chain.onReply(first.tag, times);
    ASSERT_EQ(s.outcome, ChainOutcome::Next);
    EXPECT_EQ(chain.onReply("BatGroup", std::vector<std::uint16_t>{}).outcome, ChainOutcome::Fault);
    EXPECT_TRUE(chain.finished());
    EXPECT_EQ(chain.reading().collectTimes[0], kDay0);
    EXPECT_EQ(chain.onReply("BatGroup", std::vector<std::uint16_t>(11, 0)).outcome, ChainOutcome::Ignored);
}

// The chain is waiting for CollectTime. The BatGroup reply has its proper 11 words, so the tag
// alone gets it ignored.
TEST(RealtimeChain, ReplyUnderAnotherTagIsIgnored)
{
    RealtimeChain chain = chainFor(0, {24, 0, 0, 0});
    chain.start();
    EXPECT_EQ(chain.onReply("BatGroup", std::vector<std::uint16_t>(11, 0)).outcome, ChainOutcome::Ignored);
}

// For type 0, 250 cells are cut to 200 and the 200 and 150 points to 110 each, while 40 capacities
// pass unchanged. For type 10 the 300, 299 and 150 points stay as they are.
TEST(RealtimeChain, CountsCapPointsByType)
{
    const TRegProfile p0 = *profileOf(0), p10 = *profileOf(10);
    const RealtimeCounts c0 = realtimeCountsFor(0, 250, 200, 150, 40, p0);
    EXPECT_EQ(c0.N, 200);
    EXPECT_EQ(c0.I, 110);
    EXPECT_EQ(c0.T, 110);
    EXPECT_EQ(c0.C, 40);
    const RealtimeCounts c10 = realtimeCountsFor(10, 300, 299, 150, 300, p10);
    EXPECT_EQ(c10.N, 300);
    EXPECT_EQ(c10.I, 299);
    EXPECT_EQ(c10.T, 150);
}
