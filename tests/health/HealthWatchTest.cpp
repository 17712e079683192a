// The health watch over a History.db: its first run journals what is not 正常; it runs again
// after a collection that kept new readings and not after one that kept none; a cell at 告警 is
// a text through the journal writer's queue (after its row), unless Health.ini says notify = off;
// each change is told with its reasons.
#include <gtest/gtest.h>

#include <mutex>

#include "health/HealthWatch.h"
#include "history/HistoryRecord.h"
#include "journal/JournalWriter.h"
#include "protocol/DeviceStamp.h"
#include "store/HistoryStore.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::health;
using bm::store::HistoryKind;

namespace {

// Each reading is taken at 02:00, one per day.
QDateTime at(int day) { return QDateTime(QDate(2026, 1, 1).addDays(day), QTime(2, 0)); }

// A resistance record of 4 cells, µΩ.
bm::store::StoredRecord rst(int day, std::uint16_t cell4)
{
    bm::HistoryRecord r;
    r.kind = bm::LogKind::Rst;
    r.stamp = *bm::stampOfDateTime(at(day));
    r.group = {535, 5, 8, 250};
    r.values = {1000, 1010, 990, cell4};
    return {at(day), bm::historyRecordJson(r)};
}

class HealthWatchTest : public ::testing::Test {
protected:
    HealthWatchTest()
    {
        // A fatal assertion returns from its function and so cannot be used in a constructor;
        // put() can use one because it returns nothing.
        EXPECT_TRUE(history.open());
        // Five readings are what the default baseline needs. A reading of day 5 or later is then
        // compared with 1000.
        for (int d = 0; d < 5; ++d) put(d, 1000);  // the baseline: 1000 µΩ
    }
    void put(int day, std::uint16_t cell4) { ASSERT_TRUE(history.put(HistoryKind::Rst, 1, 1, {rst(day, cell4)})); }

    std::unique_ptr<HealthWatch> makeWatch()
    {
        HealthWatch::Options o;
        // The counts of temperatures and the rated capacity are 0, so resistance is the one thing
        // these tests judge.
        o.groups = [] { return std::vector<HealthGroupInfo>{{1, 1, "一号变电站", "1#电池组", 4, 0, 0}}; };
        auto w = std::make_unique<HealthWatch>(writer, o);
        // Both time sources are fixed before start(), so the results do not depend on when the
        // test runs.
        w->clock = [] { return std::chrono::milliseconds(0); };
        w->now = [] { return QDateTime(QDate(2026, 2, 1), QTime(8, 0)); };
        QObject::connect(w.get(), &HealthWatch::changed, [this](const HealthChange& c) { changes.push_back(c); });
        return w;
    }
    // The texts arrive on the writer's worker thread, so they are copied under the lock that the
    // callback takes as well.
    std::vector<std::string> queued()
    {
        std::lock_guard<std::mutex> lock(m);
        return texts;
    }
    // Opens the file a second time and reads what was really stored. The tests compare whole
    // lists, which relies on the rows coming oldest first.
    std::vector<std::string> journal()
    {
        bm::journal::AlarmJournal j;
        EXPECT_TRUE(j.open(root / "History.db"));
        std::vector<std::string> out;
        for (const auto& r : j.query({}).value) out.push_back(r.text);
        return out;
    }

