// A walk's records kept in History.db and read back show what the walk showed: records whose
// stamp names no date, and negative zeros (sign-and-magnitude 0x8000, shown "-0.0").
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>
#include <optional>

#include "history/HistoryKeeping.h"
#include "history/HistoryRecord.h"
#include "records/CapText.h"
#include "records/EventAlarmRecords.h"
#include "records/EventAlarmTexts.h"
#include "records/MonthReport.h"
#include "records/RecordCopies.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Compact text lets two objects be compared as one string, and a failed expectation prints both
// JSON texts in full.
std::string json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Keeps one walk of a single record and reads the group back: by date, or else by stamp.
store::StoredRecord keepAndReadBack(store::HistoryKind kind, const store::StoredRecord& walked)
{
    // Stands before the store, so it is destroyed after it: the store is gone before its root is.
    // The checks below are EXPECT, not ASSERT, because gtest's ASSERT can only return from a void
    // function.
    bmtest::TempRoot root;
    store::HistoryStore db;
    EXPECT_TRUE(db.open()) << db.open().error;
    const auto put = db.put(kind, 1, 1, {walked});
    EXPECT_TRUE(put) << put.error;
    // Station and group are the same 1, 1 as in the put. A record has to turn up in one of two
    // reads, range() for dated ones and undated() for the rest, so both are made for each case.
    auto dated = db.range(kind, 1, 1);
    auto undated = db.undated(kind, 1, 1);
    EXPECT_TRUE(dated && undated) << dated.error << undated.error;
    // The sum is what matters: 0 means the record was lost, 2 that both reads returned it.
    EXPECT_EQ(dated.value.size() + undated.value.size(), 1u);
    if (!dated.value.empty()) return dated.value[0];
    if (!undated.value.empty()) return undated.value[0];
    // Reached when neither read found the record. An empty one goes back, so the caller's
    // comparisons fail instead of an index running past the end.
    return {};
}

// The texts of the record's row come first, then one text per value word, formatted by the
// record's kind. The same function serves the walked and the read-back record.
std::vector<std::string> shownTexts(const HistoryRecord& r)
{
    auto texts = historyRowTexts(r);
    for (std::uint16_t w : r.values) texts.push_back(historyValueText(r.kind, w));
    return texts;
}

// The texts of a record read back from its JSON; nullopt when it does not read back.
template <class Record, class Texts>
std::optional<std::vector<std::string>> textsOf(const std::optional<Record>& r, Texts texts)
{
    // A record that does not parse stays nullopt, which is unequal to any list of texts, so the
    // caller's single comparison fails without dereferencing it.
    if (!r) return std::nullopt;
    return texts(*r);
}

// One raw log record as the decoder takes it: the first three words are the stamp, the rest the
// group's and cells' readings.
struct MeasurementCase {
    const char* what;
    LogKind kind;
    std::vector<std::uint16_t> words;
};

}  // namespace

TEST(KeptRecords, MeasurementRecordsReadBackAsTheWalkShowedThem)
{
    // The low byte of the first word is the month: 0x0D is 13, against 4 in the dated case. The
    // low byte of the second is the hour: 0x19 is 25, against 8. 0x8000 is the sign bit over a
    // magnitude of zero, which plain integer arithmetic would not keep apart from 0.
    const MeasurementCase cases[] = {
        {"voltage, month 13, negative zero currents", LogKind::Vol,
         {0x090D, 0x1108, 0x1E05, 535, 0x8000, 0x8000, 0x00FB, 2235, 2240}},
        {"resistance, hour 25, negative zero ambient", LogKind::Rst,
         {0x0904, 0x1119, 0x1E05, 535, 0x8001, 0x0064, 0x8000, 437}},
        {"group voltage/current, no stamp at all", LogKind::GroupVI, {0, 0, 0, 5350, 0x8000}},
        {"temperature, dated, negative zero points", LogKind::Tmpr, {0x0904, 0x1108, 0x1E05, 0x8000, 0x00FA, 0x8000}},
        {"tie-bar, erased stamp", LogKind::Inter, {0xFFFF, 0xFFFF, 0xFFFF, 12, 65535}},
    };
    for (const MeasurementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shown = decodeHistoryRecord(c.kind, c.words);
        ASSERT_TRUE(shown);
        const auto timed = timedRecordsOf({*shown});
        ASSERT_EQ(timed.size(), 1u);
        // The record takes the route of a real walk: decoded, timed, turned into a stored record,
        // put and read back.
        const store::StoredRecord kept = keepAndReadBack(storeKindOf(c.kind), storedRecordsOf(timed).at(0));
        EXPECT_EQ(json(kept.record), json(historyRecordJson(*shown)));
        // The stamp text is filled only when the stamp gives no date. The dated temperature case
        // must therefore come back with an empty one, the other four with their raw stamp as text.
        EXPECT_EQ(kept.stamp, stampDateTime(shown->stamp) ? "" : stampText(shown->stamp, kHistoryStampGap));
        const auto back = historyRecordFromJson(c.kind, kept.record);
        ASSERT_TRUE(back);
        EXPECT_EQ(shownTexts(*back), shownTexts(*shown));
        // Stricter than the texts: a field that differs without showing in the row is caught here.
        EXPECT_EQ(*back, *shown);
    }
}

