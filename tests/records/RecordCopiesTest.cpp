// The text copies kept for printing and export, and the moments records are kept under.
#include <gtest/gtest.h>

#include "records/RecordCopies.h"

using namespace bm;

TEST(RecordCopies, CapacityCopiesFollowTheSelectedSample)
{
    CapRecord r;
    r.head.start = {9, 4, 17, 8, 30, 5};
    r.samples.push_back({{9, 4, 17, 8, 30, 5}, 535, 0x8064, {2235, 2100}});
    r.samples.push_back({{9, 4, 17, 9, 30, 5}, 520, 0x8064, {2001, 1999}});
    // The index picks the second sample. 520 is in tenths and prints as 52.0; 0x8064 is a sign bit
    // over a magnitude of 0x64, or 100 tenths, hence -10.0. Reading it as two's complement would
    // give a quite different number.
    EXPECT_EQ(capReportRow(r, 1), (report::ReportRow{"09-04-17  09:30:05", "52.0", "-10.0"}));
    EXPECT_EQ(capReportTable(r, 1), (report::ReportTable{{"1", "2.001"}, {"2", "1.999"}}));
    // An index one past the end and a negative one both give an empty copy, so a caller may pass a
    // selection that matches no sample.
    EXPECT_TRUE(capReportRow(r, 2).empty());
    EXPECT_TRUE(capReportTable(r, -1).empty());
    // The record is kept under the start time in its head, whichever sample is selected. Two-digit
    // years count from 2000.
    EXPECT_EQ(recordTime(r), QDateTime(QDate(2009, 4, 17), QTime(8, 30, 5)));
}

TEST(RecordCopies, MonthCopiesAreTheYearMonthAndTheTenRows)
{
    MonthRecord m;
    m.year = 9;
    m.month = 4;
    m.condition = 2;
    m.replace = {0x0007, 0, 0, 0};
    EXPECT_EQ(monthReportRow(m), report::ReportRow{"09--04"});
    const auto t = monthReportTable(m);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"总体运行情况", "一般"}));
    // Only replace was filled in, so the list in the row before it is empty and shows the word for
    // none.
    EXPECT_EQ(t[8], (std::vector<std::string>{"需活化电池编号", "无"}));
    EXPECT_EQ(t[9], (std::vector<std::string>{"需更换电池编号", "  007"}));
    // A month record has no day, so it is kept under midnight on the first of its month.
    EXPECT_EQ(recordTime(m), QDateTime(QDate(2009, 4, 1), QTime(0, 0)));
    m.month = 13;
    EXPECT_FALSE(recordTime(m).has_value());
}

TEST(RecordCopies, EventAndAlarmTablesHoldOneRowPerRecord)
{
    // The first flag chooses the end text over the start text and the second chooses important
    // over ordinary. Event 22 with false, true therefore reads as an important start of discharge.
    const std::vector<EventRecord> events = {{{9, 4, 17, 8, 30, 5}, true, false, 17}, {{9, 4, 17, 9, 0, 0}, false, true, 22}};
    EXPECT_EQ(eventReportTable(eventTextsOf(0), events),
              (report::ReportTable{{"09-04-17 08:30:05", "内阻测试结束", "一般"}, {"09-04-17 09:00:00", "放电开始", "重要"}}));
    const std::vector<AlarmRecord> alarms = {{{9, 4, 17, 8, 30, 5}, 2, 3, 3, false, 6, 2235}};
    EXPECT_EQ(alarmReportTable(alarmTextsOf(0), alarms),
              (report::ReportTable{{"09-04-17 08:30:05", "重要", "电池组异常", "003", "单体电压报警", "2.235V"}}));
    EXPECT_FALSE(recordTime(AlarmRecord{{0, 0, 0, 0, 0, 0}, 0, 0, 0, false, 0, 0}).has_value());
    // Years above 99, days the month doesn't have and hour 24 are refused, not rolled over into a
    // neighbouring date.
    EXPECT_FALSE(recordTime(EventRecord{{100, 1, 1, 0, 0, 0}, false, false, 1}).has_value());
    EXPECT_FALSE(recordTime(EventRecord{{9, 2, 30, 0, 0, 0}, false, false, 1}).has_value());
    EXPECT_FALSE(recordTime(EventRecord{{9, 2, 3, 24, 0, 0}, false, false, 1}).has_value());
}

TEST(RecordCopies, TimedRecords_ThoseWithoutADateGoWithTheirStamp)
{
    // The undated record sits in the middle to show that it keeps its place and that its
    // neighbours are unaffected.
    const std::vector<EventRecord> events = {{{9, 4, 17, 8, 30, 5}, true, false, 17}, {{0, 0, 0, 0, 0, 0}, false, false, 1},
                                             {{9, 4, 17, 9, 0, 0}, false, true, 22}};
    const auto timed = timedEventRecords(eventTextsOf(0), events);
    ASSERT_EQ(timed.size(), 3u);
    // An undated record carries an invalid time and its printed stamp; a dated one has a valid
    // time and an empty stamp. Callers can tell the two apart by either field.
    EXPECT_FALSE(timed[1].time.isValid());
    EXPECT_EQ(timed[1].stamp, "00-00-00 00:00:00");
    EXPECT_EQ(timed[2].time, QDateTime(QDate(2009, 4, 17), QTime(9, 0)));
    EXPECT_TRUE(timed[2].stamp.empty());
    EXPECT_EQ(timed[2].record.value("text").toString().toStdString(), "放电开始");
    const std::vector<AlarmRecord> alarms = {{{9, 4, 17, 8, 30, 5}, 2, 3, 3, false, 6, 2235}};
    EXPECT_EQ(timedAlarmRecords(alarmTextsOf(0), alarms).at(0).record.value("text").toString().toStdString(), "2.235V");
    MonthRecord m;
    m.year = 9;
    m.month = 4;
    EXPECT_EQ(timedMonthRecords({m}).at(0).time.date(), QDate(2009, 4, 1));
    m.month = 13;
    EXPECT_EQ(timedMonthRecords({m}).at(0).stamp, "09--13");
    CapRecord c;
    c.head.start = {24, 12, 1, 9, 0, 0};
    const auto caps = timedCapRecords({c, CapRecord{}});
    ASSERT_EQ(caps.size(), 2u);
    // A default CapRecord has an all-zero start. Capacity stamps put two spaces between date and
    // time where event stamps put one, so the two texts aren't interchangeable.
    EXPECT_EQ(caps[1].stamp, "00-00-00  00:00:00");
}
