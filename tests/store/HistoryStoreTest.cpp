// Putting and reading back decoded records: keys, date ranges, kinds, refused input.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "store/HistoryStore.h"
#include "StoreFixture.h"
#include "support/TempRoot.h"

using namespace bm::store;
using bmtest::groupviRecord;
using bmtest::at;

namespace {

// Each test runs on a new History.db under its own root. The store is opened in SetUp, so tests
// that need an older, newer or closed file have to close it first. The root is declared before the
// store and so outlives it.
class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.open()) << store.open().error; }

    // Turns the times into text, so that whole result lists can be compared at once and a mismatch
    // is easy to read.
    std::vector<QString> times(const std::vector<StoredRecord>& rs)
    {
        std::vector<QString> out;
        for (const auto& r : rs) out.push_back(r.time.toString("yyyy-MM-dd HH:mm:ss"));
        return out;
    }

    bmtest::TempRoot root;
    HistoryStore store;
};

TEST_F(HistoryStoreTest, FileIsHistoryDbInTheProgramRootInWalMode)
{
    EXPECT_EQ(store.file(), root / "History.db");
    EXPECT_TRUE(std::filesystem::exists(root / "History.db"));
    // A second connection reads the file while the store still has it open, so the mode and
    // version are seen as another user of the file sees them.
    StoreDb db;
    ASSERT_TRUE(db.open(root / "History.db"));
    EXPECT_EQ(db.journalMode(), "wal");
    EXPECT_EQ(db.schemaVersion("history").value, 2);
}

TEST_F(HistoryStoreTest, PutThenRangeGivesTheRecordsBackInTimeOrder)
{
    QJsonObject vol{{"date", "26-12-14"}, {"cells", QJsonArray{2.235, 2.241, 0.0}}, {"voltage", 53.5}};
    // Walk order is not time order: the ring wraps.
    std::vector<StoredRecord> in{{at("2026-12-14 10:00:05"), vol},
                                 {at("2026-12-13 23:59:59"), groupviRecord(53.1, -0.5)},
                                 {at("2026-12-14 00:00:00"), groupviRecord(53.2, 10.0)}};
    // Records shaped like another kind are accepted under Vol: put() does not compare a record's
    // members with its kind.
    ASSERT_TRUE(store.put(HistoryKind::Vol, 3, 2, in));

    auto got = store.range(HistoryKind::Vol, 3, 2, QDate(2026, 12, 1), QDate(2026, 12, 31));
    ASSERT_TRUE(got) << got.error;
    ASSERT_EQ(got.value.size(), 3u);
    EXPECT_EQ(times(got.value),
              (std::vector<QString>{"2026-12-13 23:59:59", "2026-12-14 00:00:00", "2026-12-14 10:00:05"}));
    // The whole object survives the trip through the file, nested array and zero cell included.
    EXPECT_EQ(got.value[2].record, vol);
    EXPECT_EQ(got.value[0].record, groupviRecord(53.1, -0.5));
    EXPECT_EQ(got.value[0].time, at("2026-12-13 23:59:59"));
}

