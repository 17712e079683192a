// The supervision loop over a fake link (and a fake desk feed), with short timers: the busy flag
// and the tail, requests while paused or busy, pauses as scopes, the refusals, counted runs and
// a desk's passes. What it tells is recorded as one line per signal.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>

#include "protocol/Frames.h"
#include "protocol/StationTalk.h"
#include "protocol/uConst.h"
#include "registry/RecordStore.h"
#include "supervision/DeskFeed.h"
#include "supervision/Supervisor.h"
#include "support/FakeDeviceLink.h"
#include "support/FakeStations.h"
#include "support/Named.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// A desk feed worked by hand. publish() and settle() are independent, so a test can let states
// arrive before the retained ones count as complete and check that no pass runs in between.
class FakeFeed final : public DeskFeed {
public:
    std::optional<PublishedState> stateOf(int tsId, int groupId) const override
    {
        auto it = states.find({tsId, groupId});
        // A group that was never published has no state at all, which is different from an alarm
        // word of 0: a desk pass counts such a group as unlinked.
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    bool settled() const override { return settled_; }

    void settle()
    {
        // Set before the signal, because the supervisor runs its first pass from inside the emit
        // and may ask settled() there.
        settled_ = true;
        emit settledNow();
    }
    void publish(int ts, int group, std::uint16_t word)
    {
        // Stored before the signal, so a slot that reads the feed during the emit finds the new
        // word.
        states[{ts, group}] = PublishedState{true, word, "24-12-15 10:45:07"};
        emit changed();
    }

    // Keyed by station id, then group id; publishing a pair again replaces its word.
    std::map<std::pair<int, int>, PublishedState> states;

private:
    bool settled_ = false;
};

// Holds one supervisor over a fake link and the record of its signals. The constructor builds it
// with default options, and a test that needs other timers calls Make() first, before it keeps any
// pointer or connection.
class SupervisorTest : public ::testing::Test {
protected:
    SupervisorTest() { Make({}); }

    // As the tests use them, the options are in order the refresh interval, the tail and the desk
    // pass delay in milliseconds, then the number of sweeps to run, with 0 for no end. {1, 0,
    // 1000, 2} thus means two sweeps, 1 ms apart, without a tail.
    void Make(Supervisor::Options options)
    {
        sup.reset();
        auto fake = std::make_unique<bmtest::FakeDeviceLink>();
        // Taken before the move: the runner, and through it the supervisor, owns the link from the
        // next statement on.
        link = fake.get();
        sup = std::make_unique<Supervisor>(std::make_unique<SweepRunner>(std::move(fake)), options);
        record();
    }

    // Connects the recorder to whatever supervisor is in sup. The connections end with that
    // supervisor, so a test that puts another one in sup has to call this again. The recorded
    // events are kept.
    void record()
    {
        auto* s = sup.get();
        auto add = [this](std::string line) { events.push_back(std::move(line)); };
        QObject::connect(s, &Supervisor::busyChanged, [add](bool on) { add(on ? "busy" : "idle"); });
        QObject::connect(s, &Supervisor::refreshOffered, [add](bool on) { add(on ? "offered" : "withdrawn"); });
        QObject::connect(s, &Supervisor::loadStarted, [add] { add("load"); });
        QObject::connect(s, &Supervisor::loaded, [add](bool ok) { add(ok ? "loaded" : "loaded, nothing to sweep"); });
        QObject::connect(s, &Supervisor::refused,
                         [add](Refusal, const QString& t) { add("refused " + t.toStdString()); });
        QObject::connect(s, &Supervisor::sweepStarted, [add] { add("started"); });
        // The suffix is read while the signal is being sent. "ended 0 busy" means a good sweep
        // with no unlinked group whose supervisor still counts as busy at that moment, and "failed
        // 3 busy" a failed one with three.
        QObject::connect(s, &Supervisor::sweepEnded, [add, s](bool ok, int unlinked) {
            add(std::string(ok ? "ended" : "failed") + " " + std::to_string(unlinked) + (s->busy() ? " busy" : ""));
        });
        QObject::connect(s, &Supervisor::sweepCut, [add](int unlinked) { add("cut " + std::to_string(unlinked)); });
        QObject::connect(s, &Supervisor::pausedFor, [add](const QString& why) { add("paused " + why.toStdString()); });
        QObject::connect(s, &Supervisor::resumed, [add] { add("resumed"); });
        QObject::connect(s, &Supervisor::finished, [add] { add("finished"); });
    }

