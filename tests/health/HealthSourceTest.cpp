// The analysis fed from History.db: records as the collection keeps them, what a first and a
// later update read, baseline marks, the newest capacity test, a record that cannot be read,
// groups leaving the file; and the decoding of the stored records.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "health/HealthSource.h"
#include "history/HistoryRecord.h"
#include "protocol/DeviceStamp.h"
#include "records/CapRecord.h"
#include "registry/Records.h"
#include "store/BaselineMarks.h"
#include "store/HistoryStore.h"
#include "KeptRecords.h"
#include "support/TempRoot.h"

using namespace bm::health;
using bm::LogKind;
using bm::store::HistoryKind;

namespace {

// Days in these tests are offsets from this date, so day 9 is 2026-01-10.
const QDate kDay0(2026, 1, 1);
QDateTime at(int day, int hour) { return QDateTime(kDay0.addDays(day), QTime(hour, 0)); }

using bmtest::capacityRecord;
using bmtest::cellRecord;
using bmtest::temperatureRecord;

// A rated capacity of 100 Ah makes a tested capacity in Ah equal to its percentage, which keeps
// the capacity tests easy to read.
HealthGroupInfo groupOf(int ts, int g, int cells = 4, int temps = 4, double ratedAh = 100)
{
    return HealthGroupInfo{ts, g, "站" + std::to_string(ts), std::to_string(g) + "#组", cells, temps, ratedAh};
}

// Day `d` of a group of 4 cells: resistance at 02:00 (cell 4 rising from day 5), voltages at
// 06:00 (cell 2 off by 80 mV), temperatures at 07:00.
void putDay(bm::store::HistoryStore& h, int ts, int g, int d)
{
    // Days 0 to 4 give the five equal readings that the default baseline needs. After that cell 4
    // gains 40 a day: 1040 on day 5, 1200 on day 9, 1240 on day 10.
    const auto rising = static_cast<std::uint16_t>(d < 5 ? 1000 : 1000 + 40 * (d - 4));
    // A failed ASSERT leaves this helper, not the calling test, which then goes on with the day
    // partly stored.
    ASSERT_TRUE(h.put(HistoryKind::Rst, ts, g, {cellRecord(LogKind::Rst, at(d, 2), {1000, 1010, 990, rising})}));
    ASSERT_TRUE(h.put(HistoryKind::Vol, ts, g, {cellRecord(LogKind::Vol, at(d, 6), {2245, 2325, 2245, 2245})}));
    // Stored in tenths of a degree: 251 is 25.1.
    ASSERT_TRUE(h.put(HistoryKind::Tmpr, ts, g, {temperatureRecord(at(d, 7), {251, 252, 250, 249})}));
}

// The fields the window and battctl show, compared in one line for a readable failure.
std::string summary(const HealthReport& rep)
{
    std::string s;
    for (const auto& g : rep.groups) {
        s += std::to_string(g.tsId) + "/" + std::to_string(g.groupId) + " " + healthStateText(g.state) + " worst " +
             std::to_string(g.worstCell) + ":";
        for (const auto& c : g.cells) {
            s += " " + std::to_string(c.cell) + "=" + healthStateText(c.state) + "," +
                 std::to_string(c.baseline.value_or(-1)) + "," + std::to_string(c.last.value_or(-1)) + "," +
                 std::to_string(c.slopePctPerMonth.value_or(-999)) + "," + c.forecast.toString(Qt::ISODate).toStdString();
            for (const auto& r : c.reasons) s += "," + r;
        }
        for (const auto& r : g.reasons) s += " [" + r + "]";
        s += "\n";
    }
    return s;
}

class HealthSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(history.open()); }

    // Declared before the store, so the directory exists when the store opens and is removed after
    // the store is destroyed.
    bmtest::TempRoot root;
    bm::store::HistoryStore history;
    std::vector<HealthGroupInfo> groups{groupOf(1, 1), groupOf(1, 2)};
};

