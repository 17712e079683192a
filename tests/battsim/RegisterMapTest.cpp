// The real-time registers of a simulated group, per equipment type, read as battmon's real-time view
// reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Measurements.h"
#include "SimTestUtil.h"

using namespace bsim;
using namespace bsimtest;

namespace {

// Checks the registers of a freshly built group, once per type case. The tests take addresses from
// the type's profile and the expected numbers of points from cfg_, so one body serves all the
// register layouts.
class RegisterMap : public ::testing::TestWithParam<TypeCase> {
protected:
    RegisterMap() : cfg_(configFor(GetParam())), group_(cfg_, kClock), p_(group_.profile()) {}
    std::uint16_t at(long addr) const { return group_.memory().get(addr); }
    // Bitmaps hold 16 points per word, lowest bit first: point 18 is bit 2 of the second word.
    bool bit(long addr, std::size_t k) const { return (at(addr + static_cast<long>(k / 16)) >> (k % 16)) & 1u; }

    // The initialisers run in this order: cfg_ feeds group_, and p_ refers to the profile of
    // group_. Moving a member up would use another before it is built.
    GroupConfig cfg_;
    SimGroup group_;
    const bm::TRegProfile& p_;
};

}  // namespace

TEST_P(RegisterMap, AlarmWordFollowsThePointsOutOfLimits)
{
    const bool hasTiebars = cfg_.tiebars > 0;
    // The expected word is 0x400B, or 0x400F when the group has tie-bars, since a group without
    // them cannot raise that bit.
    const std::uint16_t expected = static_cast<std::uint16_t>(0x4000 | 0x000B | (hasTiebars ? 0x0004 : 0));
    EXPECT_EQ(at(p_.AlarmStateAddr), expected);
}

TEST_P(RegisterMap, CollectTimeIsTheClockToTheMinuteAndTheLastResistanceTest)
{
    const Decoded v = decodeStamp(at(p_.CollectTimeAddr), at(p_.CollectTimeAddr + 1), at(p_.CollectTimeAddr + 2));
    EXPECT_EQ(v.year, 24);
    EXPECT_EQ(v.month, 12);
    EXPECT_EQ(v.day, 15);
    EXPECT_EQ(v.hour, 10);
    EXPECT_EQ(v.minute, 45);
    EXPECT_EQ(v.second, 0);
    // Type 10 keeps the time of the resistance test at an address of its own; the other types keep
    // it in the three words after the collect time.
    const long rstAt = cfg_.type == 10 ? p_.RstTimeAddr : p_.CollectTimeAddr + 3;
    const Decoded r = decodeStamp(at(rstAt), at(rstAt + 1), at(rstAt + 2));
    ASSERT_TRUE(plausible(r));
    EXPECT_EQ(r.hour, 2);  // weekly tests at 02:00
    EXPECT_LT(order(r), order(v));
    // The tests are a week apart, so the last one before 15 December must fall after the 7th.
    EXPECT_GT(order(r), order({24, 12, 7, 0, 0, 0}));
}

TEST_P(RegisterMap, CellsLookLikeTheBankWithAFewOutOfLimits)
{
    const long upper = at(p_.VolLimitsAddr), lower = at(p_.VolLimitsAddr + 1);
    ASSERT_GT(upper, lower);
    const bool twelve = cfg_.cellVolts == 12;
    int outside = 0;
    // Summed in mV while the group word counts 0.1 V, hence the division by 100 below, with 50
    // added to round: 53960 mV gives 540.
    long sum = 0;
    for (int i = 0; i < cfg_.cells; ++i) {
        const long mv = at(p_.CellVolAddr + i);
        sum += mv;
        EXPECT_GE(mv, twelve ? 12000 : 2000) << "cell " << i + 1;
        EXPECT_LE(mv, twelve ? 15000 : 2500) << "cell " << i + 1;
        // A voltage equal to a limit is still within it.
        const bool out = mv > upper || mv < lower;
        outside += out;
        const long rst = at(p_.CellRstAddr + i);
        EXPECT_GE(rst, twelve ? 3000 : 150);
        EXPECT_LE(rst, twelve ? 10000 : 700);
        if (cfg_.type == 10) {
            // Type 10 has a state word per cell, where either of bits 1 and 2 marks a voltage out
            // of limits. The other types have one bitmap bit per cell.
            const std::uint16_t state = at(p_.CellVolStateAddr + i);
            EXPECT_EQ((state & 0x0006) != 0, out) << "cell " << i + 1;
        } else {
            EXPECT_EQ(bit(p_.CellVolStateAddr, static_cast<std::size_t>(i)), out) << "cell " << i + 1;
        }
    }
    // The outliers are exactly two whatever the group's size, so a state that is flagged too often
    // or too rarely cannot pass unnoticed.
    EXPECT_EQ(outside, 2);
    // Group block word 0: the group voltage in 0.1 V is the sum of the cells.
    EXPECT_EQ(at(p_.GroupBlockAddr), (sum + 50) / 100);
}