    // Answers every read like a station (alarm word 0), on the event loop, unless its station is
    // in `silent`.
    void answer(std::set<std::string> silent = {}) { answerOn(*link, std::move(silent)); }
    // Static and given its link, so that the parallel tests can use it on every link their factory
    // makes.
    static void answerOn(bmtest::FakeDeviceLink& on, std::set<std::string> silent = {})
    {
        bmtest::answerAlarmReads(on, std::vector<std::string>(silent.begin(), silent.end()));
    }

    // Events since the mark; moves the mark.
    std::vector<std::string> since()
    {
        // Only the lines after the mark are copied and events itself stays whole, so a test can
        // check step by step with since() and still count over the entire run.
        std::vector<std::string> out(events.begin() + static_cast<std::ptrdiff_t>(mark_), events.end());
        mark_ = events.size();
        return out;
    }

    // Finds a timer of the supervisor by its object name, so tests can look at it, start it early
    // or stretch its interval. Renaming a timer breaks these lookups.
    QTimer* timer(const char* name) { return bmtest::named<QTimer>(*sup, name); }
    // Lets the event loop run for a little more than the given time instead of sleeping, so timers
    // do fire. Used to show that something does not happen, and so the result of the wait is
    // ignored.
    static void Pass(int ms)
    {
        QElapsedTimer t;
        t.start();
        bmtest::runUntil([&] { return t.elapsed() > ms; });
    }

    // Declared first, so it exists before the supervisor and is destroyed after it.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // Not owned. It points into the supervisor that Make() built and must not be used once sup is
    // reset or replaced, which is why the parallel test keeps its own list of links.
    bmtest::FakeDeviceLink* link = nullptr;
    std::unique_ptr<Supervisor> sup;
    std::vector<std::string> events;

private:
    std::size_t mark_ = 0;
};

using Lines = std::vector<std::string>;

}  // namespace

// After a good sweep the busy flag stays up until the tail ends; only then is the refresh offered
// and its timer started. One timer runs at a time, first tmrActiveRefresh and then tmrRefresh.
TEST_F(SupervisorTest, SweepThatSucceeds_StaysBusyThroughItsTail_ThenTheRefreshTimerRuns)
{
    Make({60000, 20, 1000, 0});
    bmtest::writeSite("4002", 10);
    answer();
    sup->start();
    EXPECT_TRUE(sup->busy());
    EXPECT_EQ(since(), (Lines{"busy", "load", "loaded", "started"}));
    ASSERT_TRUE(bmtest::runUntil([&] { return !events.empty() && events.back() == "ended 0 busy"; }));
    EXPECT_TRUE(timer("tmrActiveRefresh")->isActive());
    EXPECT_FALSE(timer("tmrRefresh")->isActive());
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    EXPECT_EQ(since(), (Lines{"ended 0 busy", "idle", "offered"}));
    EXPECT_TRUE(timer("tmrRefresh")->isActive());
    EXPECT_EQ(timer("tmrRefresh")->interval(), 60000);
    // The site has three groups, two at station 1 and one at station 2, and each group takes two
    // reads: 3 * 2 = 6 frames.
    EXPECT_EQ(link->written.size(), 6u);
    EXPECT_TRUE(dialogs.shown.empty());
}

