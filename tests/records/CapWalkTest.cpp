// Reading the first two big records of the capacity log against register memory laid out as a
// control unit keeps it, in both layouts, and the two pages of the window.
#include <gtest/gtest.h>

#include <map>

#include "records/CapPages.h"
#include "records/CapText.h"
#include "records/CapWalk.h"
#include "support/RecordingDialogs.h"

using namespace bm;

namespace {

// Drives CapRecordWalk through request and reply exchanges, with a register map standing in for
// the device. writeBig lays a record into Memory, start asks the walk for its first request, and
// play answers from Memory until a step other than Next comes back; expectRecord then recomputes
// the values by formula and compares them. The walk keeps state between calls: headRequest comes
// first, replies must carry the tag being waited for, and readSecond follows once the first page
// is ready. The CapPages tests pair that walk with the button and selection state, which the test
// itself has to keep in step through firstShown and secondShown.
CapLayout Layout(int type) { return *capLayoutOf(type); }

// Register memory; unwritten registers read 0.
struct Memory {
    std::map<std::int32_t, std::uint16_t> regs;
    void put(std::int32_t addr, std::initializer_list<std::uint16_t> words)
    {
        // addr is a by-value copy, so advancing it here fills consecutive registers without moving
        // the caller's address.
        for (std::uint16_t w : words) regs[addr++] = w;
    }
    // Returns exactly r.count words and ignores the tag, so a request with an empty tag can also
    // be used to fetch raw words.
    std::vector<std::uint16_t> read(const LogRequest& r) const
    {
        std::vector<std::uint16_t> out;
        for (std::int32_t i = 0; i < r.count; ++i) {
            const auto it = regs.find(r.addr + i);
            out.push_back(it == regs.end() ? 0 : it->second);
        }
        return out;
    }
};

// Sample j (from 0) of big record `rec`: its values tell where they came from.
std::uint16_t Voltage(int rec, int j) { return static_cast<std::uint16_t>(500 + 10 * rec + j); }
// Bit 15 is set in every sample, so a reader that dropped or reinterpreted it would fail the
// comparison. Record 0, sample 2 gives 0x8000 | 102 = 0x8066.
std::uint16_t Current(int rec, int j) { return static_cast<std::uint16_t>(0x8000 | (100 + rec + j)); }
// Neighbouring cells differ by 1 and neighbouring samples by 7, so an offset wrong by one register
// or one sample shows up. Record 0, sample 2, cell 3 gives 1000 + 14 + 3 = 1017.
std::uint16_t cell(int rec, int j, int n) { return static_cast<std::uint16_t>(1000 * (rec + 1) + 7 * j + n); }
// Samples are one minute apart and carry into the hour after 60: j = 119 gives 09:59:05. The month
// depends on the record, so the two records never share a stamp.
DeviceStamp time(int rec, int j) { return {9, 4 + rec, 17, 8 + j / 60, j % 60, 5}; }

// Writes a big record at B in the layout of L with `samples` samples of `cells` cells (the
// device's own field positions, written out here independently of the reader).
void writeBig(Memory& m, const CapLayout& L, std::int32_t B, int rec, int samples, int cells, int capacity = 485)
{
    // Needs at least one sample: with 0 the end stamp would be computed for j = -1 and get a
    // minute of -1.
    const auto st = time(rec, 0), en = time(rec, samples - 1);
    // The first field goes in the high byte: year 9 and month 4 become 0x0904, day 17 and hour 8
    // become 0x1108.
    auto pack = [](int hi, int lo) { return static_cast<std::uint16_t>(hi << 8 | lo); };
    // The head is 13 words: three for the start stamp, three for the end stamp, the capacity at
    // offset 6 and the sample count at offset 11. The body address below depends on this length.
    m.put(B, {pack(st.year, st.month), pack(st.day, st.hour), pack(st.minute, st.second), pack(en.year, en.month),
              pack(en.day, en.hour), pack(en.minute, en.second), static_cast<std::uint16_t>(capacity), 3, 1876, 5, 1901,
              static_cast<std::uint16_t>(samples), 0});
    const std::int32_t body = B + 13;
    for (int j = 0; j < samples; ++j) {
        const auto t = time(rec, j);
        const std::uint16_t tw[3] = {pack(t.year, t.month), pack(t.day, t.hour), pack(t.minute, t.second)};
        if (!L.columnWise) {
            // Row-wise, a sample is one contiguous block: three time words, voltage, current, then
            // the cells from offset 5. The stride is the full SampleLen even when fewer cells are
            // written.
            const std::int32_t at = body + j * L.SampleLen;
            m.put(at, {tw[0], tw[1], tw[2], Voltage(rec, j), Current(rec, j)});
            for (int n = 0; n < cells; ++n) m.regs[at + 5 + n] = cell(rec, j, n);
        } else {
            // Column-wise, a column is SampleCapacity registers long however many samples are
            // written. Column 0 is voltage, column 1 current and column 2 + n is cell n. The
            // stamps follow all MaxCells + 2 columns, three words per sample, so their address
            // does not move when the group has fewer cells.
            const std::int32_t S = L.SampleCapacity;
            m.regs[body + j] = Voltage(rec, j);
            m.regs[body + S + j] = Current(rec, j);
            for (int n = 0; n < cells; ++n) m.regs[body + (2 + n) * S + j] = cell(rec, j, n);
            m.put(body + (L.MaxCells + 2) * S + 3 * j, {tw[0], tw[1], tw[2]});
        }
    }
}

// The requests in the order they were asked, and the step that ended the exchange.
struct Played {
    std::vector<LogRequest> requests;
    CapStep last;
};

// Answers every request from memory until the walk stops asking.
Played play(CapRecordWalk& walk, const Memory& m, CapStep s)
{
    Played p;
    // The request is recorded before it is answered, so the list also holds the one whose reply
    // ended the walk. There is no step limit; the loop relies on the walk leaving Next.
    while (s.outcome == CapOutcome::Next) {
        p.requests.push_back(s.request);
        s = walk.onReply(s.request.tag, m.read(s.request));
    }
    p.last = s;
    return p;
}

Played start(CapRecordWalk& walk, const Memory& m)
{
    // Wrapping the head request in a Next step lets play answer it like the others, which makes it
    // requests[0] in the tests.
    const LogRequest head = walk.headRequest();
    return play(walk, m, {CapOutcome::Next, head, 0});
}

void expectRecord(const CapRecord& r, int rec, int samples, int cells)
{
    // The size is asserted before the loop indexes samples. A failed ASSERT leaves only this
    // helper, so the calling test carries on after it.
    ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(samples));
    EXPECT_EQ(r.head.sampleCount, samples);
    EXPECT_EQ(r.head.start, time(rec, 0));
    for (int j = 0; j < samples; ++j) {
        const CapSample& s = r.samples[static_cast<std::size_t>(j)];
        ASSERT_EQ(s.time, time(rec, j)) << j;
        ASSERT_EQ(s.voltage, Voltage(rec, j)) << j;
        ASSERT_EQ(s.current, Current(rec, j)) << j;
        ASSERT_EQ(s.cells.size(), static_cast<std::size_t>(cells));
        for (int n = 0; n < cells; ++n) ASSERT_EQ(s.cells[static_cast<std::size_t>(n)], cell(rec, j, n)) << j << "/" << n;
    }
}

}  // namespace