TEST_F(HistoryStoreTest, ExtractGivesMembersOfTheRecordsOfADateRangeInTimeOrder)
{
    // The two records have different members, so each one lacks something that is asked for below:
    // the first has no voltage, the second no ambient and no current.
    const QJsonObject a{{"cells", QJsonArray{1000, 1012}}, {"ambient", 25.0}, {"current", -1.5}};
    const QJsonObject b{{"cells", QJsonArray{2.245, 0.0}}, {"voltage", 53.5}};
    ASSERT_TRUE(store.put(HistoryKind::Rst, 1, 1,
                          {{at("2026-12-14 02:00:00"), a}, {at("2026-12-13 02:00:00"), b}, {at("2026-12-15 02:00:00"), a}}));
    ASSERT_TRUE(store.put(HistoryKind::Rst, 1, 1, {{QDateTime(), a, "09-13-45    25:00:00"}}));

    // The record of the 15th lies outside the range and the undated one belongs to no day, so two
    // of the four remain.
    auto got = store.extract(HistoryKind::Rst, 1, 1, QDate(2026, 12, 13), QDate(2026, 12, 14),
                             {"$.cells", "$.ambient", "$.current"});
    ASSERT_TRUE(got) << got.error;
    ASSERT_EQ(got.value.size(), 2u);
    EXPECT_EQ(got.value[0].time, at("2026-12-13 02:00:00"));
    // The members come as JSON text, one array per record with an entry for each path in the order
    // asked. A member the record lacks becomes null, so positions stay fixed. Whole numbers lose
    // their fraction: 0.0 reads 0, and 25.0 below reads 25.
    EXPECT_EQ(got.value[0].members, "[[2.245,0],null,null]");
    EXPECT_EQ(got.value[1].time, at("2026-12-14 02:00:00"));
    EXPECT_EQ(got.value[1].members, "[[1000,1012],25,-1.5]");
    // Open ends: every dated record, the undated one left out as range() leaves it.
    EXPECT_EQ(store.extract(HistoryKind::Rst, 1, 1, {}, {}, {"$.cells", "$.x"}).value.size(), 3u);
    // A path is a bound value, never part of the SQL.
    EXPECT_EQ(store.extract(HistoryKind::Rst, 1, 1, {}, {}, {"$.cells", "'); DROP TABLE history_rst; --"}).value.size(),
              0u);
    // The table is still there with its three dated records after the path that held SQL text.
    EXPECT_EQ(store.range(HistoryKind::Rst, 1, 1).value.size(), 3u);

    // One path is an error, not a bare value. A caller wanting a single member can add a path that
    // matches nothing, as "$.x" does above.
    const auto one = store.extract(HistoryKind::Rst, 1, 1, {}, {}, {"$.cells"});
    EXPECT_FALSE(one);
    EXPECT_EQ(one.error, "extract: two paths or more, not 1");
}

TEST_F(HistoryStoreTest, RecordReadTwiceIsStoredOnceAndTheLaterCopyWins)
{
    std::vector<StoredRecord> first{{at("2026-12-14 10:00:00"), groupviRecord(53.0, 1.0)},
                                    {at("2026-12-14 10:10:00"), groupviRecord(53.1, 1.0)}};
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, first));
    // The next walk reads the same two records again and one new one.
    std::vector<StoredRecord> second{{at("2026-12-14 10:00:00"), groupviRecord(53.0, 1.0)},
                                     {at("2026-12-14 10:10:00"), groupviRecord(53.1, 2.0)},
                                     {at("2026-12-14 10:20:00"), groupviRecord(53.2, 1.0)}};
    // Station, group, kind and time identify a measurement, so this put replaces two rows and adds
    // one.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, second));
    // Two records of one put with one time: the last one stays.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1,
                          {{at("2026-12-14 10:30:00"), groupviRecord(1, 1)},
                           {at("2026-12-14 10:30:00"), groupviRecord(2, 2)}}));

    auto got = store.range(HistoryKind::GroupVi, 1, 1);
    ASSERT_TRUE(got) << got.error;
    // Two rows from the first put, one new from the second and one from the pair at 10:30 make
    // four.
    ASSERT_EQ(got.value.size(), 4u);
    // This record came back with its current changed from 1.0 to 2.0, and the later reading is the
    // one kept.
    EXPECT_EQ(got.value[1].record, groupviRecord(53.1, 2.0));
    EXPECT_EQ(got.value[3].record, groupviRecord(2, 2));
}

// Builds a record that differs from its siblings only in cell and content code. The cell is padded
// to three digits, so 7 becomes "007". The inner date and time are fixed, whatever time the record
// is stored under.
QJsonObject Alarm(int cell, int content)
{
    return QJsonObject{{"date", "26-12-14"}, {"time", "10:00:00"}, {"cell", QString::asprintf("%.3d", cell)},
                       {"content_code", content}};
}