// A failed sweep drops the busy flag at once, unlike a good one, but the offer and the refresh
// timer still wait for the tail.
TEST_F(SupervisorTest, SweepThatFails_IsIdleAtItsEnd_TheTailStillHoldsTheRefreshTimerBack)
{
    Make({60000, 20, 1000, 0});
    bmtest::writeSite("4002", 10);
    // No request frame can carry unit 16 (the 32-bit field at offset 64 of each 464-byte group
    // record): every group is given up at once.
    const auto file = root / "Data" / "BatteryGroupFileData.dat";
    std::string bytes = bmtest::readFileBytes(file);
    // Guards the fixed offsets below: with another record size or count the loop would overwrite
    // some other field.
    ASSERT_EQ(bytes.size(), 3u * 464);
    // Touches offsets 64, 528 and 992, the first byte of the field in each of the three records.
    for (std::size_t at = 0; at < bytes.size(); at += 464) bytes[at + 64] = 16;
    bmtest::writeFileBytes(file, bytes);
    sup->start();
    // Everything is already recorded when start() returns, since no group gets as far as waiting
    // for a reply. That is also why this test sets up no answers.
    EXPECT_EQ(since(), (Lines{"busy", "load", "loaded", "started", "failed 3 busy", "idle"}));
    EXPECT_TRUE(timer("tmrActiveRefresh")->isActive());
    EXPECT_FALSE(timer("tmrRefresh")->isActive());
    ASSERT_TRUE(bmtest::runUntil([&] { return timer("tmrRefresh")->isActive(); }));
    EXPECT_EQ(since(), (Lines{"offered"}));
}

TEST_F(SupervisorTest, RefreshTimer_StartsTheNextSweepWithAFreshLoad)
{
    Make({5, 1, 1000, 0});
    bmtest::writeSite("4002", 10);
    answer();
    sup->start();
    // Twelve frames are two full sweeps of six, so the second one was started by the timer and not
    // by start().
    ASSERT_TRUE(bmtest::runUntil([&] { return link->written.size() >= 12; }));
    // Without this the 5 ms timer would go on starting sweeps, and the quiet state awaited next
    // might be gone again at once.
    timer("tmrRefresh")->setInterval(60000);
    ASSERT_TRUE(bmtest::runUntil([&] { return timer("tmrRefresh")->isActive() && !sup->busy(); }));
    // The first start leaves the refresh offered as it was; a refresh withdraws it until its tail ends.
    const Lines first{"busy", "load", "loaded", "started", "ended 0 busy", "idle", "offered"};
    const Lines next{"offered", "busy", "withdrawn", "load", "loaded", "started", "ended 0 busy", "idle", "offered"};
    ASSERT_GE(events.size(), first.size());
    EXPECT_EQ(Lines(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(first.size())), first);
    // Searched for rather than compared at a fixed place, because further sweeps may have run. The
    // sequence opens with the "offered" that closed the sweep before it.
    EXPECT_NE(std::search(events.begin(), events.end(), next.begin(), next.end()), events.end());
}

// With a count of 2 the first sweep ends as usual with an offer, while the last one ends with
// "finished" in its place and leaves both timers stopped.
TEST_F(SupervisorTest, CountedRun_EndsAfterItsSweeps_WithNoTailAndNoRefreshTimer)
{
    Make({1, 0, 1000, 2});
    bmtest::writeSite("4002", 10);
    answer();
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !events.empty() && events.back() == "finished"; }));
    // Far longer than the 1 ms refresh interval, so a third sweep would show up in the events and
    // in the frame count.
    Pass(20);
    EXPECT_EQ(since(), (Lines{"busy", "load", "loaded", "started", "ended 0 busy", "idle", "offered",  //
                              "busy", "withdrawn", "load", "loaded", "started", "ended 0 busy", "idle", "finished"}));
    EXPECT_EQ(link->written.size(), 12u);
    EXPECT_FALSE(timer("tmrRefresh")->isActive());
    EXPECT_FALSE(timer("tmrActiveRefresh")->isActive());
}

