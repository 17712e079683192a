// Collections between sweeps against fake stations: a sweep that comes due waits for the record
// under way and no longer, the collection goes on after it where it was, a window stops it at
// once, and every record ends up kept once.
#include <gtest/gtest.h>

#include <fstream>

#include "collect/Collector.h"
#include "journal/AlarmJournal.h"
#include "store/CollectStatus.h"
#include "protocol/StationTalk.h"
#include "supervision/Supervisor.h"
#include "support/FakeStations.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::FakeDeviceLink;
using store::HistoryKind;

namespace {

// Runs a real Supervisor and Collector over fake links and reads the order of events from one
// shared trace: "S" for a sweep's request, "C>" for a collection's request and "C<" for its reply.
// Collect.ini leaves only groupvi on, so each of the three groups has one ring of records to
// fetch. A test starts the collector, then the supervisor, breaks into the collection with a
// sweep, a window or another program, and checks the trace and what was stored.
constexpr int kRecords = 12;
constexpr int kWalk = 1 + kRecords;  // the head, then every record newest first

// Oldest first and ten minutes apart, from 00:00 to 01:50 (11 * 600 s). The times all differ, so
// each record can be told from the others.
std::vector<QDateTime> ringTimes()
{
    std::vector<QDateTime> out;
    for (int i = 0; i < kRecords; ++i) out.push_back(QDateTime(QDate(2026, 12, 1), QTime(0, 0)).addSecs(600 * i));
    return out;
}

// A fake link with a station behind it that writes what it hears into the shared trace.
struct StationLink final : FakeDeviceLink {
    bmtest::LogStation station{*this, ringTimes()};
    StationLink(std::vector<std::string>& trace, bool& silent)
    {
        // Replies come a little late, so that a request can be caught while it is still
        // unanswered.
        station.delayMs = 5;
        station.onReply = [&trace] { trace.push_back("C<"); };
        // Takes over the handler already set and calls it only after noting the request, so "C>"
        // stands in the trace before its "C<".
        auto answer = std::move(onWrite);
        onWrite = [&trace, &silent, answer, this](const Written& w) {
            trace.push_back("C>");
            // Copied at each write, so a test that changes the flag also reaches links that are
            // already open.
            station.silent = silent;
            answer(w);
        };
    }
};

// The store worker's answers come later: here only when the test lets them.
struct SlowStore final : collect::CollectStore {
    collect::CollectStore& inner;
    std::vector<std::function<void()>> pending;
    explicit SlowStore(collect::CollectStore& s) : inner(s) {}
    void newestTime(HistoryKind kind, int tsId, int groupId, QObject* context,
                    Done<store::StoreResult<QDateTime>> done) override
    {
        pending.push_back([=, this] { inner.newestTime(kind, tsId, groupId, context, done); });
    }
    // Passed straight on: only the question for the newest time, asked before the walk, is held
    // back.
    void settle(collect::CollectEnd end, QObject* context, Done<collect::CollectSettled> done) override
    {
        inner.settle(std::move(end), context, std::move(done));
    }
    void answer()
    {
        // The list is emptied before the calls run, because an answer can lead to a new question
        // that is appended to pending. Such a question waits for the next answer().
        for (auto& f : std::exchange(pending, {})) f();
    }
};

class CollectorTest : public ::testing::Test {
protected:
    CollectorTest()
    {
        bmtest::writeSite("4002");
        // Written before the collector is made, so that the settings are in place whenever it
        // reads them. With the other kinds off, every "C>" belongs to a groupvi walk.
        std::ofstream(root / "Collect.ini") << "[Collect]\nvol=off\nrst=off\ntmpr=off\ninter=off\ncap=off\nmonth=off\n"
                                               "event=off\nalarm=off\ngroupvi=6h\n";
        auto fake = std::make_unique<FakeDeviceLink>();
        // The link itself is moved into the sweep runner below; this pointer does not own it and
        // is valid only while the supervisor lives.
        sweepLink = fake.get();
        bmtest::answerAlarmReads(*sweepLink);
        auto answer = std::move(sweepLink->onWrite);
        sweepLink->onWrite = [this, answer](const FakeDeviceLink::Written& w) {
            trace.push_back("S");
            answer(w);
        };
        sup = std::make_unique<Supervisor>(std::make_unique<SweepRunner>(std::move(fake)),
                                           Supervisor::Options{600000, 1, 1000, 0});
        collect::Collector::Options o;
        // Short, so the test that waits for the grace to end is quick, yet well above the 5 ms a
        // reply takes.
        o.graceMs = 100;
        o.makeLink = [this] { return std::unique_ptr<DeviceLink>(std::make_unique<StationLink>(trace, silent)); };
        // Kept so that a test can build a second collector with the same options over another
        // store.
        options = o;
        EXPECT_TRUE(history.open());
        EXPECT_TRUE(status.open());
        EXPECT_TRUE(journal.open());
        collector = std::make_unique<collect::Collector>(*sup, direct, o);
        QObject::connect(collector.get(), &collect::Collector::collected,
                         [this](int, int, HistoryKind, bool ok, qint64 n) {
                             (ok ? good : bad) += 1;
                             kept.push_back(n);
                         });
    }
    ~CollectorTest() override
    {
        // The collector is built on *sup, so it has to go first.
        collector.reset();
        sup.reset();
    }