    bmtest::TempRoot root;
    bm::store::HistoryStore history;
    std::mutex m;
    std::vector<std::string> texts;  // as queued, on the store worker
    // The mutex and the list are declared before the writer. Members are destroyed in reverse
    // order, so the writer goes first and its callback does not touch a list or lock that is
    // already gone.
    bm::journal::JournalWriter writer{root / "History.db", [this](const std::string& t) {
                                          std::lock_guard<std::mutex> lock(m);
                                          texts.push_back(t);
                                      }};
    std::vector<HealthChange> changes;
};

TEST_F(HealthWatchTest, RunsAgainAfterACollectionWithNewReadings_NotAfterOneWithNone)
{
    // Stored before the first start, so the first run already finds something to journal.
    put(5, 1250);  // +25 %: 关注
    auto watch = makeWatch();
    watch->start();
    EXPECT_TRUE(watch->running());
    ASSERT_TRUE(bmtest::runUntil([&] { return watch->runs() == 1; }));
    EXPECT_FALSE(watch->running());
    EXPECT_EQ(journal(), std::vector<std::string>{"一号变电站-1#电池组 健康 第4节 关注: 内阻超基准 +25.0%"});
    EXPECT_TRUE(queued().empty()) << "no text for 关注";
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].cell, 4);
    EXPECT_EQ(changes[0].state, HealthState::Watch);
    EXPECT_EQ(changes[0].reasons, std::vector<std::string>{"内阻超基准 +25.0%"});

    // The second argument is the number of records kept; a count of 0 starts no run.
    watch->collected(HistoryKind::Rst, 0);
    EXPECT_FALSE(watch->running()) << "nothing new kept";
    // Twelve new records, but of a kind the analysis does not use, so the kind is checked as well
    // as the count.
    watch->collected(HistoryKind::GroupVi, 12);
    EXPECT_FALSE(watch->running()) << "nothing the analysis reads";

    put(6, 1600);  // +60 %: 告警
    watch->collected(HistoryKind::Rst, 1);
    EXPECT_TRUE(watch->running());
    ASSERT_TRUE(bmtest::runUntil([&] { return watch->runs() == 2; }));
    // The earlier row stays; the step from watch to alarm adds a row instead of changing it.
    EXPECT_EQ(journal(), (std::vector<std::string>{"一号变电站-1#电池组 健康 第4节 关注: 内阻超基准 +25.0%",
                                                   "一号变电站-1#电池组 健康 第4节 告警: 内阻超基准 +60.0%"}));
    // The text puts the state before the cell, the row after it, so the two are worded separately.
    EXPECT_EQ(queued(), std::vector<std::string>{"一号变电站-1#电池组 健康 告警 第4节: 内阻超基准 +60.0%"});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].state, HealthState::Alarm);

    // A watch started again (the program restarted) finds the journal as it left it.
    watch.reset();
    watch = makeWatch();
    watch->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return watch->runs() == 1; }));
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(HealthWatchTest, NotifyOffInHealthIni_TheRowButNoText)
{
    // Written before the watch is made, so its first run already finds the switch.
    bmtest::writeFileBytes(root / "Health.ini", "[Health]\nnotify = off\n");
    put(5, 1600);
    auto watch = makeWatch();
    watch->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return watch->runs() == 1; }));
    EXPECT_EQ(journal(), std::vector<std::string>{"一号变电站-1#电池组 健康 第4节 告警: 内阻超基准 +60.0%"});
    EXPECT_TRUE(queued().empty());
}

TEST_F(HealthWatchTest, AGroupFileThatCannotBeReadLeavesTheAlarmsAsTheyAre)
{
    put(5, 1600);
    auto watch = makeWatch();
    watch->start();
    ASSERT_TRUE(bmtest::runUntil([&] { return watch->runs() == 1; }));
    watch.reset();
    HealthWatch::Options o;
    // The return type is spelled out because a body that just throws would otherwise be taken to
    // return void.
    o.groups = []() -> std::vector<HealthGroupInfo> { throw std::runtime_error("Data/TSBatGroup.dat: unreadable"); };
    HealthWatch broken(writer, o);
    broken.start();
    // The failed run is counted too, so waiting on runs() ends even when the groups cannot be
    // read.
    ASSERT_TRUE(bmtest::runUntil([&] { return broken.runs() == 1; }));
    // An error must not be taken for an empty list of groups, which would look as if the alarm had
    // ended.
    EXPECT_EQ(journal().size(), 1u) << "no 正常 for what could not be read";
    // The reason is logged once for the one run.
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), "Data/TSBatGroup.dat: unreadable"), 1u);
}

}  // namespace