TEST(CapRecordWalk, TypeOne_TwoBigRecordsFromTheSecondSlot_RowWise29RegisterSamples)
{
    const CapLayout L = Layout(1);
    const std::int32_t slot1 = L.base(), slot2 = L.base() + L.RecLen;
    ASSERT_EQ(L.RecLen, 1173);
    Memory m;
    // The two words at HeadAddr are the address of the big record to read first and the number of
    // big records held.
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(slot2), 2});
    writeBig(m, L, slot2, 0, 33, 24);
    writeBig(m, L, slot1, 1, 5, 24, 301);
    CapRecordWalk walk(L, 24);
    const Played first = start(walk, m);
    ASSERT_EQ(first.last.outcome, CapOutcome::PageReady);
    EXPECT_EQ(first.last.page, 0);
    // Two head reads, then one read per sample, since a 29-register sample fits in a single
    // request.
    ASSERT_EQ(first.requests.size(), 2u + 33u);
    EXPECT_EQ(first.requests[0], (LogRequest{L.HeadAddr, 2, "LogStartAddr"}));
    EXPECT_EQ(first.requests[1], (LogRequest{slot2, 13, "GrandRecHead"}));
    for (int j = 0; j < 33; ++j) EXPECT_EQ(first.requests[2 + j], (LogRequest{slot2 + 13 + 29 * j, 29, "CompleteRec"}));
    expectRecord(*walk.record(0), 0, 33, 24);
    EXPECT_EQ(walk.State.RecSel, "PriorBigRecord");
    // One past the 33 samples read.
    EXPECT_EQ(walk.State.SubNo, 34);

    const Played second = play(walk, m, walk.readSecond());
    ASSERT_EQ(second.last.outcome, CapOutcome::PageReady);
    EXPECT_EQ(second.last.page, 1);
    EXPECT_EQ(second.requests[0], (LogRequest{slot1, 13, "GrandRecHead"}));  // the ring wraps to slot 1
    EXPECT_EQ(walk.State.RecSel, "NextBigRecord");
    EXPECT_EQ(walk.State.BigRecNo, 2);
    expectRecord(*walk.record(1), 1, 5, 24);
    EXPECT_EQ(walk.record(1)->head.capacity, 301);
    EXPECT_EQ(walk.record(0)->head.capacity, 485);  // each page keeps its own record
}