TEST_F(HistoryStoreTest, EventsAndAlarmsOfOneSecondAreEachKeptAndOneReadAgainOnce)
{
    // Three cells alarm in the same second; the next walk reads them again and one more.
    const std::vector<StoredRecord> walk{{at("2026-12-14 09:00:00"), Alarm(1, 6)},
                                         {at("2026-12-14 10:00:00"), Alarm(7, 6)},
                                         {at("2026-12-14 10:00:00"), Alarm(3, 6)},
                                         {at("2026-12-14 10:00:00"), Alarm(5, 7)}};
    // Both event kinds must tell records of one second apart by content, since the time alone does
    // not identify them.
    for (HistoryKind kind : {HistoryKind::Alarm, HistoryKind::Event}) {
        ASSERT_TRUE(store.put(kind, 1, 1, walk));
        auto again = walk;
        again.push_back({at("2026-12-14 10:00:00"), Alarm(9, 6)});
        // Index 1 is the alarm of cell 7. The put now has six records, five of them distinct, and
        // four of those are stored already.
        again.push_back(again[1]);  // even twice in one put
        ASSERT_TRUE(store.put(kind, 1, 1, again));
        auto got = store.range(kind, 1, 1);
        ASSERT_TRUE(got) << got.error;
        // One record at 09:00:00 and four at 10:00:00. The repeats neither add rows nor move the
        // earlier ones back in the order.
        ASSERT_EQ(got.value.size(), 5u);
        // Within the second, in walk order.
        EXPECT_EQ(got.value[1].record, Alarm(7, 6));
        EXPECT_EQ(got.value[2].record, Alarm(3, 6));
        EXPECT_EQ(got.value[3].record, Alarm(5, 7));
        EXPECT_EQ(got.value[4].record, Alarm(9, 6));
    }
    // The measurement tables keep one record a second, the last one.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, walk));
    // The same four records fall on two different times, so a table with one row per time keeps
    // two.
    EXPECT_EQ(store.range(HistoryKind::GroupVi, 1, 1).value.size(), 2u);
}

TEST_F(HistoryStoreTest, FileOfVersionOneKeepsItsEventsAndAlarms)
{
    // The fixture has already made a file of the current version; it has to be closed and removed
    // before an old one can be built in its place.
    store.close();
    std::filesystem::remove(root / "History.db");
    {
        StoreDb db;
        ASSERT_TRUE(db.open(root / "History.db"));
        std::string v1;
        // All old tables go into a single string, with the time as part of the primary key, so one
        // second could hold one record.
        for (HistoryKind k : kHistoryKinds)
            v1 += std::string("CREATE TABLE ") + historyKindTable(k) +
                  " (ts_id INTEGER NOT NULL, group_id INTEGER NOT NULL, record_time TEXT NOT NULL,"
                  " record TEXT NOT NULL, PRIMARY KEY (ts_id, group_id, record_time));";
        // A list with one entry gives version 1, however many statements that entry contains.
        ASSERT_TRUE(db.ensureSchema("history", {v1}));
        // The text has no spaces and its keys are in alphabetical order, the order QJsonObject
        // keeps, so it matches what Alarm(7, 6) gives when written compactly. That lets the next
        // reading be recognised as the same record.
        ASSERT_TRUE(db.exec("INSERT INTO history_alarm VALUES (1, 1, '2026-12-14T10:00:00',"
                            " '{\"cell\":\"007\",\"content_code\":6,\"date\":\"26-12-14\",\"time\":\"10:00:00\"}')"));
        ASSERT_TRUE(db.exec("INSERT INTO history_vol VALUES (1, 1, '2026-12-14T10:00:00', '{}')"));
    }
    // Opening brings the old tables up to version 2, as the last check confirms, and the rows have
    // to survive that.
    ASSERT_TRUE(store.open());
    EXPECT_EQ(store.range(HistoryKind::Vol, 1, 1).value.size(), 1u);
    // The first record is the row kept from the old file and the second is new, so two rows are
    // expected, not three.
    ASSERT_TRUE(store.put(HistoryKind::Alarm, 1, 1,
                          {{at("2026-12-14 10:00:00"), Alarm(7, 6)}, {at("2026-12-14 10:00:00"), Alarm(3, 6)}}));
    auto got = store.range(HistoryKind::Alarm, 1, 1);
    ASSERT_TRUE(got) << got.error;
    ASSERT_EQ(got.value.size(), 2u) << "the kept row is the same record";
    EXPECT_EQ(got.value[0].record, Alarm(7, 6));
    StoreDb db;
    ASSERT_TRUE(db.open(root / "History.db"));
    EXPECT_EQ(db.schemaVersion("history").value, 2);
}

