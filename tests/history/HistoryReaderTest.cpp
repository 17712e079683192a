// The history reading: what a walk costs (sans-IO, on the walk itself) and a short reading over
// the fake link with its records, progress, empty-log message and hand-over to the store.
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "history/HistoryReader.h"
#include "support/UnitGroup.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"

using namespace bm;
using bmtest::FakeDeviceLink;

namespace {

// Thin wrapper that gives the point counts defaults, so a test names just the type and the counts
// its log depends on. Tests that need another link change the returned copy, as the empty-log test
// does.
TBatGroupRecord Group(int type, int cells, int temps = 0, int tiebars = 0)
{
    return bmtest::unitGroup(type, cells, temps, tiebars);
}

// Registers read per record, request by request, of a walk over `count` records from slot 1.
std::vector<int> walkCounts(LogKind kind, const TBatGroupRecord& g, int count)
{
    const TLogArea area = logAreaOf(*profileOf(g.EquiType), kind);  // a copy: the profile is a temporary
    LogWalk walk(area, historyPointsRead(kind, g));
    std::vector<int> counts{walk.headRequest().count};
    const std::vector<std::uint16_t> head{static_cast<std::uint16_t>(area.base()), static_cast<std::uint16_t>(count)};
    WalkStep s = walk.onReply(kTagLogStartAddr, head);
    while (s.outcome == WalkOutcome::Next) {
        counts.push_back(s.request.count);
        // The reply carries the tag of the request it answers. Its words may be zeros because the
        // test looks at request lengths and not at decoded records.
        s = walk.onReply(s.request.tag, std::vector<std::uint16_t>(static_cast<std::size_t>(s.request.count), 0));
    }
    EXPECT_EQ(s.outcome, WalkOutcome::Complete);
    return counts;
}

// A control unit behind the fake link answering reads from a register table.
struct Station {
    FakeDeviceLink& link;
    std::map<int, std::uint16_t> regs;
    int corruptReplies = 0;  // the next ones get a broken CRC
    explicit Station(FakeDeviceLink& l) : link(l)
    {
        link.onWrite = [this](const FakeDeviceLink::Written& w) {
            const auto& b = w.bytes;
            // Address and count are big-endian pairs in bytes 2-3 and 4-5 of the request: 0x01
            // 0x2C gives 1 * 256 + 44 = 300.
            const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
            std::vector<std::uint16_t> words;
            // A register never put reads as 0. Asking regs.count first keeps operator[] from
            // adding an entry for it.
            for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
            if (isSerialLink(w.target)) {
                const Bytes reply = bmtest::plainReadReply(b[0], words);
                // Queued instead of fed at once, so the reply comes from the event loop after the
                // write has returned, as on a real link. The bytes are captured by value because
                // the local is gone by then.
                QTimer::singleShot(0, [this, reply] { link.feedSerial(reply); });
                return;
            }
            Bytes reply = bmtest::extendedReadReply(b[0], addr, words);
            // Counts down on datagram replies alone, since the serial branch has returned already.
            // The damage hits the earliest replies, so the head request meets it first.
            if (corruptReplies > 0) {
                --corruptReplies;
                reply = bmtest::corrupted(reply);
            }
            QTimer::singleShot(0, [this, reply] { link.feedDatagram(reply, "127.0.0.2", 4002); });
        };
    }
    // Stores the words in consecutive registers from addr and overwrites what was there; other
    // registers keep their values.
    void put(int addr, const std::vector<std::uint16_t>& words)
    {
        for (std::size_t i = 0; i < words.size(); ++i) regs[addr + static_cast<int>(i)] = words[i];
    }
};

}  // namespace

TEST(HistoryWalk, GroupVoltageCurrentLogOf720Records_Costs721Requests)
{
    // A group voltage and current record is three stamp words plus two values, five registers, and
    // fits one request. One head request and 720 records make 721, and index 720 is the last
    // record.
    const auto counts = walkCounts(LogKind::GroupVI, Group(0, 24), 720);
    ASSERT_EQ(counts.size(), 721u);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[720], 5);
}

