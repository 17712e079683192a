// Capacity, month, event and alarm records kept in the history store and read back whole.
#include <gtest/gtest.h>

#include "records/RecordCopies.h"
#include "store/HistoryStore.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Carries over the time and the record but drops the stamp. An undated record would reach the
// store with an invalid time and nothing else to place it by, so the test below uses dated records
// only.
std::vector<store::StoredRecord> stored(const std::vector<TimedRecordJson>& timed)
{
    std::vector<store::StoredRecord> out;
    for (const auto& t : timed) out.push_back({t.time, t.record});
    return out;
}

}  // namespace

TEST(RecordStore, EveryKindReadsBackAsTheSameRecords)
{
    bmtest::TempRoot root;
    store::HistoryStore db;
    ASSERT_TRUE(db.open()) << db.open().error;

    CapRecord cap;
    cap.head = {{24, 11, 3, 9, 0, 0}, {24, 11, 3, 17, 0, 0}, 480, 7, 1801, 3, 1822, 2};
    cap.samples.push_back({{24, 11, 3, 9, 0, 0}, 535, 0x8064, {2100, 2101}});
    cap.samples.push_back({{24, 11, 3, 17, 0, 0}, 480, 0x8064, {1801, 1822}});
    // All four kinds go in under the same pair 1, 2. The counts read back below then also show
    // that the kinds are kept apart.
    ASSERT_TRUE(db.put(store::HistoryKind::Cap, 1, 2, stored(timedCapRecords({cap}))));

    MonthRecord month;
    month.year = 24;
    month.month = 10;
    month.condition = 3;
    month.replace = {0x0700, 0, 0, 0};
    ASSERT_TRUE(db.put(store::HistoryKind::Month, 1, 2, stored(timedMonthRecords({month}))));

    const std::vector<EventRecord> events = {{{24, 11, 3, 9, 0, 0}, false, true, 22}, {{24, 11, 3, 17, 0, 0}, true, true, 22}};
    // The texts are looked up when the record is stored and travel inside its JSON, so reading
    // back needs no text table.
    ASSERT_TRUE(db.put(store::HistoryKind::Event, 1, 2, stored(timedEventRecords(eventTextsOf(2), events))));
    const std::vector<AlarmRecord> alarms = {{{24, 11, 3, 12, 0, 0}, 3, 1, 0, false, 5, 2}};
    ASSERT_TRUE(db.put(store::HistoryKind::Alarm, 1, 2, stored(timedAlarmRecords(alarmTextsOf(2), alarms))));

    const auto caps = db.range(store::HistoryKind::Cap, 1, 2);
    ASSERT_TRUE(caps.ok()) << caps.error;
    ASSERT_EQ(caps.value.size(), 1u);
    EXPECT_EQ(capRecordFromJson(caps.value[0].record), cap);
    const auto months = db.range(store::HistoryKind::Month, 1, 2);
    ASSERT_EQ(months.value.size(), 1u);
    // An empty optional never equals a record, so this one check covers both parsing and content.
    // The words match exactly because 0x0700 is already in packed form.
    EXPECT_EQ(monthRecordFromJson(months.value[0].record), month);
    EXPECT_EQ(months.value[0].record.value("condition_text").toString().toStdString(), "需个别更换");
    const auto ev = db.range(store::HistoryKind::Event, 1, 2);
    // The size is asserted first because the next checks index element 1, the later of the two
    // events.
    ASSERT_EQ(ev.value.size(), 2u);
    // The added display texts don't get in the way of rebuilding the raw fields. Both events have
    // number 22, and the end flag alone makes this one read as the end of a discharge.
    EXPECT_EQ(eventRecordFromJson(ev.value[1].record), events[1]);
    EXPECT_EQ(ev.value[1].record.value("text").toString().toStdString(), "放电结束");
    const auto al = db.range(store::HistoryKind::Alarm, 1, 2);
    ASSERT_EQ(al.value.size(), 1u);
    EXPECT_EQ(alarmRecordFromJson(al.value[0].record), alarms[0]);
    EXPECT_EQ(al.value[0].record.value("content").toString().toStdString(), "电池温度传感器报警");
}