// Column-wise, the 120 samples cost 302 column reads (voltage, current, 300 cells), not 120 sample
// reads. The stamps take 3 * 120 = 360 registers, split into 125 + 125 + 110.
TEST(CapRecordWalk, TypeTen_300Cells_120Samples_ColumnWise)
{
    const CapLayout L = Layout(10);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 1});
    writeBig(m, L, L.base(), 0, 120, 300);
    CapRecordWalk walk(L, 300);
    const Played p = start(walk, m);
    ASSERT_EQ(p.last.outcome, CapOutcome::PageReady);
    ASSERT_EQ(p.requests.size(), 2u + 302u + 3u);
    EXPECT_EQ(p.requests[2], (LogRequest{L.base() + 13, 120, "CompleteRec"}));
    // The last column has index 301 and comes after the two head reads, hence request 2 + 301 =
    // 303.
    EXPECT_EQ(p.requests[303], (LogRequest{L.base() + 13 + 301 * 120, 120, "CompleteRec"}));
    const std::int32_t time = L.base() + 13 + 302 * 120;
    EXPECT_EQ(p.requests[304], (LogRequest{time, 125, "CompleteRec"}));
    EXPECT_EQ(p.requests[305], (LogRequest{time + 125, 125, "CompleteRec"}));
    EXPECT_EQ(p.requests[306], (LogRequest{time + 250, 110, "CompleteRec"}));
    expectRecord(*walk.record(0), 0, 120, 300);
}

TEST(CapRecordWalk, EveryLayoutReadsBackWhatWasWritten)
{
    struct Case {
        int type, cells, samples;
    };
    for (const Case& c : std::vector<Case>{{0, 200, 40}, {0, 7, 3}, {2, 48, 12}, {3, 300, 2}, {5, 48, 120}, {5, 10, 97}, {6, 300, 1}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " cells " << c.cells);
        const CapLayout L = Layout(c.type);
        // The walk is given c.cells, but only as many as a slot can hold are written and expected
        // back.
        const int held = std::min(c.cells, L.slotCells());
        Memory m;
        m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 1});
        writeBig(m, L, L.base(), 0, c.samples, held);
        CapRecordWalk walk(L, c.cells);
        const Played p = start(walk, m);
        ASSERT_EQ(p.last.outcome, CapOutcome::PageReady);
        for (const LogRequest& r : p.requests) {
            EXPECT_LE(r.count, 125);
            EXPECT_GE(r.addr, L.HeadAddr);
            // The end is exclusive, so a read may finish exactly at the end of the slot.
            EXPECT_LE(r.addr + r.count, L.base() + L.RecLen) << "a read beyond the big record";
        }
        expectRecord(*walk.record(0), 0, c.samples, held);
    }
}

// A group of 30 cells meets a slot with room for 24. The requests stay at 5 + 24 = 29 registers,
// because a longer read would run into the next sample's stamp.
TEST(CapRecordWalk, GroupLargerThanTheSampleSlot_ReadsOnlyTheSlot)
{
    const CapLayout L = Layout(1);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 1});
    writeBig(m, L, L.base(), 0, 2, 24);
    CapRecordWalk walk(L, 30);
    const Played p = start(walk, m);
    ASSERT_EQ(p.last.outcome, CapOutcome::PageReady);
    EXPECT_EQ(p.requests[2], (LogRequest{L.base() + 13, 29, "CompleteRec"}));
    EXPECT_EQ(p.requests[3], (LogRequest{L.base() + 13 + 29, 29, "CompleteRec"}));
    expectRecord(*walk.record(0), 0, 2, 24);
}