TEST_P(RegisterMap, GroupBlockNamesTheHighestAndLowestCells)
{
    std::vector<long> mv;
    for (int i = 0; i < cfg_.cells; ++i) mv.push_back(at(p_.CellVolAddr + i));
    // Cells are numbered from 1. If several share the extreme value, the first is taken, so the
    // group block must name the lowest-numbered one too.
    const long high = std::max_element(mv.begin(), mv.end()) - mv.begin() + 1;
    const long low = std::min_element(mv.begin(), mv.end()) - mv.begin() + 1;
    // The words after the repeated current move up by one: the highest cell is word 5, or word 6
    // for type 10.
    const int shift = cfg_.type == 10 ? 1 : 0;  // type 10 has the current twice
    EXPECT_EQ(at(p_.GroupBlockAddr + 5 + shift), high);
    EXPECT_EQ(at(p_.GroupBlockAddr + 6 + shift), low);
    EXPECT_EQ(at(p_.GroupBlockAddr + 9 + shift), mv[high - 1] - mv[low - 1]);  // spread
    // The register is unsigned, so the raw word could never equal a negative number; signMag has
    // to decode it first.
    EXPECT_EQ(signMag(at(p_.GroupBlockAddr + 4 + shift)), -53);              // ambient 2 below zero
    EXPECT_EQ(at(p_.GroupBlockAddr + p_.GroupBlockLast), 0);                 // state word: float charge
}

TEST_P(RegisterMap, TemperaturesTiebarsAndCapacitiesCarryTheirStates)
{
    const bool perCell = cfg_.type == 10;
    // Hides the two state layouts. Type 10 tests stateBit in the point's own word and ignores the
    // bitmap address; the other types look up bit k of the bitmap and ignore stateBit.
    auto state = [&](long bitmapAddr, int stateBit, std::size_t k) {
        return perCell ? ((at(p_.CellVolStateAddr + static_cast<long>(k)) >> stateBit) & 1u) != 0 : bit(bitmapAddr, k);
    };
    int hot = 0;
    for (int k = 0; k < cfg_.temps; ++k) {
        const int t = signMag(at(p_.TmprAddr + k));
        EXPECT_GE(t, 200);
        EXPECT_LE(t, 500);
        // The state must be set above 400 and clear at 400 itself.
        EXPECT_EQ(state(p_.TmprStateAddr, 9, static_cast<std::size_t>(k)), t > 400);
        hot += t > 400;
    }
    // One sensor runs hot, but only where there are at least two; a lone sensor stays normal.
    EXPECT_EQ(hot, cfg_.temps >= 2 ? 1 : 0);
    // A negative address means that the type has no tie-bar registers, so nothing may be read
    // there.
    if (p_.InterAddr >= 0) {
        for (int k = 0; k < cfg_.tiebars; ++k) {
            const long r = at(p_.InterAddr + k);
            EXPECT_GE(r, 50);
            EXPECT_EQ(state(p_.InterStateAddr, 5, static_cast<std::size_t>(k)), r > 400);
        }
    }
    for (int k = 0; k < cfg_.rcaps; ++k) {
        // Two points share a word, after RCapLead leading words: point 4 is the high byte of the
        // third word and point 5 its low byte.
        const std::uint16_t w = at(p_.RCapAddr + p_.RCapLead + k / 2);
        const int pct = k % 2 == 0 ? w >> 8 : w & 0xFF;  // high byte first
        EXPECT_LE(pct, 100);
        // Below 30 percent the state is set; exactly 30 leaves it clear.
        EXPECT_EQ(state(p_.RCapStateAddr, 11, static_cast<std::size_t>(k)), pct < 30) << "point " << k;
    }
}