TEST_F(HealthSourceTest, FirstUpdateReadsEverything_ALaterOneOnlyTheNewestDayAndWhatFollows)
{
    for (int d = 0; d < 10; ++d) {
        putDay(history, 1, 1, d);
        putDay(history, 1, 2, d);
    }
    HealthSource source(HealthSettings{});
    ASSERT_TRUE(source.update(groups));
    // Two groups, three kinds of record, ten days: 60 records.
    EXPECT_EQ(source.lastCost().records, 2 * 3 * 10);
    auto rep = source.report();
    ASSERT_EQ(rep.groups.size(), 2u);
    const auto& g = rep.groups[0];
    EXPECT_EQ(g.state, HealthState::Watch);  // cell 4: 1200 µΩ over its 1000 on day 9, and rising
    EXPECT_EQ(g.worstCell, 4);
    EXPECT_EQ(g.nominalVolts, 2);
    // Cells are ordered weakest first, not by number, so cell 4 is at the front.
    const auto& c4 = g.cells.front();
    EXPECT_EQ(c4.cell, 4);
    EXPECT_EQ(c4.baseline, 1000);
    EXPECT_EQ(c4.last, 1200);
    // (1200 - 1000) / 1000 is exactly the default watch level of 20 %, so reaching the level is
    // enough.
    EXPECT_EQ(c4.reasons, std::vector<std::string>{"内阻超基准 +20.0%"});
    EXPECT_TRUE(c4.forecast.isValid());
    // Cell 2's place depends on the ranking, so it is looked up by its number.
    const CellHealth* c2 = nullptr;
    for (const auto& c : g.cells)
        if (c.cell == 2) c2 = &c;
    ASSERT_TRUE(c2);
    // The median of 2245, 2325, 2245 and 2245 is 2245 mV. Cell 2 is 80 mV above it, over the
    // default limit of 50 mV for a 2 V cell.
    EXPECT_EQ(c2->reasons, std::vector<std::string>{"浮充电压偏离中位数 +80 mV"});
    EXPECT_DOUBLE_EQ(*c2->temperature, 25.2);

    putDay(history, 1, 1, 10);
    putDay(history, 1, 2, 10);
    ASSERT_TRUE(source.update(groups));
    // Twelve records instead of the 66 now stored.
    EXPECT_EQ(source.lastCost().records, 2 * 3 * 2);  // the newest day read again, and the new one

    // A source that reads everything at once is the reference: the update in steps must not count
    // the day it reads twice, nor lose anything it kept from before.
    HealthSource fresh(HealthSettings{});
    ASSERT_TRUE(fresh.update(groups));
    EXPECT_EQ(summary(source.report()), summary(fresh.report()));
    // Makes sure day 10 did change the report; otherwise the comparison above could hold without
    // the new records having had any effect.
    EXPECT_NE(summary(source.report()), summary(rep));
}

TEST_F(HealthSourceTest, ABaselineMarkReadsTheGroupAgainFromItsDate)
{
    for (int d = 0; d < 12; ++d) putDay(history, 1, 1, d);
    HealthSource source(HealthSettings{});
    ASSERT_TRUE(source.update({groupOf(1, 1)}));
    EXPECT_EQ(source.report().groups[0].worstCell, 4);
    EXPECT_EQ(source.report().groups[0].cells.front().state, HealthState::Watch);

    bm::store::BaselineMarks marks;
    ASSERT_TRUE(marks.open());
    bm::store::BaselineMark m;
    m.tsId = 1;
    m.groupId = 1;
    // A cell number marks that cell alone; 0 would mark the whole group.
    m.cell = 4;
    m.from = kDay0.addDays(7);
    m.setBy = "admin";
    m.setAt = at(12, 9);
    ASSERT_TRUE(marks.add(m));
    ASSERT_TRUE(source.update({groupOf(1, 1)}));
    // All 36 records are read again, although the mark starts at day 7 and no new reading has
    // arrived. What was kept from the first update rests on the old baseline.
    EXPECT_EQ(source.lastCost().records, 3 * 12);
    // Copied, so that the pointer taken into its cells below stays valid however report() returns
    // its result.
    const auto g = source.report().groups[0];
    const CellHealth* c4 = nullptr;
    for (const auto& c : g.cells)
        if (c.cell == 4) c4 = &c;
    ASSERT_TRUE(c4);
    EXPECT_EQ(c4->baselineFrom, kDay0.addDays(7));
    // The five readings are 1120, 1160, 1200, 1240 and 1280, whose mean and median are both 1200.
    EXPECT_EQ(c4->baseline, 1200);  // days 7 to 11: 1120 ... 1280
    // The newest reading, 1280, is 6.7 % above the new baseline, under the watch level. Against
    // the old 1000 it would be 28 %.
    EXPECT_EQ(c4->state, HealthState::Normal);
}

