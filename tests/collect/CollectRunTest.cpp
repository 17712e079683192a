// One collection on the fake link into a History.db of a temporary program root: the records it
// keeps, the status row and the global-log line of a ring that turned over.
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "collect/CollectRun.h"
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

QDateTime At(int minute) { return QDateTime(QDate(2024, 12, 15), QTime(10, 0)).addSecs(minute * 60); }

// A control unit behind the fake link with a group voltage/current ring of records at `minutes`.
struct Station : bmtest::LogStation {
    Station(FakeDeviceLink& l, const std::vector<int>& minutes) : LogStation(l, timesOf(minutes)) {}
    static std::vector<QDateTime> timesOf(const std::vector<int>& minutes)
    {
        std::vector<QDateTime> out;
        for (int m : minutes) out.push_back(At(m));
        return out;
    }
};

TBatGroupRecord Group() { return bmtest::unitGroup(); }

struct Fixture {
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    FakeDeviceLink link;
    store::HistoryStore store;
    store::CollectStatus status;
    Fixture()
    {
        EXPECT_TRUE(store.open());
        EXPECT_TRUE(status.open());
    }
    collect::CollectOutcome run()
    {
        const TBatGroupRecord g = Group();
        ExchangeDriver driver(collect::collectExchangeOptions(HistoryKind::GroupVi, 0), targetOf(g), link);
        collect::CollectRun run(driver, g, *profileOf(0), HistoryKind::GroupVi, store, status);
        run.now = [] { return At(600); };
        run.start();
        bmtest::runUntil([&] { return run.done(); });
        EXPECT_TRUE(run.done());
        return run.outcome();
    }
    std::string globalLog() const
    {
        std::string all;
        if (!std::filesystem::exists(root / "Log")) return all;
        for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
            if (f.path().filename().string().rfind("GlobalLog", 0) == 0) all += fromGbk(bmtest::readFileBytes(f.path()));
        return all;
    }
};

}  // namespace

TEST(CollectRun, ARingThatTurnedOverIsKeptWholeAndTheLossSaid)
{
    Fixture f;
    ASSERT_TRUE(f.store.put(HistoryKind::GroupVi, 3, 2, {{At(-30), QJsonObject{{"voltage", 50.0}}}}));
    Station station(f.link, {10, 20, 30});
    const auto o = f.run();
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.kept, 3);
    EXPECT_EQ(o.lost, 3);
    EXPECT_NE(f.globalLog().find("站3-组2 groupvi: 3 records lost before collection"), std::string::npos)
        << f.globalLog();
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
    EXPECT_EQ(f.status.row(3, 2, HistoryKind::GroupVi).value->keptTotal, 3);
}

TEST(CollectRun, BadRepliesAreAFailureRowWithTheCyclesText_NothingKept)
{
    Fixture f;
    Station station(f.link, {10, 20});
    station.corruptReplies = 100;
    const auto o = f.run();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "读取7次失败!");
    const auto row = f.status.row(3, 2, HistoryKind::GroupVi).value;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->failures, 1);
    EXPECT_EQ(row->lastError, "读取7次失败!");
    EXPECT_TRUE(f.store.range(HistoryKind::GroupVi, 3, 2).value.empty());
}