TEST(CapRecordWalk, HeadsThatStopTheReading)
{
    struct Case {
        const char* name;
        std::uint16_t bigRecords, samples;
        CapOutcome want;
    };
    const CapLayout L = Layout(0);
    // This layout holds 40 samples, so 41 is the smallest count to be refused. A count of zero, of
    // records or of samples, is Empty and not an error.
    for (const Case& c : std::vector<Case>{{"empty log", 0, 5, CapOutcome::Empty},
                                           {"empty big record", 1, 0, CapOutcome::Empty},
                                           {"count above 40", 2, 41, CapOutcome::OutOfRange},
                                           {"garbage count", 2, 0xFFFF, CapOutcome::OutOfRange}}) {
        SCOPED_TRACE(c.name);
        Memory m;
        m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), c.bigRecords});
        // Offset 11 in the head is the sample count; the other head words are left unwritten and
        // read 0.
        m.put(L.base() + 11, {c.samples});
        CapRecordWalk walk(L, 10);
        const Played p = start(walk, m);
        EXPECT_EQ(p.last.outcome, c.want);
        // An upper bound only: a log with no records can be settled from the first reply, while
        // the sample count needs the second.
        EXPECT_LE(p.requests.size(), 2u);
        EXPECT_FALSE(walk.record(0).has_value());
        EXPECT_FALSE(walk.pending());
        // Once stopped, the walk waits for nothing, so even a long reply under a valid tag must
        // not restart it or fill a page.
        EXPECT_EQ(walk.onReply("CompleteRec", std::vector<std::uint16_t>(200, 1)).outcome, CapOutcome::Ignored);
    }
}

TEST(CapRecordWalk, StartAddressOffASlot_HandsBackTheAddressMessageAndReadsNothing)
{
    bmtest::RecordingDialogs dlg;
    const CapLayout L = Layout(0);
    Memory m;
    // One register past a slot start: inside the log, but not where a big record can begin.
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base() + 1), 1});
    CapRecordWalk walk(L, 10);
    const Played p = start(walk, m);
    EXPECT_EQ(p.last.outcome, CapOutcome::BadAddress);
    EXPECT_EQ(p.requests.size(), 1u);
    const AddrRemarks said = walk.takeSaid();
    ASSERT_FALSE(said.empty());
    // A remark can be of more than one type; get_if gives null when the last one is not a Notice,
    // which the next assertion catches.
    const auto* n = std::get_if<Notice>(&said.back());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, "CurRecAddr=2DB2 not in reasonable range.");
    EXPECT_TRUE(dlg.shown.empty()) << "shown by whoever runs the walk";
}

// With a single slot, the step to the next record wraps back to the same address. The count of two
// still permits a second page, which is read again from the registers and must equal the first.
TEST(CapRecordWalk, RingOfOneSlotCountingTwo_TheSecondPageIsTheSameBigRecord)
{
    const CapLayout L = Layout(6);
    ASSERT_EQ(L.Capacity, 1);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 2});
    writeBig(m, L, L.base(), 0, 4, 20);
    CapRecordWalk walk(L, 20);
    ASSERT_EQ(start(walk, m).last.outcome, CapOutcome::PageReady);
    const Played second = play(walk, m, walk.readSecond());
    ASSERT_EQ(second.last.outcome, CapOutcome::PageReady);
    EXPECT_EQ(second.requests[0].addr, L.base());
    EXPECT_EQ(walk.record(1), walk.record(0));
}