// Every block the group keeps, with the length it fills: no two may share a register, except the
// capacity-test state block, which holds the test registers of most types.
TEST_P(RegisterMap, BlocksAndLogsNeverOverlap)
{
    struct Block {
        const char* name;
        long addr, len;
    };
    const bool perCell = cfg_.type == 10;
    // Rounds up to whole words: 16 points take one word, 17 take two, and none take none.
    auto words = [](long points) { return (points + 15) / 16; };
    std::vector<Block> blocks = {
        {"alarm", p_.AlarmStateAddr, 1},
        {"collect time", p_.CollectTimeAddr, perCell ? 3 : 6},
        {"cells", p_.CellVolAddr, cfg_.cells},
        {"resistances", p_.CellRstAddr, cfg_.cells},
        {"group block", p_.GroupBlockAddr, p_.GroupBlockLast + 1},
        {"capacity-test state", p_.CapStateAddr, 20},
        {"temperatures", p_.TmprAddr, cfg_.temps},
        {"voltage limits", p_.VolLimitsAddr, 2},
        {"remaining capacities", p_.RCapAddr, p_.RCapLead + (cfg_.rcaps + 1) / 2},
    };
    if (perCell) {
        blocks.push_back({"resistance time", p_.RstTimeAddr, 3});
        // The points of all four kinds share these words, each kind using its own bits, so the
        // block is as long as the largest kind and not as their sum.
        blocks.push_back({"state words", p_.CellVolStateAddr, std::max({cfg_.cells, cfg_.temps, cfg_.tiebars, cfg_.rcaps})});
    } else {
        blocks.push_back({"voltage bitmap", p_.CellVolStateAddr, words(cfg_.cells)});
        blocks.push_back({"resistance bitmap", p_.CellRstStateAddr, words(cfg_.cells)});
        blocks.push_back({"temperature bitmap", p_.TmprStateAddr, words(cfg_.temps)});
        blocks.push_back({"capacity bitmap", p_.RCapStateAddr, words(cfg_.rcaps)});
        if (p_.InterStateAddr >= 0) blocks.push_back({"tie-bar bitmap", p_.InterStateAddr, words(cfg_.tiebars)});
    }
    if (p_.InterAddr >= 0) blocks.push_back({"tie-bars", p_.InterAddr, cfg_.tiebars});
    // The cast gives all pointers in the list one type, without which the loop could not deduce
    // it.
    for (const bm::TLogArea* a : {&p_.VolLog, &p_.GroupVILog, &p_.RstLog, static_cast<const bm::TLogArea*>(&p_.CapLog),
                                  &p_.MonthLog, &p_.EventLog, &p_.AlarmLog, &p_.TmprLog, &p_.InterLog})
        if (a->HeadAddr >= 0) blocks.push_back({"log", a->HeadAddr, 2 + static_cast<long>(a->RecLen) * a->Capacity});
    for (long reg : {p_.TestCmdReg, p_.TestCancelReg, p_.CapCmdReg, p_.CapCancelReg}) blocks.push_back({"test register", reg, 1});
    // The names are copied into strings so that their text is compared and not their pointers.
    // Both orders are tried because either block may come first in the list.
    auto shared = [](const Block& a, const Block& b) {
        const std::string x = a.name, y = b.name;
        return (x == "test register" && y == "capacity-test state") || (y == "test register" && x == "capacity-test state");
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Register addresses have 16 bits, so 65535 is the last one and a block may end at 65536
        // exactly.
        EXPECT_LE(blocks[i].addr + blocks[i].len, 65536) << blocks[i].name;
        for (std::size_t j = i + 1; j < blocks.size(); ++j) {
            const Block& a = blocks[i];
            const Block& b = blocks[j];
            // An empty block must be skipped: one at 5 with length 0 would satisfy the overlap
            // test against a block from 3 to 10.
            if (a.len == 0 || b.len == 0 || shared(a, b)) continue;
            // The ends are exclusive, so a block at 10 of length 3 and one at 13 touch without
            // overlapping.
            const bool overlap = a.addr < b.addr + b.len && b.addr < a.addr + a.len;
            EXPECT_FALSE(overlap) << a.name << " [" << a.addr << ", +" << a.len << ") and " << b.name << " [" << b.addr
                                  << ", +" << b.len << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, RegisterMap, ::testing::ValuesIn(allTypeCases()),
                         [](const auto& info) {
                             return "type" + std::to_string(info.param.type) + (info.param.maxSizes ? "_max" : "_default");
                         });

TEST(RegisterMapDefaults, GroupWithoutOutliersHasNoAlarm)
{
    GroupConfig g;
    g.outliers = false;
    // Sizes are filled in from the settings, so this comes after those are made and before the
    // group is built.
    resolveSizes(g);
    SimGroup group(g, kClock);
    EXPECT_EQ(group.memory().get(group.profile().AlarmStateAddr), 0);
    // Checks the whole voltage state area, since a stray bit there would contradict the clear
    // alarm word.
    for (long w = 0; w < group.profile().CellVolStateLen; ++w) EXPECT_EQ(group.memory().get(group.profile().CellVolStateAddr + w), 0);
}

TEST(RegisterMapDefaults, TwelveVoltBlocksOfType1)
{
    GroupConfig g;
    g.type = 1;
    resolveSizes(g);
    // Only the type was set; the 12 V follow from it in resolveSizes.
    EXPECT_EQ(g.cellVolts, 12);
    SimGroup group(g, kClock);
    const long gv = group.memory().get(group.profile().GroupBlockAddr);
    // The bounds are 3000 and 3360, or 300 V and 336 V, around the expected 24 × 13.5 V = 324 V.
    EXPECT_GT(gv, 24 * 125);  // 24 blocks of about 13.5 V, in 0.1 V
    EXPECT_LT(gv, 24 * 140);
}