TEST(HistoryWalk, RecordLengthsByCellsAndPoints)
{
    // A cell record is 3 stamp words, 4 group values and one word a cell: 3 + 4 + 24 = 31. With
    // 200 cells it needs 207 registers, more than the 125 a Modbus read may ask for, so it splits
    // into 125 + 82.
    EXPECT_EQ(walkCounts(LogKind::Vol, Group(0, 24), 1), (std::vector<int>{2, 31}));
    EXPECT_EQ(walkCounts(LogKind::Vol, Group(0, 200), 1), (std::vector<int>{2, 125, 82}));
    EXPECT_EQ(walkCounts(LogKind::Rst, Group(0, 24), 2), (std::vector<int>{2, 31, 31}));
    // Point records have no group values, just the stamp and the points. Type 0 reads 110 of the
    // 120 points, 3 + 110 = 113, while type 6 reads them all, 3 + 120 = 123. The tie bars of type
    // 0 stop at 110 as well.
    EXPECT_EQ(walkCounts(LogKind::Tmpr, Group(0, 24, 120), 1), (std::vector<int>{2, 113}));
    EXPECT_EQ(walkCounts(LogKind::Tmpr, Group(6, 24, 120), 1), (std::vector<int>{2, 123}));
    EXPECT_EQ(walkCounts(LogKind::Inter, Group(0, 24, 0, 120), 1), (std::vector<int>{2, 113}));
}

TEST(HistoryOptions, WindowsDifferOnlyInTheirRecord)
{
    EXPECT_EQ(historyOptionsFor(LogKind::Vol).caption, "单体电压历史记录");
    // The flag decides whether an empty log also ends the communication; the cell voltage window
    // leaves it running, the temperature and tie-bar windows do not.
    EXPECT_FALSE(historyOptionsFor(LogKind::Vol).stopCommWhenEmpty);
    EXPECT_TRUE(historyOptionsFor(LogKind::Tmpr).stopCommWhenEmpty);
    EXPECT_TRUE(historyOptionsFor(LogKind::Inter).stopCommWhenEmpty);
    EXPECT_EQ(historyOptionsFor(LogKind::Tmpr).exchange().timeout->text, "连接超时,请检查连接");
    EXPECT_EQ(historyOptionsFor(LogKind::GroupVI).exchange().timeout->text, "连接超时,请检查连接并关闭窗口重新查看");
    EXPECT_EQ(historyOptionsFor(LogKind::Rst).exchange().linkCheckIntervalMs, 1000);
}