    // Counts from `from` up to but not including `to`. `to` is cut to the length of the trace;
    // `from` is not, so it must not lie past the end.
    int count(const std::string& what, std::size_t from = 0, std::size_t to = SIZE_MAX) const
    {
        to = std::min(to, trace.size());
        return static_cast<int>(std::count(trace.begin() + static_cast<std::ptrdiff_t>(from),
                                           trace.begin() + static_cast<std::ptrdiff_t>(to), what));
    }
    // SIZE_MAX means not found. It is greater than any index, so a missing event never passes as
    // an early one.
    std::size_t findFrom(std::size_t from, const std::string& what) const
    {
        for (std::size_t i = from; i < trace.size(); ++i)
            if (trace[i] == what) return i;
        return SIZE_MAX;
    }
    // Every group's ring is kept whole, each record once.
    void expectAllKept()
    {
        // Opens a connection of its own, so it counts what is in the database and not what the
        // collector believes it kept.
        store::HistoryStore store;
        ASSERT_TRUE(store.open());
        for (auto [ts, g] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}})
            EXPECT_EQ(store.range(HistoryKind::GroupVi, ts, g).value.size(), static_cast<std::size_t>(kRecords))
                << ts << "-" << g;
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    store::HistoryStore history;
    store::CollectStatus status;
    journal::AlarmJournal journal;
    // Built from the three members above and so declared after them.
    collect::DirectCollectStore direct{history, status, journal, 3};
    std::vector<std::string> trace;
    bool silent = false;
    FakeDeviceLink* sweepLink = nullptr;
    std::unique_ptr<Supervisor> sup;
    std::unique_ptr<collect::Collector> collector;
    collect::Collector::Options options;
    int good = 0;
    int bad = 0;
    std::vector<qint64> kept;  // by each collection, in the order they ended
};

}  // namespace

TEST_F(CollectorTest, BetweenSweeps_EveryGroupThatAnsweredIsCollected_OneAtATimeOnASequentialSweep)
{
    collector->start();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return good == 3; }, 30000));
    const std::size_t sweepEnd = 6;  // the first sweep: two reads of each of three groups
    EXPECT_EQ(count("S", 0, sweepEnd), 6);
    EXPECT_EQ(count("C>", 0, sweepEnd), 0) << "nothing is collected before the sweep has ended";
    // One request at a time: every request is answered before the next goes out.
    int out = 0;
    // `out` is the number of requests without a reply. It must be 0 whenever a new one goes out,
    // and the post-increment compares the value from before that request.
    for (const auto& t : trace) {
        if (t == "C>") {
            EXPECT_EQ(out++, 0);
        }
        if (t == "C<") --out;
    }
    expectAllKept();
    EXPECT_EQ(kept, std::vector<qint64>(3, kRecords)) << "each tells the records it kept";
    // Three groups at 13 requests each make 39; a repeated request would push the total higher.
    EXPECT_EQ(count("C>"), 3 * kWalk);
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(dialogs.shown.empty()) << "a collection nobody asked for shows no box";
    EXPECT_EQ(collector->running(), 0);
}

TEST_F(CollectorTest, ASweepComingDue_WaitsForTheRecordUnderWay_TheCollectionGoesOnAfterIt)
{
    collector->start();
    sup->start();
    // Five of the 13 requests of the first group: the walk is well begun and far from its end when
    // the sweep is asked for.
    ASSERT_TRUE(bmtest::runUntil([&] { return count("C>") >= 5; }, 30000));
    // Marks the place in the trace, so that the first sweep's requests are not mistaken for those
    // of the one asked for next.
    const std::size_t asked = trace.size();
    sup->refresh();
    ASSERT_TRUE(bmtest::runUntil([&] { return count("S", asked) == 6; }, 30000));
    const std::size_t first = findFrom(asked, "S");
    std::size_t last = first;
    for (std::size_t i = first; i < trace.size(); ++i)
        if (trace[i] == "S") last = i;
    EXPECT_EQ(count("C>", 0, first), count("C<", 0, first)) << "the record under way is answered first";
    EXPECT_EQ(count("C>", first, last), 0) << "nothing is collected while the sweep asks";
    ASSERT_TRUE(bmtest::runUntil([&] { return good == 3; }, 30000));
    expectAllKept();
    // It went on where it was: no record was asked twice.
    EXPECT_EQ(count("C>"), 3 * kWalk);
}