TEST(KeptRecords, CapacityMonthEventAndAlarmRecordsReadBackAsTheWalkShowedThem)
{
    CapRecord cap;
    // Both head stamps carry month 13, so the record as a whole has no valid time although its
    // other fields are ordinary.
    cap.head = {{24, 13, 3, 9, 0, 0}, {24, 13, 3, 17, 0, 0}, 480, 7, 1801, 3, 1822, 2};
    cap.samples.push_back({{24, 13, 3, 9, 0, 0}, 535, 0x8000, {2100, 2101}});
    // 0x8064 is the sign bit plus 100 tenths, a current of -10.0, next to the negative zero of the
    // first sample.
    cap.samples.push_back({{24, 13, 3, 17, 0, 0}, 480, 0x8064, {1801, 1822}});
    // Head labels first, then the cells of each sample row in order. Used before and after the
    // trip, so a difference can only come from the record itself.
    auto capTexts = [](const CapRecord& r) {
        std::vector<std::string> t;
        for (const auto& label : capHeadLabelTexts(r.head, false)) t.push_back(label);
        for (std::size_t j = 0; j < r.samples.size(); ++j)
            for (const auto& cell : capSampleRowTexts(j, r.samples[j])) t.push_back(cell);
        return t;
    };
    MonthRecord month;
    month.year = 24;
    month.month = 13;
    month.condition = 3;
    auto monthTexts = [](const MonthRecord& r) {
        std::vector<std::string> t{yearMonthText(r)};
        for (const auto& v : monthRowValues(r)) t.push_back(v);
        return t;
    };
    const EventRecord event{{0, 0, 0, 0, 0, 0}, true, false, 17};
    const AlarmRecord alarm{{24, 11, 3, 25, 0, 0}, 2, 3, 3, false, 6, 2235};

    // The four record types share no base, so each case brings its own parser and formatter in
    // shownBack, and one loop can run them all.
    struct Case {
        const char* what;
        store::HistoryKind kind;
        TimedRecordJson walked;
        std::vector<std::string> shown;
        std::function<std::optional<std::vector<std::string>>(const QJsonObject&)> shownBack;
    };
    const Case cases[] = {
        {"capacity, month 13, a negative zero current", store::HistoryKind::Cap, timedCapRecords({cap}).at(0),
         capTexts(cap),
         [&](const QJsonObject& o) { return textsOf(capRecordFromJson(o), capTexts); }},
        {"month 13", store::HistoryKind::Month, timedMonthRecords({month}).at(0), monthTexts(month),
         [&](const QJsonObject& o) { return textsOf(monthRecordFromJson(o), monthTexts); }},
        {"event, no stamp at all", store::HistoryKind::Event, timedEventRecords(eventTextsOf(0), {event}).at(0),
         eventRowTexts(eventTextsOf(0), event),
         [](const QJsonObject& o) {
             return textsOf(eventRecordFromJson(o), [](const EventRecord& r) { return eventRowTexts(eventTextsOf(0), r); });
         }},
        {"alarm, hour 25", store::HistoryKind::Alarm, timedAlarmRecords(alarmTextsOf(0), {alarm}).at(0),
         alarmRowTexts(alarmTextsOf(0), alarm),
         [](const QJsonObject& o) {
             return textsOf(alarmRecordFromJson(o), [](const AlarmRecord& r) { return alarmRowTexts(alarmTextsOf(0), r); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the case itself: with a valid time the record would be kept by date and the stamp
        // route would go untested.
        ASSERT_FALSE(c.walked.time.isValid());
        const auto kept = keepAndReadBack(c.kind, {c.walked.time, c.walked.record, c.walked.stamp});
        EXPECT_EQ(kept.stamp, c.walked.stamp);
        EXPECT_EQ(json(kept.record), json(c.walked.record));
        EXPECT_EQ(c.shownBack(kept.record), c.shown);
    }
    // Above, both sides pass through the same formatter and would agree even if it dropped the
    // sign. This pins the text; the current is the last cell of a sample row.
    EXPECT_EQ(capSampleRowTexts(0, cap.samples[0]).back(), "-0.0") << "the negative zero as the walk shows it";
}