TEST(HistoryReader, ReadsDecodesAndHandsTheRecordsOn)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    // Kept as a named local because area below refers into it and must not outlive it.
    const TRegProfile prof = *profileOf(0);
    const TLogArea& area = prof.VolLog;
    // The log is a ring of Capacity slots of RecLen registers. Starting in the last slot with two
    // records forces the step back to base().
    const int last = area.base() + (area.Capacity - 1) * area.RecLen;  // the walk wraps to slot 1
    station.put(area.HeadAddr, {static_cast<std::uint16_t>(last), 2});
    // Two cells make nine words. 0x1804 is year 24, month 4; 0x1108 is day 17, hour 8; 0x1E05 is
    // 30 minutes 5 seconds. Four group values follow, then the two cell voltages.
    station.put(last, {0x1804, 0x1108, 0x1E05, 535, 0x8005, 0x0064, 0x00FB, 2235, 2236});
    station.put(area.base(), {0x1804, 0x1109, 0x1E05, 536, 0, 0, 0, 2100, 2101});

    const TBatGroupRecord g = Group(0, 2);
    const HistoryOptions opts = historyOptionsFor(LogKind::Vol);
    ExchangeDriver driver(opts.exchange(), targetOf(g), link);
    HistoryReader reader(driver, g, opts, prof);
    std::vector<HistoryProgress> progress;
    // Connected before start() so that the very first progress report, checked below, is caught.
    QObject::connect(&reader, &HistoryReader::progressed, [&](const HistoryProgress& p) { progress.push_back(p); });
    std::optional<HistoryReader::Result> result;
    QObject::connect(&reader, &HistoryReader::finished, [&](HistoryReader::Result r) { result = r; });
    int sunk = 0;
    // A failed ASSERT in here leaves just the lambda, not the test. It still keeps recs[1] from
    // being read when fewer than two records came.
    reader.sink = [&](LogKind kind, int ts, int group, const std::vector<TimedHistoryRecord>& recs) {
        ++sunk;
        EXPECT_EQ(kind, LogKind::Vol);
        EXPECT_EQ(ts, 3);
        EXPECT_EQ(group, 2);
        ASSERT_EQ(recs.size(), 2u);
        // The record from slot 1 comes second, which shows that the walk's order is kept through
        // the wrap.
        EXPECT_EQ(recs[1].time, QDateTime(QDate(2024, 4, 17), QTime(9, 30, 5)));
        // In 0x8005 the top bit is the sign and the rest counts tenths: 5 tenths, negative, gives
        // -0.5.
        EXPECT_EQ(recs[0].record["float_current"].toDouble(), -0.5);
    };
    reader.start();
    // The replies are queued timers, so the event loop has to run for the reading to move at all.
    ASSERT_TRUE(bmtest::runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, HistoryReader::Result::Complete);
    ASSERT_EQ(reader.records().size(), 2u);
    EXPECT_EQ(reader.records()[0].values, (std::vector<std::uint16_t>{2235, 2236}));
    EXPECT_EQ(sunk, 1);
    ASSERT_FALSE(progress.empty());
    // The maximum is the capacity of the log, not the two records found in it.
    EXPECT_EQ(progress.front().total, area.Capacity);
    EXPECT_FALSE(progress.front().visible);
    EXPECT_EQ(progress[progress.size() - 2].done, 3);  // the head and two records
    EXPECT_FALSE(progress.back().visible);
    EXPECT_TRUE(dlg.shown.empty());
}

TEST(HistoryReader, EmptyLog_ShowsTheInformationBoxAndHandsNothingOn)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    const TRegProfile prof = *profileOf(0);
    // The count of 0 makes the log empty; the start address beside it is a proper slot, so it
    // cannot be the reason for the end.
    station.put(prof.TmprLog.HeadAddr, {static_cast<std::uint16_t>(prof.TmprLog.base()), 0});
    TBatGroupRecord g = Group(0, 24, 4);
    g.TS_Addr = "COM3";  // the serial port closes a second after the end
    g.BPS = 9600;
    const HistoryOptions opts = historyOptionsFor(LogKind::Tmpr);
    ExchangeDriver driver(opts.exchange(), targetOf(g), link);
    HistoryReader reader(driver, g, opts, prof);
    std::optional<HistoryReader::Result> result;
    QObject::connect(&reader, &HistoryReader::finished, [&](HistoryReader::Result r) { result = r; });
    bool sunk = false;
    // Takes whatever arguments the reader passes, since the test asks just whether the sink was
    // called.
    reader.sink = [&](auto...) { sunk = true; };
    reader.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, HistoryReader::Result::Empty);
    ASSERT_EQ(dlg.shown.size(), 1u);
    EXPECT_EQ(dlg.shown[0].caption, "提示");
    EXPECT_EQ(dlg.shown[0].text, "无可显示的记录");
    EXPECT_EQ(dlg.shown[0].icon, DlgIcon::Information);
    EXPECT_FALSE(sunk);
    // The temperature window closes the serial port a second later even so.
    EXPECT_TRUE(driver.engine().deadline(Deadline::StopComm).has_value());
}