// One way for a load to leave nothing to sweep. groups implies a group file, so groupFile matters
// only when groups is false; text is the exact wording expected.
struct RefusalCase {
    const char* name;
    bool groupFile;
    bool groups;
    const char* stations;  // null: every station
    const char* text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class SupervisorRefusal : public SupervisorTest, public ::testing::WithParamInterface<RefusalCase> {};

// Uses refresh() and not start(), so the offer is withdrawn first. A refusal leaves it withdrawn
// and the refresh timer stopped: nothing tries again until somebody asks.
TEST_P(SupervisorRefusal, SaysWhyAndStartsNoSweep_NeitherDoesTheRefreshTimer)
{
    const auto& c = GetParam();
    if (c.groups) {
        bmtest::writeSite("4002", 10);
    } else if (c.groupFile) {
        // Adding a station but no group gives the middle case: the group file is there and has
        // nothing in it to sweep.
        RecordStore store;
        store.openEditorFiles();
        ASSERT_EQ(store.AddStation({"1", "一号站", false, "", "9600", "127.0.0.2", "4002", "1", 0}), OpResult::Done);
    }
    std::optional<StationList> stations;
    if (c.stations) {
        std::string problem;
        stations = StationList::parse(c.stations, problem);
        sup->setStations(*stations);
    }
    // Kept from the signal so that refusalText() can be asked again for the same reason and
    // station list and must give the text that was sent.
    Refusal why{};
    QObject::connect(sup.get(), &Supervisor::refused, [&](Refusal r, const QString&) { why = r; });
    sup->refresh();
    // "idle" comes before the refusal, so whoever hears the refusal finds the supervisor no longer
    // busy.
    EXPECT_EQ(since(), (Lines{"busy", "withdrawn", "load", "loaded, nothing to sweep", "idle",
                              std::string("refused ") + c.text}));
    EXPECT_EQ(Supervisor::refusalText(why, stations).toStdString(), c.text);
    EXPECT_FALSE(sup->busy());
    EXPECT_FALSE(timer("tmrRefresh")->isActive());
    EXPECT_TRUE(link->written.empty());
    EXPECT_TRUE(dialogs.shown.empty()) << "the users say it, each in its way";
}
// The site has stations 1 and 2 only, so the list 3-9,77 matches no group, and its text is
// repeated in the message. When there are no groups at all, that reason wins over a station list.
// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Loads, SupervisorRefusal,
    ::testing::Values(RefusalCase{"NoGroupFile", false, false, nullptr, "蓄电池组文件不存在,请先设置参数!"},
                      RefusalCase{"NoGroups", true, false, nullptr, "请先设置参数!"},
                      RefusalCase{"NoGroupsAndAStationList", true, false, "1", "请先设置参数!"},
                      RefusalCase{"NoGroupOfTheStations", true, true, "3-9,77",
                                  "--stations 3-9,77: no group of these stations in the group file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The list narrows what is loaded, not just what is asked: the runner has a single entry, station
// 2's one group, and every frame goes to that station's address.
TEST_F(SupervisorTest, StationList_SweepsOnlyItsStations)
{
    bmtest::writeSite("4002", 10);
    answer();
    std::string problem;
    sup->setStations(*StationList::parse("2", problem));
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    ASSERT_EQ(sup->runner().entries().size(), 1u);
    EXPECT_EQ(sup->runner().entries()[0].Rec.TS_Name, "二号站");
    for (const auto& w : link->written) EXPECT_EQ(w.target.TS_Addr, "127.0.0.3");
}

// --- pauses ---------------------------------------------------------------------------------------

TEST_F(SupervisorTest, RefreshAskedForWhilePaused_WaitsForThePauseToEnd_ThenRunsAtOnce)
{
    bmtest::writeSite("4002", 10);
    answer();
    // Loads through the runner itself, which records no event and starts no sweep, so the pause is
    // the first thing the supervisor tells.
    sup->runner().load();
    {
        auto pause = sup->pause("容量测试");
        EXPECT_TRUE(sup->paused());
        EXPECT_EQ(link->closes, 1) << "the pausing window gets the endpoint to itself";
        sup->refresh();
        // Asked twice on purpose: requests made during a pause merge into one, as the single
        // "load" and the six frames show at the end.
        sup->refresh();
        EXPECT_FALSE(sup->busy());
        EXPECT_EQ(since(), (Lines{"paused 容量测试"}));
    }
    EXPECT_TRUE(sup->paused()) << "the end of a pause resumes from the event loop";
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->busy(); }));
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    EXPECT_EQ(link->written.size(), 6u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "load"), 1);
}