TEST_F(HealthSourceTest, TheNewestCapacityTestCounts)
{
    // Capacities are in tenths of an Ah: 82.0 and then 78.0 of the rated 100. The first would be
    // at most a watch, the second is under the alarm level of 80 %.
    ASSERT_TRUE(history.put(HistoryKind::Cap, 1, 1, {capacityRecord(at(0, 9), 820), capacityRecord(at(30, 9), 780)}));
    HealthSource source(HealthSettings{});
    ASSERT_TRUE(source.update({groupOf(1, 1)}));
    auto g = source.report().groups.at(0);
    EXPECT_EQ(g.state, HealthState::Alarm);
    EXPECT_EQ(g.reasons, std::vector<std::string>{"容量测试 78.0%，建议更换"});
    EXPECT_EQ(g.capacityDate, kDay0.addDays(30));
    // No cell has a reading, so the alarm belongs to the group and no cell is named; 0 stands for
    // none.
    EXPECT_EQ(g.worstCell, 0);

    // 95 % is above the watch level of 90 %, so the older alarm must not linger after the next
    // update.
    ASSERT_TRUE(history.put(HistoryKind::Cap, 1, 1, {capacityRecord(at(40, 9), 950)}));
    ASSERT_TRUE(source.update({groupOf(1, 1)}));
    g = source.report().groups.at(0);
    EXPECT_EQ(g.state, HealthState::Normal);
    EXPECT_DOUBLE_EQ(*g.capacityPct, 95);
}

TEST_F(HealthSourceTest, ARecordWithoutValuesFailsItsGroupAndTheOthersAreReadAllTheSame)
{
    for (int d = 0; d < 6; ++d) putDay(history, 1, 2, d);
    // The record has a date but no cell values, so it can be stored and found but not turned into
    // a reading.
    ASSERT_TRUE(history.put(HistoryKind::Rst, 1, 1, {{at(3, 2), QJsonObject{{"date", "26-01-04"}}}}));
    HealthSource source(HealthSettings{});
    const auto st = source.update(groups);
    // The status reports failure although group 2 was brought up to date; a caller has to use the
    // report as well as the error.
    EXPECT_FALSE(st);
    EXPECT_NE(st.error.find("rst record of station 1 group 1 at 2026-01-04T02:00:00 has no values"), std::string::npos)
        << st.error;
    const auto rep = source.report();
    ASSERT_EQ(rep.groups.size(), 2u);
    EXPECT_EQ(rep.groups[0].groupId, 2);
    // This comes from cell 2's voltage, 80 mV off the median. Cell 4 is at 1040 on day 5, just 4 %
    // up, which is not enough.
    EXPECT_EQ(rep.groups[0].state, HealthState::Watch);
    // The failed group stays in the report, ranked last, with no weakest cell.
    EXPECT_EQ(rep.groups[1].worstCell, 0);
    EXPECT_EQ(source.unread(), (std::vector<GroupKey>{{1, 1}}));

    // Read again once the record is gone from the group's readings.
    ASSERT_TRUE(history.pruneBefore(HistoryKind::Rst, at(5, 0)));
    EXPECT_TRUE(source.update(groups));
    EXPECT_TRUE(source.unread().empty());
}

TEST_F(HealthSourceTest, GroupsLeavingTheFileAreForgotten)
{
    HealthSource source(HealthSettings{});
    ASSERT_TRUE(source.update(groups));
    EXPECT_EQ(source.report().groups.size(), 2u);
    ASSERT_TRUE(source.update({groupOf(1, 2)}));
    ASSERT_EQ(source.report().groups.size(), 1u);
    EXPECT_EQ(source.report().groups[0].groupId, 2);
    // The cells come from the group's cell count, so there are four even without any reading.
    EXPECT_EQ(source.report().groups[0].cells.size(), 4u);
}

TEST(HealthReadings, StoredRecordsGiveTheirValuesAmbientAndCurrent)
{
    bmtest::TempRoot root;
    bm::store::HistoryStore h;
    ASSERT_TRUE(h.open());
    // The last argument is the current with its sign in the top bit: 125 tenths with the bit set
    // reads as -12.5. The values 0 and 65535 come through decoding unchanged; leaving out unusable
    // ones is not done at this step.
    ASSERT_TRUE(h.put(HistoryKind::Rst, 1, 1, {cellRecord(LogKind::Rst, at(0, 2), {1000, 0, 65535}, 0x8000 | 125)}));
    ASSERT_TRUE(h.put(HistoryKind::Vol, 1, 1, {cellRecord(LogKind::Vol, at(0, 6), {2245, 13480})}));
    ASSERT_TRUE(h.put(HistoryKind::Tmpr, 1, 1, {temperatureRecord(at(0, 7), {251, 0x8000 | 53})}));
    // Extracts the stored members as text and decodes them, so readingPaths and cellReadingOf are
    // tested as the pair they have to be. The flag selects the temperature points instead of the
    // cells.
    auto read = [&](HistoryKind kind, bool points) {
        auto got = h.extract(kind, 1, 1, {}, {}, readingPaths(points));
        EXPECT_TRUE(got) << got.error;
        EXPECT_EQ(got.value.size(), 1u);
        return got.value.empty() ? std::nullopt : cellReadingOf(got.value[0].time, got.value[0].members);
    };

    const auto r = read(HistoryKind::Rst, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->time, at(0, 2));
    EXPECT_EQ(r->values, (std::vector<double>{1000, 0, 65535}));
    EXPECT_EQ(r->ambient, 25.0);
    EXPECT_EQ(r->current, -12.5);
    // Voltages are stored in mV and given in volts, while resistances keep their stored unit.
    EXPECT_EQ(read(HistoryKind::Vol, false)->values, (std::vector<double>{2.245, 13.48}));
    const auto t = read(HistoryKind::Tmpr, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->values, (std::vector<double>{25.1, -5.3}));
    EXPECT_FALSE(t->ambient.has_value());
    EXPECT_FALSE(t->current.has_value());
    EXPECT_FALSE(read(HistoryKind::Tmpr, false));  // a temperature record has no "cells"

    EXPECT_EQ(capacityAhOf(capacityRecord(at(0, 9), 785).record), 78.5);
    // A number written as a string is not accepted as a capacity.
    EXPECT_FALSE(capacityAhOf(QJsonObject{{"capacity", "78"}}));
}