TEST_F(CollectorTest, ARequestStillUnansweredWhenTheGraceEnds_IsDroppedAndAskedAgainAfterTheSweep)
{
    collector->start();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return count("C>") >= 3; }, 30000));
    silent = true;
    const int before = count("C>");
    ASSERT_TRUE(bmtest::runUntil([&] { return count("C>") > before; }, 5000));  // one goes unanswered
    const std::size_t asked = trace.size();
    sup->refresh();
    ASSERT_TRUE(bmtest::runUntil([&] { return count("S", asked) >= 1; }, 5000)) << "the sweep waits no longer than the grace";
    silent = false;
    ASSERT_TRUE(bmtest::runUntil([&] { return good == 3; }, 30000));
    EXPECT_EQ(bad, 0);
    // The total of requests is not checked here, since the dropped one goes out again; what counts
    // is that the repeat leaves no second copy in the store.
    expectAllKept();
}

TEST_F(CollectorTest, AWindowTalkingToAStation_StopsItAtOnce_ItGoesOnWhenTheWindowIsDone)
{
    sup->followStationTalk();
    collector->start();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return count("C>") >= 5; }, 30000));
    {
        StationTalk talk;
        // The hold lasts as long as `talk`, so the end of this block is what lets the collection
        // go on.
        talk.hold("读取历史数据", "udp:127.0.0.2:4002");
        const int during = count("C>");
        // The condition is never true, so this only runs the event loop for 300 ms. A reply takes
        // 5 ms, so a collection still going would send many requests in that time.
        bmtest::runUntil([] { return false; }, 300);
        EXPECT_EQ(count("C>"), during) << "nothing goes out while the window talks";
        EXPECT_EQ(good, 0);
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return good == 3; }, 30000));
    EXPECT_EQ(bad, 0);
    expectAllKept();
}

TEST_F(CollectorTest, AnotherProgramTakingThePort_CollectionKeepsOffUntilTheNextSweepHasEnded)
{
    collector->start();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return count("C>") >= 5; }, 30000));
    sup->makeWayForAnotherProgram();  // unittool binds the stations' port now
    const int during = count("C>");
    bmtest::runUntil([] { return false; }, 300);
    EXPECT_EQ(count("C>"), during);
    const std::size_t asked = trace.size();
    sup->refresh();
    ASSERT_TRUE(bmtest::runUntil([&] { return good == 3; }, 30000));
    // A missing "S" would give SIZE_MAX and fail the comparison, so this also shows that the sweep
    // did ask.
    EXPECT_LT(findFrom(asked, "S"), findFrom(asked, "C>")) << "the sweep takes the port first";
    expectAllKept();
}

TEST_F(CollectorTest, ASweepDueWhileACollectionWaitsForTheStore_StartsAtOnce_TheCollectionAsksNothingDuringIt)
{
    SlowStore slow(direct);
    // Replaces the fixture's collector before either is started; its connections go with it, so
    // the counting handler has to be connected again.
    collector = std::make_unique<collect::Collector>(*sup, slow, options);
    // Takes the first four of the signal's arguments, which Qt allows, so `kept` stays empty in
    // this test.
    QObject::connect(collector.get(), &collect::Collector::collected,
                     [this](int, int, HistoryKind, bool ok) { (ok ? good : bad) += 1; });
    collector->start();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !slow.pending.empty(); }, 30000));
    const std::size_t asked = trace.size();
    sup->refresh();
    sup->refresh();
    EXPECT_TRUE(sup->runner().running()) << "nothing was under way: the sweep starts at once";
    slow.answer();  // the walk begins held: its first request waits for the sweep's end
    ASSERT_TRUE(bmtest::runUntil([&] { return count("S", asked) == 6; }, 30000));
    const std::size_t first = findFrom(asked, "S");
    std::size_t last = first;
    for (std::size_t i = first; i < trace.size(); ++i)
        if (trace[i] == "S") last = i;
    EXPECT_EQ(count("C>", first, last), 0);
    ASSERT_TRUE(bmtest::runUntil([&] {
        // Each group asks for its own newest time before its walk, so answers must be let through
        // again and again; one call before the wait would serve only the questions held by then.
        slow.answer();
        return good == 3;
    }, 30000)) << good << " " << bad;
    expectAllKept();
}