// Pauses nest. Ending the newest brings back the reason of the one below it, and only the end of
// the last one resumes, which happens later from the event loop and not inside release().
TEST_F(SupervisorTest, PauseScopes_TheNewestReasonIsTold_TheLastToEndResumes_AnEndFollowedAtOnceByTheNextResumesNothing)
{
    bmtest::writeSite("4002", 10);
    sup->runner().load();
    // Running before the pause so that the test can see it stopped by the pause and started again
    // by the resume.
    timer("tmrRefresh")->start();
    auto read = sup->pause("读取历史数据");
    {
        auto test = sup->pause("容量测试");
        EXPECT_EQ(since(), (Lines{"paused 读取历史数据", "paused 容量测试"}));
    }
    EXPECT_EQ(since(), (Lines{"paused 读取历史数据"}));
    read.setWhy("读取实时数据");
    EXPECT_EQ(since(), (Lines{"paused 读取实时数据"}));
    read.release();
    // Taken before the event loop runs again, so the resume that release() left pending finds a
    // new pause and does nothing. The link is not closed a second time.
    read = sup->pause("读取历史数据");
    Pass(20);
    EXPECT_TRUE(sup->paused());
    EXPECT_EQ(link->closes, 1);
    EXPECT_FALSE(timer("tmrRefresh")->isActive());
    Supervisor::Pause moved = std::move(read);
    EXPECT_FALSE(read.held());
    // Assigning an empty pause releases what the target holds. Here that is nothing, because the
    // hold went to moved; the same assignment to moved further down does end the pause.
    read = {};
    Pass(20);
    EXPECT_TRUE(sup->paused()) << "a moved pause still holds";
    moved = {};
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->paused(); }));
    EXPECT_EQ(since(), (Lines{"paused 读取历史数据", "resumed"}));
    EXPECT_TRUE(timer("tmrRefresh")->isActive());
    EXPECT_EQ(timer("tmrRefresh")->interval(), 30000);
    EXPECT_TRUE(link->written.empty());
}

// A pause object may live longer than its supervisor, as one held by a window can. Releasing it
// then must not reach for the destroyed supervisor, and it still counts as no longer held.
TEST_F(SupervisorTest, PauseOutlivingTheSupervisor_EndsQuietly)
{
    auto pause = sup->pause("读取历史数据");
    sup.reset();
    pause.release();
    EXPECT_FALSE(pause.held());
}

// The cut sweep is not continued where it stopped. The resume starts a new one over all groups,
// and the first status told afterwards is the one that stood when the pause began.
TEST_F(SupervisorTest, PauseMidSweep_CutsItShort_AWholeSweepFollowsAndTheLinkStatusReturns)
{
    bmtest::writeSite("4002", 10);
    answer();
    std::vector<QString> statuses;
    QObject::connect(sup.get(), &Supervisor::linkStatus, [&](const QString& t) { statuses.push_back(t); });
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    since();
    // Makes the refresh due on the next turn of the event loop. It also leaves the timer's
    // interval at 0, which has to be raised again later.
    timer("tmrRefresh")->start(0);
    // The first sweep sent six frames, so a seventh means that the second sweep is under way and
    // the pause will hit it in the middle.
    ASSERT_TRUE(bmtest::runUntil([&] { return link->written.size() > 6; }));
    const QString atPause = statuses.back();
    const auto told = statuses.size();
    {
        StationTalk talk;
        // From here on a hold on a StationTalk pauses this supervisor, with no Pause object in the
        // test.
        sup->followStationTalk();
        talk.hold("读取实时数据");
        EXPECT_FALSE(sup->busy());
        // The sweep goes idle and offers the refresh before it is reported as cut, and the pause
        // is told last. No "ended" or "failed" line appears for a cut sweep.
        EXPECT_EQ(since(), (Lines{"busy", "withdrawn", "load", "loaded", "started", "idle", "offered", "cut 0",
                                  "paused 读取实时数据"}));
        const auto sent = link->written.size();
        Pass(50);
        EXPECT_EQ(link->written.size(), sent);
        EXPECT_EQ(statuses.size(), told) << "held back while paused";
        // The interval is still 0 from the early start above; left so, sweeps would follow each
        // other without a gap and the exact frame count below could not hold.
        timer("tmrRefresh")->setInterval(60000);
        talk.release();
        ASSERT_TRUE(bmtest::runUntil([&] { return sup->busy(); }));
        ASSERT_GT(statuses.size(), told);
        EXPECT_EQ(statuses[told], atPause);
        ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
        // Six more frames than at the pause: a whole sweep, not the rest of the old one.
        EXPECT_EQ(link->written.size(), sent + 6);
    }
    EXPECT_EQ(since().front(), "resumed");
}