TEST_F(HistoryStoreTest, StationsGroupsAndKindsAreKeptApart)
{
    // One identical record is put under four keys, differing in group, station or kind, so a key
    // part left out of a query would show as a wrong count.
    const std::vector<StoredRecord> one{{at("2026-12-14 10:00:00"), groupviRecord(53.0, 1.0)}};
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, one));
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 2, one));
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 2, 1, one));
    ASSERT_TRUE(store.put(HistoryKind::Tmpr, 1, 1, one));
    EXPECT_EQ(store.range(HistoryKind::GroupVi, 1, 1).value.size(), 1u);
    EXPECT_EQ(store.range(HistoryKind::Tmpr, 1, 1).value.size(), 1u);
    EXPECT_TRUE(store.range(HistoryKind::Inter, 1, 1).value.empty());
    EXPECT_TRUE(store.range(HistoryKind::GroupVi, 3, 1).value.empty());
}

TEST_F(HistoryStoreTest, DateRangeIncludesBothEndDaysWholly)
{
    // The times sit one second outside and exactly on the day limits, with the first and last
    // years of four-digit dates as extremes.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1,
                          {{at("2026-11-30 23:59:59"), groupviRecord(1, 0)},
                           {at("2026-12-01 00:00:00"), groupviRecord(2, 0)},
                           {at("2026-12-02 12:00:00"), groupviRecord(3, 0)},
                           {at("2026-12-03 23:59:59"), groupviRecord(4, 0)},
                           {at("2026-12-04 00:00:00"), groupviRecord(5, 0)},
                           {at("0001-01-01 00:00:00"), groupviRecord(6, 0)},
                           {at("9999-12-31 23:59:59"), groupviRecord(7, 0)}}));
    // An invalid date at either end leaves that end open.
    struct Case {
        QDate from, to;
        std::vector<QString> expect;
    };
    // The 9999 case guards the upper limit: the day after it has a five-digit year, which would
    // not sort correctly as text against four-digit ones.
    const Case cases[] = {
        {QDate(2026, 12, 1), QDate(2026, 12, 3), {"2026-12-01 00:00:00", "2026-12-02 12:00:00", "2026-12-03 23:59:59"}},
        {QDate(2026, 12, 2), QDate(2026, 12, 2), {"2026-12-02 12:00:00"}},
        {QDate(2026, 12, 5), QDate(2026, 12, 31), {}},
        {QDate(2026, 12, 3), QDate(2026, 12, 1), {}},  // from after to
        {QDate(), QDate(2026, 11, 30), {"0001-01-01 00:00:00", "2026-11-30 23:59:59"}},
        {QDate(2026, 12, 4), QDate(), {"2026-12-04 00:00:00", "9999-12-31 23:59:59"}},
        {QDate(9999, 12, 31), QDate(9999, 12, 31), {"9999-12-31 23:59:59"}},
    };
    // The trace names the range in any failure message; an open end prints as empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " .. " + c.to.toString(Qt::ISODate).toStdString());
        auto got = store.range(HistoryKind::GroupVi, 1, 1, c.from, c.to);
        ASSERT_TRUE(got) << got.error;
        EXPECT_EQ(times(got.value), c.expect);
    }
    EXPECT_EQ(store.range(HistoryKind::GroupVi, 1, 1).value.size(), 7u);
}

TEST_F(HistoryStoreTest, DatesListsEachDayOnceOldestFirst)
{
    // Interleaved days as a ring after a clock change gives them.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1,
                          {{at("2026-12-14 10:00:00"), groupviRecord(1, 0)},
                           {at("2026-12-13 10:00:00"), groupviRecord(2, 0)},
                           {at("2026-12-14 11:00:00"), groupviRecord(3, 0)},
                           {at("2026-12-01 00:00:00"), groupviRecord(4, 0)}}));
    // A day that exists only in group 2 must not turn up in the list of group 1.
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 2, {{at("2026-12-20 10:00:00"), groupviRecord(1, 0)}}));
    auto got = store.dates(HistoryKind::GroupVi, 1, 1);
    ASSERT_TRUE(got) << got.error;
    // The 14th has two records with the 13th between them in put order, yet is listed once and in
    // its sorted place.
    EXPECT_EQ(got.value, (std::vector<QDate>{QDate(2026, 12, 1), QDate(2026, 12, 13), QDate(2026, 12, 14)}));
    EXPECT_TRUE(store.dates(HistoryKind::Vol, 1, 1).value.empty());
}