TEST(HealthReadings, MembersThatAreNotAnArrayOfNumbersGiveNoReading)
{
    const QDateTime t = at(0, 0);
    // The text is an array of three: the values, the ambient temperature and the current. The last
    // two may be null, and an empty list of values is still a reading; a null in place of the
    // list, as in the first group of refused texts, is not.
    EXPECT_EQ(cellReadingOf(t, "[[],null,null]")->values.size(), 0u);
    EXPECT_EQ(cellReadingOf(t, "[[1e-05,-5.3,2.245],-0.0,1]")->values, (std::vector<double>{1e-05, -5.3, 2.245}));
    // The parser takes the compact form and nothing looser: a blank inside or after the text, a
    // doubled comma, a fourth member or a missing one, and words such as inf or nul all refuse the
    // whole text instead of giving part of it.
    for (const char* bad : {"", "[", "[null,25,0.8]", "[[1,\"x\"],25,0.8]", "[[1,,2],25,0.8]", "[[1,2],25]",
                            "[[1,2],25,0.8] ", "[[1,2],\"25\",0.8]", "[[1,2],nul,0.8]", "[[1,2],25,0.8,4]",
                            "[[1,2]", "[[1 ,2],25,0.8]", "[[inf],25,0.8]"})
        EXPECT_FALSE(cellReadingOf(t, bad)) << bad;
}

TEST(HealthReadings, TheNewestMarkOfAGroupOrCellIsInForce)
{
    auto mark = [](int ts, int g, int cell, int day) {
        bm::store::BaselineMark m;
        m.tsId = ts;
        m.groupId = g;
        m.cell = cell;
        m.from = kDay0.addDays(day);
        return m;
    };
    // The marks are in the order they were set, and the later entry wins even when its date is
    // earlier: day 5 replaces day 10 for the group, and day 15 replaces day 20 for cell 3.
    const auto dates = baselineDatesOf({mark(1, 1, 0, 10), mark(1, 1, 3, 20), mark(1, 1, 0, 5), mark(2, 1, 3, 1),
                                        mark(1, 1, 3, 15)});
    ASSERT_EQ(dates.size(), 2u);
    const auto& d = dates.at({1, 1});
    EXPECT_EQ(d.group, kDay0.addDays(5));
    EXPECT_EQ(d.cells.at(3), kDay0.addDays(15));
    EXPECT_EQ(d.of(3), kDay0.addDays(15));
    // Cell 4 has no mark of its own and takes the date of its group.
    EXPECT_EQ(d.of(4), kDay0.addDays(5));
    // A mark on one cell gives the group no date, so its other cells keep their usual baseline.
    EXPECT_FALSE(dates.at({2, 1}).group.isValid());
}

TEST(HealthReadings, AGroupOfTheGroupFileIsDescribedByItsCountsAndRatedCapacity)
{
    bm::TBatGroupRecord rec;
    rec.TS_ID = 3;
    // Differs from the station name passed in below, to show that the argument is used and not the
    // name in the record.
    rec.TS_Name = "旧名";
    rec.BatGroupID = 2;
    rec.BatGroupName = "2#电池组";
    rec.BatCount = 24;
    rec.BatTemperatureCount = 6;
    rec.BatCap = 300;
    EXPECT_EQ(healthGroupOf(rec, "三号站"), (HealthGroupInfo{3, 2, "三号站", "2#电池组", 24, 6, 300}));
    // Negative counts and capacities become 0, so later code does not size anything by a negative
    // number.
    rec.BatCount = -1;
    rec.BatCap = -5;
    EXPECT_EQ(healthGroupOf(rec, "三号站").cells, 0);
    EXPECT_EQ(healthGroupOf(rec, "三号站").ratedAh, 0);
}

}  // namespace