// Both rounds pause for 30 ms. A 60000 ms refresh is not yet due and its timer runs on after the
// resume; a 10 ms one fell due meanwhile, so its sweep starts with the resume.
TEST_F(SupervisorTest, RefreshTimerComingDueDuringAPause_SweepsAtTheResume_OtherwiseItRunsOn)
{
    bmtest::writeSite("4002", 10);
    answer();
    sup->runner().load();
    for (const int refreshMs : {60000, 10}) {
        SCOPED_TRACE(refreshMs);
        timer("tmrRefresh")->start(refreshMs);
        const auto sent = link->written.size();
        {
            auto pause = sup->pause("读取历史数据");
            Pass(30);
        }
        ASSERT_TRUE(bmtest::runUntil([&] { return !sup->paused(); }));
        if (refreshMs > 30) {
            EXPECT_FALSE(sup->busy());
            EXPECT_TRUE(timer("tmrRefresh")->isActive());
        } else {
            // Keeps the 10 ms interval from starting yet another sweep before the frames are
            // counted.
            timer("tmrRefresh")->setInterval(60000);
            EXPECT_TRUE(sup->busy()) << "due during the pause: the sweep runs at once";
            ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
            EXPECT_EQ(link->written.size(), sent + 6);
        }
    }
}

// --- desk -----------------------------------------------------------------------------------------

TEST_F(SupervisorTest, Desk_FirstPassWhenTheRetainedStatesAreIn_ThenOnePassShortlyAfterChanges)
{
    // The tail is made long, 500 ms, so that a desk that wrongly waited for one would fail the
    // check of the refresh timer right after its pass.
    Make({60000, 500, 10, 0});
    FakeFeed feed;
    sup->useDesk(&feed);
    bmtest::writeSite("4002", 10);
    sup->deskPass();  // nothing loaded yet
    sup->start();
    // The load happens but no sweep starts, because the feed has not settled. The earlier
    // deskPass() left no line at all.
    EXPECT_EQ(since(), (Lines{"busy", "load", "loaded", "idle", "offered"}));
    feed.publish(1, 1, 0x0001);
    ASSERT_TRUE(timer("tmrDeskPass")->isActive());
    // Three times the 10 ms delay, so the timer that publish() started has run out and its pass
    // was held back.
    Pass(30);
    EXPECT_TRUE(since().empty()) << "no pass before the retained states are in";

    feed.settle();
    // The pass runs inside settle() on the groups already loaded, hence no "load" line. One of
    // three groups has a published state, so two are unlinked and the sweep counts as failed.
    EXPECT_EQ(since(), (Lines{"busy", "withdrawn", "started", "failed 2 busy", "idle", "offered"}));
    EXPECT_TRUE(timer("tmrRefresh")->isActive()) << "a desk's sweep has no tail";
    EXPECT_EQ(sup->runner().entries()[0].AlarmWord, 0x0001);

    // Two changes within the delay are gathered into one pass: only one "started" follows, and
    // with all three groups published none is unlinked.
    feed.publish(1, 2, 0x0000);
    feed.publish(2, 1, 0x0080);
    // Entries follow station and then group: 1/1, 1/2, 2/1. Index 2 is therefore the first group
    // of station 2.
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->runner().entries()[2].AlarmWord == 0x0080; }));
    EXPECT_EQ(since(), (Lines{"busy", "withdrawn", "started", "ended 0 busy", "idle", "offered"}));
    EXPECT_EQ(sup->runner().entries()[2].AlarmWord, 0x0080);
    EXPECT_TRUE(link->written.empty()) << "a desk never asks a station";
}