TEST_F(HistoryStoreTest, KindNamesAreAFixedListAndOthersAreRefused)
{
    // Names and kinds must convert both ways without loss. The literal list below pins the
    // spelling as well, which the round trip alone would not notice.
    for (HistoryKind k : kHistoryKinds) EXPECT_EQ(historyKindFromName(historyKindName(k)), k);
    for (const char* name : {"vol", "rst", "groupvi", "tmpr", "inter", "cap", "month", "event", "alarm"})
        EXPECT_TRUE(historyKindFromName(name)) << name;
    // The match is exact: upper case, a table name and the names of other parts are all refused,
    // so outside text can select nothing beyond the nine kinds.
    for (const char* bad : {"", "VOL", "history_vol", "vol; DROP TABLE history_vol", "store_schema", "journal"})
        EXPECT_FALSE(historyKindFromName(bad)) << bad;

    const auto unknown = static_cast<HistoryKind>(42);
    // The name is a null pointer for an unknown kind, so it has to be tested before it is made
    // into a string.
    EXPECT_EQ(historyKindName(unknown), nullptr);
    auto put = store.put(unknown, 1, 1, {{at("2026-12-14 10:00:00"), groupviRecord(1, 0)}});
    EXPECT_FALSE(put);
    EXPECT_NE(put.error.find("unknown history kind 42"), std::string::npos) << put.error;
    EXPECT_FALSE(store.range(unknown, 1, 1));
    EXPECT_FALSE(store.dates(unknown, 1, 1));
}

TEST_F(HistoryStoreTest, RecordWithoutValidTimeOrStampRefusesTheWholePut)
{
    // The second record has neither a valid time nor a stamp, so there is nothing to keep it
    // under. A stamp alone would have been enough.
    std::vector<StoredRecord> in{{at("2026-12-14 10:00:00"), groupviRecord(1, 0)},
                                 {QDateTime(), groupviRecord(2, 0)},
                                 {at("2026-12-14 10:20:00"), groupviRecord(3, 0)}};
    auto st = store.put(HistoryKind::GroupVi, 1, 1, in);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("record 2 of 3 has no valid time"), std::string::npos) << st.error;
    // The record ahead of the faulty one was good and is not kept either: a put stores all of its
    // records or none. The error counts positions from 1.
    EXPECT_TRUE(store.range(HistoryKind::GroupVi, 1, 1).value.empty());
    // An empty walk stores nothing and is no failure.
    EXPECT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, {}));
}

TEST_F(HistoryStoreTest, OutsideTextCannotReachTheSql)
{
    // Record contents and the keys are bound values, whatever their text.
    QJsonObject odd{{"note", "'); DROP TABLE history_event; --"}, {"名称", "一号变电站"}};
    // Station and group are not checked for range: -1 and the largest 32-bit int work as keys like
    // others do.
    ASSERT_TRUE(store.put(HistoryKind::Event, -1, 2147483647, {{at("2026-12-14 10:00:00"), odd}}));
    auto got = store.range(HistoryKind::Event, -1, 2147483647);
    ASSERT_TRUE(got) << got.error;
    ASSERT_EQ(got.value.size(), 1u);
    EXPECT_EQ(got.value[0].record, odd);
}

TEST_F(HistoryStoreTest, ClosedStoreAnswersWithAnErrorNotACrash)
{
    store.close();
    EXPECT_FALSE(store.put(HistoryKind::Vol, 1, 1, {{at("2026-12-14 10:00:00"), groupviRecord(1, 0)}}));
    EXPECT_FALSE(store.range(HistoryKind::Vol, 1, 1));
    EXPECT_FALSE(store.dates(HistoryKind::Vol, 1, 1));
    // A store that was never opened gives an error just as a closed one does.
    HistoryStore never;
    auto r = never.range(HistoryKind::Vol, 1, 1);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("not open"), std::string::npos) << r.error;
}