TEST(CapRecordWalk, RepliesUnderAnotherTagOrWithTooFewWordsAreIgnored)
{
    const CapLayout L = Layout(1);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 1});
    writeBig(m, L, L.base(), 0, 2, 24);
    CapRecordWalk walk(L, 24);
    // The returned request is not needed here, but the call is: it makes the walk wait for
    // LogStartAddr.
    walk.headRequest();
    // Long enough for a record head, but not the tag being waited for.
    EXPECT_EQ(walk.onReply("GrandRecHead", std::vector<std::uint16_t>(13, 1)).outcome, CapOutcome::Ignored);
    EXPECT_EQ(walk.onReply("LogStartAddr", std::vector<std::uint16_t>{1}).outcome, CapOutcome::Ignored);
    CapStep s = walk.onReply("LogStartAddr", m.read({L.HeadAddr, 2, ""}));
    ASSERT_EQ(s.outcome, CapOutcome::Next);
    // One word short of the 13-word head. An ignored reply leaves the request open, so the full
    // reply below is still accepted.
    EXPECT_EQ(walk.onReply("GrandRecHead", m.read({L.base(), 12, ""})).outcome, CapOutcome::Ignored);
    s = walk.onReply("GrandRecHead", m.read(s.request));
    ASSERT_EQ(s.outcome, CapOutcome::Next);
    // A truncated sample: the words that came are kept, the rest reads 0.
    s = walk.onReply("CompleteRec", std::vector<std::uint16_t>{0x0904, 0x1108});
    ASSERT_EQ(s.outcome, CapOutcome::Next);
    // Longer than the 29 registers asked for; the surplus is dropped. This is the second of two
    // samples, so the page becomes ready.
    s = walk.onReply("CompleteRec", std::vector<std::uint16_t>(500, 0xFFFF));
    ASSERT_EQ(s.outcome, CapOutcome::PageReady);
    const CapRecord& r = *walk.record(0);
    // 0x0904 and 0x1108 give year 9, month 4, day 17, hour 8; the third stamp word never came, so
    // minute and second are 0.
    EXPECT_EQ(r.samples[0].time, (DeviceStamp{9, 4, 17, 8, 0, 0}));
    EXPECT_EQ(r.samples[0].cells, std::vector<std::uint16_t>(24, 0));
    EXPECT_EQ(r.samples[1].cells, std::vector<std::uint16_t>(24, 0xFFFF));
    EXPECT_EQ(walk.onReply("CompleteRec", std::vector<std::uint16_t>(29, 1)).outcome, CapOutcome::Ignored);
}

TEST(CapPages, OneBigRecordLeavesNextPageDisabled)
{
    CapPages pages;
    EXPECT_FALSE(pages.printEnabled());
    pages.firstShown(1);
    EXPECT_FALSE(pages.nextPageEnabled());
    EXPECT_TRUE(pages.printEnabled());
    EXPECT_EQ(pages.pressNextPage(), CapPages::Press::None);
    EXPECT_EQ(pages.shownPage(), 0);
    EXPECT_EQ(pages.nextPageCaption(), "下一页");
}

TEST(CapPages, SecondRecordIsReadOnce_PriorThenNextSendsNothing)
{
    const CapLayout L = Layout(0);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 2});
    writeBig(m, L, L.base(), 0, 3, 10);
    writeBig(m, L, L.base() + L.RecLen, 1, 2, 10, 300);
    CapRecordWalk walk(L, 10);
    CapPages pages;
    ASSERT_EQ(start(walk, m).last.outcome, CapOutcome::PageReady);
    pages.firstShown(walk.bigRecordCount());
    EXPECT_TRUE(pages.nextPageEnabled());
    // The selection is kept per page: 2 chosen here and 1 on the second page are both found again
    // at the end.
    pages.selectSample(2);

    // The press switches page and caption at once, before any data has arrived; ReadSecond tells
    // the caller to start the reading.
    ASSERT_EQ(pages.pressNextPage(), CapPages::Press::ReadSecond);
    EXPECT_EQ(pages.nextPageCaption(), "上一页");
    EXPECT_EQ(pages.shownPage(), 1);
    EXPECT_FALSE(pages.printEnabled()) << "nothing to print before the second record is in";
    ASSERT_EQ(play(walk, m, walk.readSecond()).last.outcome, CapOutcome::PageReady);
    pages.secondShown();
    EXPECT_TRUE(pages.printEnabled());
    pages.selectSample(1);
    // The capacity word is in tenths: 300 is shown as 30.0AH.
    EXPECT_EQ(capHeadLabelTexts(walk.record(pages.shownPage())->head, false)[2], "容量：30.0AH");

    EXPECT_EQ(pages.pressNextPage(), CapPages::Press::None);  // "上一页"
    // CapPages and the walk do not know each other, so going back has to be told to both.
    walk.backToFirst();
    EXPECT_EQ(walk.State.RecSel, "PriorBigRecord");
    EXPECT_EQ(walk.State.BigRecAddr, L.base());
    EXPECT_EQ(pages.shownPage(), 0);
    EXPECT_EQ(pages.nextPageCaption(), "下一页");
    EXPECT_TRUE(pages.printEnabled());
    EXPECT_EQ(pages.pressNextPage(), CapPages::Press::None);  // "下一页" again: no request
    // The second record is already held, so asking again starts no reading and leaves nothing
    // pending.
    EXPECT_EQ(walk.readSecond().outcome, CapOutcome::Ignored);
    EXPECT_FALSE(walk.pending());
    EXPECT_EQ(pages.selectedSample(0), 2);
    EXPECT_EQ(pages.selectedSample(1), 1);
}