TEST_F(SupervisorTest, Desk_APassAskedForWhileBusy_DoesNothing_APauseStopsNothing)
{
    FakeFeed feed;
    sup->useDesk(&feed);
    bmtest::writeSite("4002", 10);
    feed.settle();
    int nested = 0;
    QObject::connect(sup.get(), &Supervisor::sweepStarted, [&] {
        // Asks for a pass from inside the running one. The counter lets this happen once only, so
        // that a nested pass, should one start, shows as a second "started" and not as endless
        // recursion.
        if (nested++ == 0) sup->deskPass();
    });
    sup->start();
    EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 1);
    EXPECT_FALSE(sup->busy());

    auto pause = sup->pause("读取历史数据");
    // With a desk in use, a pause is accepted but has no effect: supervision is not paused and the
    // refresh timer keeps running.
    EXPECT_FALSE(sup->paused());
    EXPECT_TRUE(timer("tmrRefresh")->isActive());
    sup->releaseLink();
    EXPECT_TRUE(timer("tmrRefresh")->isActive()) << "a desk shares no link with the windows";
}

// A parallel sweep: a window that talks to 二号站 keeps the sweep off that station's link only.
// 一号站 goes on being asked, 二号站's group keeps what it showed, marked paused, and the status
// says part of supervision is paused; free again, the next sweep asks it.
TEST_F(SupervisorTest, ParallelSweep_AWindowsTalkPausesOnlyItsLink_TheOtherStationStaysSupervised)
{
    // Pointers to links that the runner owns; they are valid only while the supervisor in sup
    // lives.
    std::vector<bmtest::FakeDeviceLink*> links;
    auto runner = std::make_unique<SweepRunner>(SweepRunner::LinkFactory([&links] {
        auto l = std::make_unique<bmtest::FakeDeviceLink>();
        answerOn(*l);
        links.push_back(l.get());
        return std::unique_ptr<DeviceLink>(std::move(l));
    }));
    sup = std::make_unique<Supervisor>(std::move(runner), Supervisor::Options{60000, 0, 1000, 0});
    // The fixture recorded the supervisor that was just replaced, so the new one has to be
    // connected again.
    record();
    sup->followStationTalk();
    bmtest::writeSite("4002", 0);
    std::vector<QString> statuses;
    QObject::connect(sup.get(), &Supervisor::linkStatus, [&](const QString& t) { statuses.push_back(t); });
    // Sums over all links, so the count does not depend on which link the runner gave to which
    // station.
    auto sentTo = [&](const std::string& addr) {
        int n = 0;
        for (auto* l : links)
            for (const auto& w : l->written) n += w.target.TS_Addr == addr ? 1 : 0;
        return n;
    };

    StationTalk talk;
    // Held before the sweep starts and naming station 2's link by protocol, address and port, so
    // station 1 is not affected.
    talk.hold("读取实时数据", "udp:127.0.0.3:4002");
    sup->start();
    ASSERT_TRUE(sup->runner().parallel());
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    EXPECT_FALSE(sup->paused());
    // A group passed over because of a talk does not count as unlinked: the sweep ends well with 0
    // although that entry's Linked is false.
    EXPECT_EQ(events, (Lines{"busy", "load", "loaded", "started", "ended 0 busy", "idle", "offered"}));
    // Two groups at two reads each; station 2's one group adds 2 once its link is free.
    EXPECT_EQ(sentTo("127.0.0.2"), 4);
    EXPECT_EQ(sentTo("127.0.0.3"), 0);
    const auto& e = sup->runner().entries();
    EXPECT_TRUE(e[0].Linked && e[1].Linked);
    EXPECT_TRUE(e[2].Paused);
    EXPECT_FALSE(e[2].Linked);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), QStringLiteral("部分监控已暂停: 读取实时数据"));

    talk.release();
    // The partial pause disappears from the status as soon as the talk ends, before any new sweep.
    EXPECT_NE(statuses.back(), QStringLiteral("部分监控已暂停: 读取实时数据"));
    sup->refresh();
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    EXPECT_EQ(sentTo("127.0.0.3"), 2);
    EXPECT_TRUE(sup->runner().entries()[2].Linked);
    EXPECT_FALSE(sup->runner().entries()[2].Paused);
    EXPECT_TRUE(dialogs.shown.empty());
}