TEST_F(HistoryStoreTest, TablesOfANewerProgramAreRefused)
{
    store.close();
    {
        StoreDb db;
        ASSERT_TRUE(db.open(root / "History.db"));
        // store_schema holds a version for each part, so raising the history row imitates a file
        // written by a later program.
        ASSERT_TRUE(db.exec("UPDATE store_schema SET version = 7 WHERE part = 'history'"));
    }
    auto st = store.open();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error.find("version 7, newer than this program's 2"), std::string::npos) << st.error;
    // A refused open leaves the store closed, not half usable.
    EXPECT_FALSE(store.isOpen());
}

TEST_F(HistoryStoreTest, AnotherPartOfTheFileAddsItsTablesBesideTheHistory)
{
    ASSERT_TRUE(store.put(HistoryKind::Alarm, 1, 1, {{at("2026-12-14 10:00:00"), groupviRecord(1, 0)}}));
    StoreDb db;
    ASSERT_TRUE(db.open(root / "History.db"));
    // Two entries bring the journal part to version 2. The insert below names the columns of both,
    // so it works only if both were run.
    ASSERT_TRUE(db.ensureSchema("journal", {"CREATE TABLE journal_rows (id INTEGER PRIMARY KEY, text TEXT)",
                                            "ALTER TABLE journal_rows ADD COLUMN note TEXT"}));
    EXPECT_EQ(db.schemaVersion("journal").value, 2);
    EXPECT_EQ(db.schemaVersion("history").value, 2);
    EXPECT_TRUE(db.exec("INSERT INTO journal_rows (text, note) VALUES ('a', 'b')"));
    // Opening again changes neither part.
    ASSERT_TRUE(db.ensureSchema("journal", {"CREATE TABLE journal_rows (id INTEGER PRIMARY KEY, text TEXT)",
                                            "ALTER TABLE journal_rows ADD COLUMN note TEXT"}));
    // Reopening shows that the history part accepts a file in which another part has added tables.
    store.close();
    ASSERT_TRUE(store.open());
    EXPECT_EQ(store.range(HistoryKind::Alarm, 1, 1).value.size(), 1u);
}

}  // namespace

TEST_F(HistoryStoreTest, RecordsWithoutADate_AreKeptUnderTheirStamp_EachOnce_OutsideEveryDateRange)
{
    const QDateTime none;
    const std::string stamp = "09-13-17    08:30:05";
    // The first and third records share a stamp but differ in content, and the last has a stamp of
    // its own.
    const std::vector<StoredRecord> walk{{none, groupviRecord(1, 0), stamp},
                                         {at("2026-12-14 10:00:00"), groupviRecord(2, 0)},
                                         {none, groupviRecord(3, 0), stamp},
                                         {none, groupviRecord(4, 0), "00-00-00    00:00:00"}};
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, walk));
    ASSERT_TRUE(store.put(HistoryKind::GroupVi, 1, 1, walk)) << "read again";

    const auto undated = store.undated(HistoryKind::GroupVi, 1, 1);
    ASSERT_TRUE(undated) << undated.error;
    // Three, although the walk was put twice: an undated record is recognised by its stamp and
    // content together, so equal stamps do not overwrite each other and a repeat adds nothing.
    ASSERT_EQ(undated.value.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Skips the dated record at index 1 of the walk: results 0, 1 and 2 correspond to walk
        // entries 0, 2 and 3.
        const StoredRecord& want = walk[i == 0 ? 0 : i + 1];
        EXPECT_EQ(undated.value[i].stamp, want.stamp);
        EXPECT_EQ(undated.value[i].record, want.record);
        EXPECT_FALSE(undated.value[i].time.isValid());
    }
    const auto dated = store.range(HistoryKind::GroupVi, 1, 1);
    ASSERT_EQ(dated.value.size(), 1u);
    EXPECT_EQ(dated.value[0].record, groupviRecord(2, 0));
    // Undated records contribute no day to the list, so the only date is that of the dated record.
    EXPECT_EQ(store.dates(HistoryKind::GroupVi, 1, 1).value, std::vector<QDate>{QDate(2026, 12, 14)});
    EXPECT_TRUE(store.undated(HistoryKind::GroupVi, 1, 2).value.empty()) << "another group";
}
