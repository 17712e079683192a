// One collection on the fake link into a History.db of a temporary program root: the records it
// keeps, the status row, the global-log line of a ring that turned over and the collection alarm.
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "collect/CollectRun.h"
#include "collect/CollectStoreWriter.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalWriter.h"
#include "store/CollectStatus.h"
#include "support/UnitGroup.h"
#include "platform/Gbk.h"
#include "protocol/DeviceStamp.h"
#include "support/FakeDeviceLink.h"
#include "support/FakeStations.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::FakeDeviceLink;
using store::HistoryKind;

namespace {

// Runs whole collections of the voltage/current ring, from faked device replies to what ends up in
// the database and the log. Fixture::run sets an ExchangeDriver and a CollectRun on the fake link,
// waits until the run is done and returns its outcome; the tests then read back store, status,
// journal and global log. A Fixture keeps its state between runs, so a second run meets the
// records and the failure count that the first one left. Station supplies the ring and, through
// corruptReplies, spoils the replies.
QDateTime At(int minute) { return QDateTime(QDate(2024, 12, 15), QTime(10, 0)).addSecs(minute * 60); }

// A control unit behind the fake link with a group voltage/current ring of records at `minutes`.
struct Station : bmtest::LogStation {
    Station(FakeDeviceLink& l, const std::vector<int>& minutes) : LogStation(l, timesOf(minutes)) {}
    // Static because it is called for the base class's argument, before the Station itself has
    // been constructed.
    static std::vector<QDateTime> timesOf(const std::vector<int>& minutes)
    {
        std::vector<QDateTime> out;
        for (int m : minutes) out.push_back(At(m));
        return out;
    }
};

TBatGroupRecord Group()
{
    TBatGroupRecord g = bmtest::unitGroup();
    // The journal texts are built from these two names, so the strings expected below change with
    // them.
    g.TS_Name = "三号站";
    g.BatGroupName = "2#电池组";
    return g;
}

struct Fixture {
    // Members are built in this order and destroyed in reverse: the temporary root has to exist
    // before the databases open and outlast them, and direct comes after the three objects it is
    // given.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    FakeDeviceLink link;
    store::HistoryStore store;
    store::CollectStatus status;
    journal::AlarmJournal journal;
    collect::DirectCollectStore direct{store, status, journal, 2};
    Fixture()
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(store.open());
        EXPECT_TRUE(status.open());
        EXPECT_TRUE(journal.open());
    }
    // On the direct store, or on `via`, whose answers come later.
    collect::CollectOutcome run(collect::CollectStore* via = nullptr)
    {
        const TBatGroupRecord g = Group();
        ExchangeDriver driver(collect::collectExchangeOptions(HistoryKind::GroupVi, 0), targetOf(g), link);
        collect::CollectRun run(driver, g, *profileOf(0), HistoryKind::GroupVi, via ? *via : direct);
        // A fixed clock, 600 minutes after 10:00 and so 20:00, set before start() so that
        // lastSuccess can be compared exactly.
        run.now = [] { return At(600); };
        run.start();
        if (via) {
            // The answers of this store come later, so a run already done here would not have
            // waited for them.
            EXPECT_FALSE(run.done());
        }
        bmtest::runUntil([&] { return run.done(); });
        EXPECT_TRUE(run.done());
        return run.outcome();
    }
    std::string globalLog() const
    {
        std::string all;
        if (!std::filesystem::exists(root / "Log")) return all;
        // Reads each file whose name begins with GlobalLog and decodes it from GBK, so that the
        // Chinese texts can be compared with the literals here. Without a Log folder the result is
        // empty, which means nothing was said.
        for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
            if (f.path().filename().string().rfind("GlobalLog", 0) == 0) all += fromGbk(bmtest::readFileBytes(f.path()));
        return all;
    }
};

}  // namespace

TEST(CollectRun, ARingThatTurnedOverIsKeptWholeAndTheLossSaid)
{
    Fixture f;
    // The newest record in the store is where the walk should stop. From -30 to the ring's oldest
    // at 10 are 40 minutes; at a spacing of 10 that makes 40 / 10 - 1 = 3 lost.
    ASSERT_TRUE(f.store.put(HistoryKind::GroupVi, 3, 2, {{At(-30), QJsonObject{{"voltage", 50.0}}}}));
    Station station(f.link, {10, 20, 30});
    const auto o = f.run();
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.kept, 3);
    EXPECT_EQ(o.lost, 3);
    EXPECT_NE(f.globalLog().find("站3-组2 groupvi: 3 records lost before collection"), std::string::npos)
        << f.globalLog();
    // The record put in beforehand plus the three of the ring.
    EXPECT_EQ(f.store.range(HistoryKind::GroupVi, 3, 2).value.size(), 4u);
    const auto row = f.status.row(3, 2, HistoryKind::GroupVi).value;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->keptLast, 3);
    EXPECT_EQ(row->failures, 0);
    EXPECT_EQ(row->lastSuccess, At(600));

    // Right after: nothing new, nothing said.
    const auto again = f.run();
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.kept, 0);
    EXPECT_TRUE(again.lostText.empty());
    // The total stays at 3: the second run adds none, and the record at -30 went into the store
    // without a run.
    EXPECT_EQ(f.status.row(3, 2, HistoryKind::GroupVi).value->keptTotal, 3);
}