TEST(CapPages, PriorPageWhileTheSecondIsStillReading_TheReadsGoOnIntoTheSecondPage)
{
    const CapLayout L = Layout(0);
    Memory m;
    m.put(L.HeadAddr, {static_cast<std::uint16_t>(L.base()), 2});
    writeBig(m, L, L.base(), 0, 3, 10);
    writeBig(m, L, L.base() + L.RecLen, 1, 2, 10, 300);
    CapRecordWalk walk(L, 10);
    ASSERT_EQ(start(walk, m).last.outcome, CapOutcome::PageReady);
    CapStep s = walk.readSecond();
    ASSERT_EQ(s.outcome, CapOutcome::Next);
    // Going back does not cancel the open request. Its reply is still accepted and belongs to page
    // 1, so the first record must stay untouched.
    walk.backToFirst();  // the user went back before the reply came
    const Played rest = play(walk, m, s);
    ASSERT_EQ(rest.last.outcome, CapOutcome::PageReady);
    EXPECT_EQ(rest.last.page, 1);
    EXPECT_EQ(walk.record(1)->head.capacity, 300);
    EXPECT_EQ(walk.record(0)->head.capacity, 485);
}

TEST(CapRecordWalk, GarbageRepliesOfAnyLengthNeverLeadOutsideTheLog)
{
    // A fixed pseudo-random sequence: replies of random words and lengths, in every layout.
    bmtest::RecordingDialogs dlg;  // bad addresses show their message
    std::uint32_t seed = 12345;
    int ready = 0;
    auto next = [&] {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
        // The high half is returned because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint16_t>(seed >> 16);
    };
    for (int type : {0, 1, 3, 5, 10}) {
        SCOPED_TRACE(type);
        const CapLayout L = Layout(type);
        for (int round = 0; round < 200; ++round) {
            // Group sizes run from 0 to 399, so both an empty group and one larger than the slot
            // occur.
            CapRecordWalk walk(L, next() % 400);
            LogRequest r = walk.headRequest();
            CapStep s{CapOutcome::Next, r, 0};
            int steps = 0;
            // Heads that name slot starts half of the time, so the body reads get garbage too.
            const bool onSlot = round % 2 == 0;
            // The step limit keeps the test finite, as ignored replies cause the same request to
            // be answered again.
            while (s.outcome == CapOutcome::Next && steps++ < 2000) {
                ASSERT_LE(s.request.count, 125);
                ASSERT_GE(s.request.count, 1);
                ASSERT_GE(s.request.addr, L.HeadAddr);
                // The bound is the end of the last slot in the ring, so no garbage head may send a
                // read past the log.
                ASSERT_LE(s.request.addr + s.request.count, L.base() + L.Capacity * L.RecLen);
                // Lengths of 0 to 259 words cover replies that are empty, too short, exact and too
                // long.
                std::vector<std::uint16_t> words(next() % 260);
                for (auto& w : words) w = next();
                if (s.request.tag == "LogStartAddr" && words.size() >= 2 && onSlot)
                    words[0] = static_cast<std::uint16_t>(L.base() + (next() % L.Capacity) * L.RecLen);
                // The count is drawn from 0 to SampleCapacity + 1, which includes both refused
                // ends, zero and one too many. Fully random words would rarely give a usable
                // count.
                if (s.request.tag == "GrandRecHead" && words.size() >= 12) words[11] = next() % (L.SampleCapacity + 2);
                const CapStep got = walk.onReply(s.request.tag, words);
                if (got.outcome != CapOutcome::Ignored) s = got;
            }
            if (s.outcome == CapOutcome::PageReady) {
                ++ready;
                const CapRecord& rec = *walk.record(0);
                EXPECT_EQ(rec.samples.size(), rec.head.sampleCount);
                // Holds even for truncated replies: a short answer must not leave a sample with
                // fewer cells.
                for (const CapSample& smp : rec.samples) EXPECT_EQ(smp.cells.size(), static_cast<std::size_t>(walk.cells()));
            }
        }
    }
    // Guards against an empty success: of the 1000 walks, more than 100 must reach a finished page
    // for the checks above to mean anything.
    EXPECT_GT(ready, 100);
}