// A talk that names no link, or a sequential sweep, keeps supervision off every link, as before.
TEST_F(SupervisorTest, ParallelSweep_ATalkNamingNoLinkPausesEverything)
{
    auto runner = std::make_unique<SweepRunner>(SweepRunner::LinkFactory([] {
        auto l = std::make_unique<bmtest::FakeDeviceLink>();
        answerOn(*l);
        return std::unique_ptr<DeviceLink>(std::move(l));
    }));
    sup = std::make_unique<Supervisor>(std::move(runner), Supervisor::Options{60000, 0, 1000, 0});
    record();
    sup->followStationTalk();
    bmtest::writeSite("4002", 0);
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->busy(); }));
    ASSERT_TRUE(sup->runner().parallel());
    {
        StationTalk talk;
        // No link is named, so the pause covers all of supervision although the runner is
        // parallel. The end of the scope releases the talk.
        talk.hold("容量测试");
        EXPECT_TRUE(sup->paused());
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return !sup->paused(); }));
}

// The gate is handed a callback and the sweep goes on only when that is called. The test keeps the
// callback to choose the moment. While waiting the supervisor is busy, but nothing has been loaded
// yet.
TEST_F(SupervisorTest, SweepGate_ARefreshWaitsUntilTheGateSaysReady_BusyMeanwhile_NotBetweenSweeps)
{
    Make({60000, 1, 1000, 0});
    bmtest::writeSite("4002", 10);
    answer();
    std::function<void()> ready;
    int asked = 0;
    sup->setSweepGate([&](std::function<void()> r) {
        ++asked;
        ready = std::move(r);
    });
    sup->start();  // the first sweep has nobody to wait for
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->betweenSweeps(); }));
    since();

    sup->refresh();
    sup->refresh();  // asked again while waiting: still one wait
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sup->busy());
    EXPECT_FALSE(sup->betweenSweeps());
    EXPECT_EQ(since(), (Lines{"busy", "withdrawn"}));
    const auto written = link->written.size();
    // Calling it runs the load and starts the sweep before it returns.
    ready();
    EXPECT_EQ(since(), (Lines{"load", "loaded", "started"}));
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->betweenSweeps(); }));
    EXPECT_EQ(link->written.size(), written + 6);
    // The callback is spent after one use, so a gate that answers twice does not cause an extra
    // sweep.
    ready();  // a second call does nothing
    EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 2);
}

// A pause that arrives during the wait cancels it and remembers the sweep. The old callback is
// dead from then on, and after the pause the gate is asked afresh.
TEST_F(SupervisorTest, SweepGate_APauseWhileWaiting_TakesTheSweepOver_ItRunsWhenThePauseEnds)
{
    Make({60000, 1, 1000, 0});
    bmtest::writeSite("4002", 10);
    answer();
    std::function<void()> ready;
    sup->setSweepGate([&](std::function<void()> r) { ready = std::move(r); });
    sup->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->betweenSweeps(); }));
    sup->refresh();
    ASSERT_TRUE(ready);
    {
        auto pause = sup->pause("读取历史数据");
        EXPECT_FALSE(sup->busy());
        // Must be ignored: a sweep started here would talk to the station while the pausing window
        // has it.
        ready();  // the gate lets go late: the pause has the station now
        EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 1);
        since();
    }
    // The sweep that waited runs when the pause ends, through the gate again.
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->busy(); }));
    ASSERT_TRUE(ready);
    // By now the gate has been asked a second time and has replaced the callback, so this call
    // belongs to the new wait and lets the second sweep start.
    ready();
    ASSERT_TRUE(bmtest::runUntil([&] { return sup->betweenSweeps(); }));
    EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 2);
}