TEST(CollectRun, BadRepliesAreAFailureRowWithTheCyclesText_NothingKept)
{
    Fixture f;
    Station station(f.link, {10, 20});
    // Enough bad replies to outlast the repeated reads of one run, so no good one gets through.
    station.corruptReplies = 100;
    const auto o = f.run();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "读取7次失败!");
    const auto row = f.status.row(3, 2, HistoryKind::GroupVi).value;
    // A failed run writes its status row too, with the same text as the outcome.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->failures, 1);
    EXPECT_EQ(row->lastError, "读取7次失败!");
    EXPECT_TRUE(f.store.range(HistoryKind::GroupVi, 3, 2).value.empty());
}

TEST(CollectRun, FailingAsOftenAsSet_OneRaisedJournalRowAndOneLine_TheNextSuccessClearsIt)
{
    Fixture f;  // failures to say: 2
    Station station(f.link, {10, 20});
    station.corruptReplies = 1000;
    EXPECT_FALSE(f.run().ok);
    // The fixture's limit is 2, so the first failure stays out of the journal and the second one
    // raises the row.
    EXPECT_TRUE(f.journal.query({}).value.empty());
    const auto second = f.run();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.failures, 2);
    auto rows = f.journal.query({}).value;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "采集");
    EXPECT_EQ(rows[0].state, journal::JournalState::Raised);
    EXPECT_EQ(rows[0].text, "三号站-2#电池组 采集 组压电流历史记录 连续失败");
    EXPECT_TRUE(rows[0].needsAck());
    // The log line names station and group by number, the journal row by name.
    EXPECT_EQ(bmtest::occurrences(f.globalLog(), "站3-组2 groupvi: 采集连续失败 2 次: 读取7次失败!"), 1u)
        << f.globalLog();

    station.corruptReplies = 0;
    const auto ok = f.run();
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.kept, 2);
    rows = f.journal.query({}).value;
    // Recovery adds a row of its own after the raised one, which stays in the journal.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].state, journal::JournalState::Cleared);
    EXPECT_EQ(rows[1].text, "三号站-2#电池组 采集 组压电流历史记录 恢复");
    EXPECT_EQ(bmtest::occurrences(f.globalLog(), "站3-组2 groupvi: 采集恢复正常"), 1u);
}

TEST(CollectRun, OnTheStoreWorker_AnsweredLater_KeptAndSaidAsAtOnce)
{
    Fixture f;
    // Both writers work on the History.db that the fixture has open, so f.store and f.status below
    // read what the worker wrote. writer is given journal and so is declared after it.
    journal::JournalWriter journal(f.root / "History.db", {});
    collect::CollectStoreWriter writer(f.root / "History.db", journal);
    // With a limit of 1 a single failed run is enough to raise the row.
    writer.setFailuresToSay(1);
    std::vector<journal::JournalRow> journaled;
    QObject::connect(&journal, &journal::JournalWriter::journaled,
                     [&](const std::vector<journal::JournalRow>& rows) { journaled.insert(journaled.end(), rows.begin(), rows.end()); });
    Station station(f.link, {10, 20, 30});
    station.corruptReplies = 1000;
    const auto failed = f.run(&writer);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.failures, 1);
    // A finished run does not show that the journal signal has arrived, so the signal is waited
    // for before the rows are counted.
    bmtest::runUntil([&] { return !journaled.empty(); });
    ASSERT_EQ(journaled.size(), 1u);
    EXPECT_EQ(journaled[0].kind, "采集");

    station.corruptReplies = 0;
    const auto o = f.run(&writer);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.kept, 3);
    EXPECT_EQ(f.store.range(HistoryKind::GroupVi, 3, 2).value.size(), 3u);
    EXPECT_EQ(f.status.row(3, 2, HistoryKind::GroupVi).value->keptLast, 3);
    bmtest::runUntil([&] { return journaled.size() == 2; });
    ASSERT_EQ(journaled.size(), 2u);
    EXPECT_EQ(journaled[1].state, journal::JournalState::Cleared);
    // With both runs answered and both rows announced, nothing may be left waiting in the writer.
    EXPECT_EQ(writer.pending(), 0);
}
