/*
 * Checks the walk that reads a control unit's ring-shaped logs record by record, along with the
 * address arithmetic beneath it. No link is involved: play() hands the walk a head reply and then
 * answers each request it returns, until a step no longer asks for more. Every simulated register
 * holds its own address, so the collected words prove which registers were read and in what order
 * they were joined. The walk shows and writes nothing itself; log lines and message boxes come
 * back as remarks, which saidLines and saidBoxes pick apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/OperationLogs.h"
#include "protocol/Frames.h"
#include "protocol/LogWalk.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// The profile is copied once into a static, so the references to its log areas that tests keep
// stay valid until the program ends.
const TRegProfile& type0() {
    static const TRegProfile p = *profileOf(0);
    return p;
}

// Every communication-log line that holds `needle`, in order.
std::vector<std::string> commLogLines(const bmtest::TempRoot& root, const std::string& needle)
{
    std::vector<std::string> out;
    // The iterator below is used without an error code and would throw if the directory did not
    // exist.
    if (!std::filesystem::exists(root / "Log")) return out;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) {
        if (f.path().filename().string().rfind("Commlog", 0) != 0) continue;
        std::istringstream in(bmtest::readFileBytes(f.path()));
        for (std::string line; std::getline(in, line);) {
            // getline removes only the line feed, so a carriage return would stay at the end and
            // spoil comparisons.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto at = line.find(needle);
            // Whatever stands before the needle is cut off, so the result does not depend on how a
            // log line begins.
            if (at != std::string::npos) out.push_back(line.substr(at));
        }
    }
    return out;
}

// Turns the comm log on for one scope and off again at its end, also when a failed ASSERT leaves
// the test early. It does not restore an earlier state: the log is off afterwards in every case.
class CommLogOn {
public:
    CommLogOn() { setCommLogEnabled(true); }
    ~CommLogOn() { setCommLogEnabled(false); }
};

// The comm-log lines handed back that hold `needle`, in order.
std::vector<std::string> saidLines(const AddrRemarks& said, const std::string& needle)
{
    std::vector<std::string> out;
    // A remark is either a log line or a Notice; get_if yields null for the other kind, so boxes
    // are passed over here.
    for (const auto& r : said)
        if (auto* line = std::get_if<std::string>(&r); line && line->find(needle) != std::string::npos) out.push_back(*line);
    return out;
}

// The boxes handed back, "caption|text".
std::vector<std::string> saidBoxes(const AddrRemarks& said)
{
    std::vector<std::string> out;
    for (const auto& r : said)
        if (auto* n = std::get_if<Notice>(&r)) out.push_back(n->caption + "|" + n->text);
    return out;
}

// Plays a walk against a table of register memory, as a control unit would answer.
struct Played {
    // Record requests only. The head read is not among them, because play() supplies its answer
    // directly.
    std::vector<LogRequest> requests;
    WalkOutcome outcome = WalkOutcome::Ignored;
    AddrRemarks said;  // what the walk said, in order
};
// The step returned for one reply decides the next: while it says Next, its request is recorded
// and answered under the request's own tag. Any other outcome ends the play and becomes the
// result.
Played play(LogWalk& walk, std::uint16_t start, std::uint16_t count)
{
    Played p;
    // The head consists of two registers: the address of the first record, then the number of
    // records.
    const std::vector<std::uint16_t> head{start, count};
    WalkStep s = walk.onReply(kTagLogStartAddr, head);
    while (true) {
        // Remarks are fetched before the outcome is looked at, so those made in the final step,
        // such as a bad-address box, are not lost.
        const AddrRemarks said = walk.takeSaid();
        p.said.insert(p.said.end(), said.begin(), said.end());
        if (s.outcome != WalkOutcome::Next) break;
        p.requests.push_back(s.request);
        // Each register holds its own address, so the stored words show where they were read.
        std::vector<std::uint16_t> words;
        for (int i = 0; i < s.request.count; ++i) words.push_back(static_cast<std::uint16_t>(s.request.addr + i));
        s = walk.onReply(s.request.tag, words);
    }
    p.outcome = s.outcome;
    return p;
}

std::vector<std::int32_t> addrs(const Played& p)
{
    std::vector<std::int32_t> a;
    for (const auto& r : p.requests) a.push_back(r.addr);
    return a;
}

}  // namespace

TEST(RingRecAddr, WrapsFromTheLastSlotToTheFirst)
{
    // 5363 is the last slot: 602 + 23 * 207. Record 2 lies 24 * 207 = 4968 registers past the
    // base, exactly the length of the ring, so the remainder is 0 and the address is 602.
    EXPECT_EQ(RingRecAddr(5363, 602, 1, 207, 24), 5363);
    EXPECT_EQ(RingRecAddr(5363, 602, 2, 207, 24), 602);
    EXPECT_EQ(RingRecAddr(2672, 602, 2, 207, 24), 2879);
}

TEST(RingRecAddr, StartBelowBase_StaysBelowBaseBecauseTheRemainderKeepsTheSign)
{
    // The start lies 102 below the base, and the remainder of -102 is -102, giving 500 again. One
    // record on, the offset is 105 and the address 707.
    EXPECT_EQ(RingRecAddr(500, 602, 1, 207, 24), 500);
    EXPECT_EQ(RingRecAddr(500, 602, 2, 207, 24), 707);
}

TEST(RingRecAddr, ZeroDivisor_HandsBackTheLMessageAndGivesZero)
{
    bmtest::RecordingDialogs dlg;
    AddrRemarks said;
    // A record length of 0 makes the ring's length 0, and that is the divisor. The 3 in the
    // message is the record number passed in.
    EXPECT_EQ(RingRecAddr(602, 602, 3, 0, 24, &said), 0);
    ASSERT_EQ(said.size(), 1u);
    const Notice n = std::get<Notice>(said[0]);
    EXPECT_EQ(n.caption, "Prompt");
    EXPECT_EQ(n.text, "L=3 Division by zero");
    EXPECT_EQ(n.icon, DlgIcon::Error);
    EXPECT_TRUE(dlg.shown.empty());
}

TEST(LinearRecAddr, StepsByRecordLengthWithoutWrap)
{
    // Record numbers start at 1, so the first record lies at the start address itself.
    EXPECT_EQ(LinearRecAddr(11697, 1, 8213), 11697);
    EXPECT_EQ(LinearRecAddr(11697, 2, 8213), 19910);
}

TEST(CheckAddrRange, LogLineListsSlotStartsUpToTheMatch)
{
    bmtest::TempRoot root;
    AddrRemarks said;
    // 602 + 2 * 207 is 1016, or 03F8, the start of the third slot. The comm log is still off for
    // this call.
    EXPECT_TRUE(CheckAddrRange(602 + 2 * 207, 602, 207, 24, &said));
    EXPECT_TRUE(said.empty()) << "the line is built only while the comm log is on";
    CommLogOn on;
    EXPECT_TRUE(CheckAddrRange(602 + 2 * 207, 602, 207, 24, &said));
    // The range ends at the matching slot; the other 21 slot starts are not listed.
    EXPECT_EQ(saidLines(said, " CurAddr="), std::vector<std::string>{" CurAddr=03F8,Range=025A,0329,03F8"});
    EXPECT_TRUE(commLogLines(root, " CurAddr=").empty()) << "written by whoever runs the walk";
}

TEST(CheckAddrRange, FailingAddress_LogLineListsEverySlotStart)
{
    bmtest::TempRoot root;
    CommLogOn on;
    AddrRemarks said;
    // 603 lies between the slot starts 602 and 809, so the search runs through all 24 slots and
    // the line names each of them.
    EXPECT_FALSE(CheckAddrRange(603, 602, 207, 24, &said));
    std::string all;
    for (int i = 0; i < 24; ++i) all += (i ? "," : "") + Hex4(602 + 207 * i);
    EXPECT_EQ(saidLines(said, " CurAddr="), std::vector<std::string>{" CurAddr=025B,Range=" + all});
}

// Without the log line the answer is worked out, not searched for; it must be the same answer,
// also where the ring arithmetic wraps.
TEST(CheckAddrRange, WithoutTheLogLine_GivesTheSlotBySlotAnswer)
{
    struct Case {
        std::int32_t cur, base, recLen, count;
    };
    // No expected results are listed, because the test only demands that both ways agree. The
    // ordinary cases are the first and last slot, one slot past the end, addresses between slots
    // and addresses below the base; the rest try negative bases, values near the 32-bit limit, and
    // zero or negative lengths and counts.
    const std::vector<Case> cases = {
        {602, 602, 207, 24},        {602 + 23 * 207, 602, 207, 24}, {602 + 24 * 207, 602, 207, 24},
        {603, 602, 207, 24},        {601, 602, 207, 24},            {500, 602, 207, 24},
        {-10, -20, 5, 10},          {-20, -20, 5, 10},              {5598 + 2 + 5 * 719, 5600, 5, 720},
        {INT32_MAX - 9, INT32_MAX - 10, 1, 10},                     // the last slot would pass INT32_MAX
        {INT32_MAX - 10, INT32_MAX - 10, 1, 5},                     {0, 0, 70000, 70000},  // the span wraps
        {0, 0, -5, 10},             {0, 0, 5, -10},                 {0, 0, 5, 0},
        {5, 0, 5, 1},               {10, 0, 5, 2},                  {4, 0, 5, 2},
    };
    bmtest::TempRoot root;
    for (const auto& c : cases) {
        const bool worked = CheckAddrRange(c.cur, c.base, c.recLen, c.count);
        bool searched = false;
        {
            // Kept to this block so that the log is off again for the next case; otherwise its
            // first call would take the searching path too.
            CommLogOn on;
            AddrRemarks said;
            searched = CheckAddrRange(c.cur, c.base, c.recLen, c.count, &said);
        }
        EXPECT_EQ(worked, searched) << c.cur << " in " << c.base << "+" << c.recLen << "x" << c.count;
    }
}

TEST(BadRecAddrNotice, IsThePlainMessage)
{
    const Notice n = badRecAddrNotice(603);
    // Caption and icon are both empty here, unlike the division message, which has "Prompt" and
    // the error icon.
    EXPECT_EQ(n.caption, "");
    EXPECT_EQ(n.text, "CurRecAddr=025B not in reasonable range.");
    EXPECT_EQ(n.icon, DlgIcon::None);
}

TEST(LogWalk, HeadRequestReadsTwoRegistersAtTheHead)
{
    LogWalk walk(type0().VolLog, 200);
    const auto r = walk.headRequest();
    // The first 12 characters leave out the CRC: 12, function 03, address 0258 and count 0002.
    EXPECT_EQ(readRequest(1, 2, r.addr, r.count).substr(0, 12), "120302580002");
    EXPECT_EQ(r.tag, "LogStartAddr");
}

TEST(LogWalk, StartAtBaseWithCountCapacity_ReadsEverySlotInOrderAndTheWrapCheckPasses)
{
    bmtest::TempRoot root;
    CommLogOn on;
    const TLogArea& a = type0().EventLog;  // 50 slots of 4 registers
    LogWalk walk(a, std::nullopt);
    const auto p = play(walk, static_cast<std::uint16_t>(a.base()), static_cast<std::uint16_t>(a.Capacity));
    EXPECT_EQ(p.outcome, WalkOutcome::Complete);
    ASSERT_EQ(p.requests.size(), 50u);
    // The base is 28602, so slot 50 starts at 28602 + 4 * 49 = 28798, the first word expected in
    // the last record.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(p.requests[i], (LogRequest{a.base() + 4 * i, 4, "CompleteRec"}));
    // Record 51's address is checked too: it wraps to slot 1.
    const auto lines = saidLines(p.said, " CurAddr=");
    // One line for each address check: 50 records and the one after them. The last check matches
    // at the first slot, so its range holds a single entry.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines.back(), " CurAddr=" + Hex4(a.base()) + ",Range=" + Hex4(a.base()));
    ASSERT_EQ(walk.RecWords.size(), 50u);
    EXPECT_EQ(walk.RecWords[49], (std::vector<std::uint16_t>{28798, 28799, 28800, 28801}));
}

// 65535 records claimed by a 50-slot event log used to make a walk of 65535 requests.
TEST(LogWalk, HeadClaimingMoreThanTheRingHolds_ReadsCapacityRecordsAndSaysSo)
{
    bmtest::TempRoot root;
    CommLogOn on;
    const TLogArea& a = type0().EventLog;
    LogWalk walk(a, std::nullopt);
    const std::int32_t slot3 = a.base() + 2 * a.RecLen;
    // 65535 is the largest count a head register can hold.
    const auto p = play(walk, static_cast<std::uint16_t>(slot3), 65535);
    EXPECT_EQ(p.outcome, WalkOutcome::Complete);
    ASSERT_EQ(p.requests.size(), static_cast<std::size_t>(a.Capacity));
    EXPECT_EQ(p.requests.front().addr, slot3);
    // Reading starts at slot 3, passes slot 50, goes on at slot 1 and ends at slot 2, one record
    // length below the start.
    EXPECT_EQ(p.requests.back().addr, slot3 - a.RecLen);  // once round the ring, each slot once
    EXPECT_EQ(walk.RecWords.size(), static_cast<std::size_t>(a.Capacity));
    EXPECT_EQ(walk.recordCount(), a.Capacity);
    // The head words keep the number as the unit sent it; only recordCount() is limited to the
    // ring.
    EXPECT_EQ(walk.LogHeadWords[1], 65535);
    EXPECT_EQ(saidLines(p.said, "Log head"),
              std::vector<std::string>{"Log head at " + Hex4(a.HeadAddr) +
                                       " claims 65535 records, the ring holds 50: reading 50"});
}

TEST(LogWalk, StartInTheLastSlotWithCountTwo_ReadsTheLastSlotThenSlotOne)
{
    const TLogArea& a = type0().AlarmLog;
    LogWalk walk(a, std::nullopt);
    const std::int32_t last = a.base() + (a.Capacity - 1) * a.RecLen;
    const auto p = play(walk, static_cast<std::uint16_t>(last), 2);
    EXPECT_EQ(p.outcome, WalkOutcome::Complete);
    // The second address is the base rather than one record length further, which would lie
    // outside the ring.
    EXPECT_EQ(addrs(p), (std::vector<std::int32_t>{last, a.base()}));
}

TEST(LogWalk, StartOnePastASlotStart_FailsOnTheFirstRecordNamingThatAddress)
{
    bmtest::RecordingDialogs dlg;
    LogWalk walk(type0().VolLog, 200);
    const auto p = play(walk, 603, 5);
    // The address is checked before a request is made for it, so the walk ends without reading a
    // record.
    EXPECT_EQ(p.outcome, WalkOutcome::BadAddress);
    EXPECT_TRUE(p.requests.empty());
    EXPECT_EQ(saidBoxes(p.said), std::vector<std::string>{"|CurRecAddr=025B not in reasonable range."});
    EXPECT_TRUE(dlg.shown.empty()) << "shown by whoever runs the walk";
    EXPECT_TRUE(walk.finished());
}

TEST(LogWalk, EmptyLog_EndsAtTheHead)
{
    LogWalk walk(type0().VolLog, 200);
    // The start address is a valid slot, so the count of 0 alone ends the walk.
    const auto p = play(walk, 602, 0);
    EXPECT_EQ(p.outcome, WalkOutcome::Empty);
    EXPECT_TRUE(p.requests.empty());
}

TEST(LogWalk, TwoHundredCellsOfTypeZero_ReadInChunksOf125And82)
{
    LogWalk walk(type0().VolLog, 200);
    const auto p = play(walk, 0x0A70, 2);
    EXPECT_EQ(p.outcome, WalkOutcome::Complete);
    std::vector<std::string> texts;
    for (const auto& r : p.requests) texts.push_back(readRequest(1, 2, r.addr, r.count).substr(0, 12));
    // A record of 200 cells has 207 words, read as 125 (7D) and 82 (52). The second chunk begins
    // at 0A70 + 7D = 0AED, and the second record at 0A70 + CF = 0B3F.
    EXPECT_EQ(texts, (std::vector<std::string>{"12030A70007D", "12030AED0052", "12030B3F007D", "12030BBC0052"}));
    ASSERT_EQ(walk.RecWords.size(), 2u);
    ASSERT_EQ(walk.RecWords[1].size(), 207u);
    EXPECT_EQ(walk.RecWords[1][0], 0x0B3F);
    // Word 125 is the first one of the second chunk, so this checks the seam between the two
    // replies.
    EXPECT_EQ(walk.RecWords[1][125], 0x0BBC);
    EXPECT_EQ(walk.RecWords[1][206], 0x0B3F + 206);
}

// `recLen` is the distance between records, while with `points` set the length read is points + 7:
// 118 cells make 125 words, 119 make 126. Without `points` the whole record is read. The chunks of
// a cell record all bear the tag CompleteRec; a whole record that needs several chunks numbers
// them PartialRec_1, PartialRec_2.
struct ChunkCase {
    std::string name;
    std::int32_t recLen;
    std::optional<std::int32_t> points;  // cell-type when set
    std::vector<LogRequest> perRecord;   // relative addresses
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
class RecordForms : public ::testing::TestWithParam<ChunkCase> {};
TEST_P(RecordForms, RequestsAndJoinedWords)
{
    const auto& c = GetParam();
    TLogArea a{1000, c.points ? 7 : 3, c.recLen, 4};
    LogWalk walk(a, c.points);
    // Starting in the second of four slots with two records avoids the wrap, so the expected
    // addresses below can be worked out by plain multiplication.
    const auto p = play(walk, static_cast<std::uint16_t>(a.base() + a.RecLen), 2);
    EXPECT_EQ(p.outcome, WalkOutcome::Complete);
    std::vector<LogRequest> expected;
    for (int rec = 0; rec < 2; ++rec)
        for (auto r : c.perRecord) {
            // `r` is a copy, so the relative addresses in the case remain usable for the second
            // record.
            r.addr += a.base() + a.RecLen * (rec + 1);
            expected.push_back(r);
        }
    EXPECT_EQ(p.requests, expected);
    // Joined without gaps: word i of a record is the register at its address + i.
    for (std::size_t rec = 0; rec < walk.RecWords.size(); ++rec)
        for (std::size_t i = 0; i < walk.RecWords[rec].size(); ++i)
            ASSERT_EQ(walk.RecWords[rec][i], a.base() + a.RecLen * (rec + 1) + i);
}
void PrintTo(const LogRequest& r, std::ostream* os) { *os << r.tag << '@' << r.addr << '+' << r.count; }
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordForms,
    ::testing::Values(ChunkCase{"Cells118_OneChunkOf125", 207, 118, {{0, 125, "CompleteRec"}}},
                      ChunkCase{"Cells119_ChunksOf125And1", 207, 119, {{0, 125, "CompleteRec"}, {125, 1, "CompleteRec"}}},
                      ChunkCase{"Cells243_TwoFullChunks", 307, 243, {{0, 125, "CompleteRec"}, {125, 125, "CompleteRec"}}},
                      ChunkCase{"Whole125_OneCompleteRec", 125, std::nullopt, {{0, 125, "CompleteRec"}}},
                      ChunkCase{"Whole126_PartialRecs", 126, std::nullopt, {{0, 125, "PartialRec_1"}, {125, 1, "PartialRec_2"}}},
                      ChunkCase{"Whole5_GroupVoltageCurrent", 5, std::nullopt, {{0, 5, "CompleteRec"}}}),
    [](const auto& info) { return info.param.name; });

TEST(LogWalk, RepliesAfterTheEndOrWithStrangeTags_AreIgnored)
{
    LogWalk walk(type0().EventLog, std::nullopt);
    const std::vector<std::uint16_t> head{static_cast<std::uint16_t>(type0().EventLog.base()), 1};
    EXPECT_EQ(walk.onReply("SomethingElse", head).outcome, WalkOutcome::Ignored);
    EXPECT_EQ(walk.onReply(kTagCompleteRec, head).outcome, WalkOutcome::Ignored);  // before the head
    ASSERT_EQ(walk.onReply(kTagLogStartAddr, head).outcome, WalkOutcome::Next);
    const std::vector<std::uint16_t> rec{1, 2, 3, 4};
    // The head announced one record of four registers, so this single reply completes the walk.
    // The same reply sent again must not add a second record.
    EXPECT_EQ(walk.onReply(kTagCompleteRec, rec).outcome, WalkOutcome::Complete);
    EXPECT_EQ(walk.onReply(kTagCompleteRec, rec).outcome, WalkOutcome::Ignored);
    EXPECT_EQ(walk.RecWords.size(), 1u);
}

TEST(LogWalk, ShortReply_FillsWhatItHasAndNeverReadsPastIt)
{
    LogWalk walk(type0().MonthLog, std::nullopt);  // 38 registers a record
    const std::vector<std::uint16_t> head{static_cast<std::uint16_t>(type0().MonthLog.base()), 1};
    // The head asks for one record, so the short reply below is also the last one.
    walk.onReply(kTagLogStartAddr, head);
    const std::vector<std::uint16_t> few{9, 9};
    EXPECT_EQ(walk.onReply(kTagCompleteRec, few).outcome, WalkOutcome::Complete);
    // The record keeps its full length: the two words received come first, and the remaining 36
    // are zero.
    ASSERT_EQ(walk.RecWords[0].size(), 38u);
    EXPECT_EQ(walk.RecWords[0][1], 9);
    EXPECT_EQ(walk.RecWords[0][2], 0);
}

TEST(ReplyWords, TakesTheByteCountButNeverPassesTheEnd)
{
    // The third byte announces 4 data bytes, hence two words; AA BB stand where the CRC would and
    // are not taken as data.
    EXPECT_EQ(replyWords(Bytes{0x12, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB}), (std::vector<std::uint16_t>{1, 2}));
    // 250 bytes are announced but three are there: 00 01 makes one word, and the single byte left
    // over is dropped.
    EXPECT_EQ(replyWords(Bytes{0x12, 0x03, 0xFA, 0x00, 0x01, 0x00}), (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(replyWords(Bytes{0x12}).empty());
}

TEST(PointsRead, TemperatureAndTieBarCapAt110ExceptTypeSix)
{
    // The limit applies to temperature and tie-bar logs: 120 becomes 110 for type 0 but stays 120
    // for type 6. Voltage logs keep all 300 points.
    EXPECT_EQ(pointsRead(LogKind::Tmpr, 0, 120), 110);
    EXPECT_EQ(pointsRead(LogKind::Tmpr, 6, 120), 120);
    EXPECT_EQ(pointsRead(LogKind::Inter, 10, 300), 110);
    EXPECT_EQ(pointsRead(LogKind::Vol, 0, 300), 300);
}

// A collection reads the newest record first and stops at the first one already kept: its cost is
// the new records, the head and the one kept record that ends it. A ring that turned over since
// leaves nothing kept to meet, and the walk says it read down to the oldest.
TEST(LogWalk, NewestFirst_ReadsOnlyWhatIsNew_EndingAtTheFirstKeptRecord)
{
    const TLogArea& a = type0().EventLog;  // 50 slots of 4 registers
    const std::int32_t slot3 = a.base() + 2 * a.RecLen;
    // Turns a position counted from the oldest record into its address. With 50 records the
    // newest, position 50, lies in slot 2, just before the oldest.
    auto slotAddr = [&](int ringIndex) { return RingRecAddr(slot3, a.base(), ringIndex, a.RecLen, a.Capacity); };
    struct Case {
        const char* name;
        int count;        // records in the ring, the oldest in slot 3
        int keptUpTo;     // ring index (from the oldest, 1-based) of the newest kept record; 0: none
        std::size_t requests;
        std::size_t fresh;
        bool reachedOldest;
    };
    // In "three new", records 20, 19 and 18 are read and kept record 17 stops the walk: four
    // requests, and five with the head. In "never kept" nothing stops it, so all 20 records and
    // the head make 21.
    for (const auto& c : {Case{"nothing new", 50, 50, 2, 0, false}, Case{"one new", 50, 49, 3, 1, false},
                          Case{"three new", 20, 17, 5, 3, false}, Case{"never kept", 20, 0, 21, 20, true},
                          Case{"turned over", 50, -1, 51, 50, true}}) {
        SCOPED_TRACE(c.name);
        LogWalk walk(a, std::nullopt);
        // Each register holds its own address, so a record's first word names its slot.
        std::vector<std::int32_t> kept;
        // For 0 and -1 the loop does not run, so no record counts as kept.
        for (int i = 1; i <= c.keptUpTo; ++i) kept.push_back(slotAddr(i));
        // Set before the walk sees its head, because the reply to the head already yields the
        // first record address. The function is given a record's words and says whether that
        // record is already kept.
        walk.readNewestFirst([&](std::span<const std::uint16_t> r) {
            return std::find(kept.begin(), kept.end(), static_cast<std::int32_t>(r[0])) != kept.end();
        });
        const auto p = play(walk, static_cast<std::uint16_t>(slot3), static_cast<std::uint16_t>(c.count));
        EXPECT_EQ(p.outcome, WalkOutcome::Complete);
        EXPECT_EQ(p.requests.size() + 1, c.requests) << "with the head";
        // The kept record that ends the walk costs a request but is not stored among the new ones.
        ASSERT_EQ(walk.RecWords.size(), c.fresh);
        for (std::size_t i = 0; i < c.fresh; ++i)
            EXPECT_EQ(walk.RecWords[i][0], slotAddr(c.count - static_cast<int>(i))) << "newest first, " << i;
        EXPECT_EQ(walk.reachedOldest(), c.reachedOldest);
    }
}