namespace {

// What is left of a run once its link, dialogs and driver are gone. result stays empty if the
// reader never finished, so callers check it before reading it.
struct BadRepliesRun {
    std::optional<HistoryReader::Result> result;
    std::vector<HistoryProgress> progress;
    std::vector<std::string> texts;
};

// Runs a reading of a one-record log whose first `bad` replies have a broken CRC. All of them fall
// on the head request, because the walk cannot go on to the record before its head is read.
BadRepliesRun runWithBadReplies(int bad)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    station.corruptReplies = bad;
    const TRegProfile prof = *profileOf(0);
    station.put(prof.GroupVILog.HeadAddr, {static_cast<std::uint16_t>(prof.GroupVILog.base()), 1});
    station.put(prof.GroupVILog.base(), {0x1804, 0x1108, 0x1E05, 535, 1});
    const TBatGroupRecord g = Group(0, 24);
    const HistoryOptions opts = historyOptionsFor(LogKind::GroupVI);
    ExchangeDriver driver(opts.exchange(), targetOf(g), link);
    HistoryReader reader(driver, g, opts, prof);
    BadRepliesRun run;
    QObject::connect(&reader, &HistoryReader::progressed, [&](const HistoryProgress& p) { run.progress.push_back(p); });
    QObject::connect(&reader, &HistoryReader::finished, [&](HistoryReader::Result r) { run.result = r; });
    reader.start();
    // The return value is not needed here: a run that timed out shows as an empty result.
    bmtest::runUntil([&] { return run.result.has_value(); });
    // Copied out before the dialogs object goes out of scope.
    run.texts = dlg.texts();
    return run;
}

}  // namespace

TEST(HistoryReader, SixBadRepliesThenAGoodOne_GoOnWithTheProgressMaximumRaisedBySix)
{
    const auto run = runWithBadReplies(6);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, HistoryReader::Result::Complete);
    // Takes the largest total of the run, whichever report carried it. Each bad reply adds one to
    // the maximum, so 720 grows to 726.
    int maximum = 0;
    for (const auto& p : run.progress) maximum = std::max(maximum, p.total);
    EXPECT_EQ(maximum, 720 + 6);
    EXPECT_TRUE(run.texts.empty());
}

TEST(HistoryReader, SevenBadReplies_EndTheWalkWithTheFailureBox)
{
    // One more bad reply than the case above is the limit: the seventh ends the reading with a
    // single box and no further try.
    const auto run = runWithBadReplies(7);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(*run.result, HistoryReader::Result::Failed);
    EXPECT_EQ(run.texts, std::vector<std::string>{"读取7次失败!"});
    EXPECT_FALSE(run.progress.back().visible);
}

// The conversation alone, without a link: what ends a read, in the order the window sees it.
TEST(HistoryConversation, EndsOfARead_BoxesProgressAndTheEndInOrder)
{
    const TRegProfile prof = *profileOf(0);
    const TLogArea& area = prof.EventLog;
    // start and count are the two words of the head reply; steps are the described steps the
    // conversation must return for it, in exact order.
    struct Case {
        const char* name;
        std::uint16_t start, count;
        std::vector<std::string> steps;
    };
    // An empty log ends the exchange and hides the progress before its box, a bad address shows
    // the box first. The number after Finished tells the two ends apart. base() + 1 lies inside
    // the first slot, so no record can start there.
    const std::vector<Case> cases = {
        {"empty log", static_cast<std::uint16_t>(area.base()), 0,
         {"End keep serial", "Progress", "Notify 提示|无可显示的记录", "Finished 1"}},
        // The bad-address box hides the progress window before the end.
        {"start off a slot", static_cast<std::uint16_t>(area.base() + 1), 1,
         {"Notify |" + badRecAddrNotice(area.base() + 1).text, "Progress", "End keep serial", "Progress",
          "Finished 2"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TBatGroupRecord g = Group(0, 24);
        const LinkTarget target = targetOf(g);
        HistoryConversation c(target, g, historyOptionsFor(LogKind::Event), prof);
        c.start();
        // The arrival of a reply alone makes the progress visible, before its content is known.
        // That gives the check after the good reply something to see hidden.
        c.onAction(act::ReplyArrived{});
        EXPECT_TRUE(c.progress().visible);
        const Steps steps =
            c.onAction(act::GoodReply{kTagLogStartAddr, bmtest::extendedReadReply(1, area.HeadAddr, {k.start, k.count})});
        std::vector<std::string> described;
        for (const Step& s : steps) described.push_back(describe(s));
        EXPECT_EQ(described, k.steps);
        EXPECT_FALSE(c.progress().visible);
        EXPECT_FALSE(c.running());
    }
}
