/*
 * Checks how the register words of a history record become a record, display texts and JSON, and
 * how JSON becomes a record again. The inputs are one fixed time stamp followed by the words of
 * the kind under test, and decoding comes first because texts and JSON are made from the decoded
 * record. Value texts and the JSON round trip run from parameter tables, so a new case is a new
 * row there. Further tests cover what is refused: records too short for their kind, incomplete or
 * out-of-range objects, and stamps that are no date.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "history/HistoryRecord.h"

using namespace bm;

namespace {

// 09-04-17 08:30:05
const std::vector<std::uint16_t> kStamp = {0x0904, 0x1108, 0x1E05};

// Puts the stamp in front of the given words. Its bytes are year 9, month 4, then day 17 (0x11),
// hour 8, then minute 30 (0x1E), second 5.
std::vector<std::uint16_t> with(std::vector<std::uint16_t> tail)
{
    std::vector<std::uint16_t> w = kStamp;
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

// Compact text with the keys in alphabetical order, as QJsonObject keeps them sorted. The expected
// strings below have to be written in that order.
std::string json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

}  // namespace

struct ValueCase {
    LogKind kind;
    std::uint16_t word;
    const char* text;
};

class HistoryValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HistoryValues, TextOfAWord)
{
    EXPECT_EQ(historyValueText(GetParam().kind, GetParam().word), GetParam().text);
}

// Cell voltages are thousandths with three decimals, 12 giving 0.012. Temperatures are tenths with
// the sign in the top bit: 0x8014 is 20 tenths, negative, so -2.0. Resistances are plain unsigned
// numbers over the full range to 65535, with no sign bit.
INSTANTIATE_TEST_SUITE_P(
    table, HistoryValues,
    ::testing::Values(ValueCase{LogKind::Vol, 2235, "2.235"}, ValueCase{LogKind::Vol, 12, "0.012"},
                      ValueCase{LogKind::Rst, 437, "437"}, ValueCase{LogKind::Tmpr, 0x8014, "-2.0"},
                      ValueCase{LogKind::Tmpr, 0x00FA, "25.0"}, ValueCase{LogKind::Tmpr, 0x00FB, "25.1"},
                      ValueCase{LogKind::Inter, 65535, "65535"}, ValueCase{LogKind::Inter, 0, "0"}));

TEST(HistoryText, GroupValuesOfACellRecord)
{
    // group voltage 53.5 V, float current 0x8005, charge current 0x0064, ambient 0x00FB
    const auto r = decodeHistoryRecord(LogKind::Vol, with({535, 0x8005, 0x0064, 0x00FB, 2235, 2240}));
    ASSERT_TRUE(r);
    // The row holds the stamp and the four group values in register order. The two cell words are
    // not part of it and stay raw in values.
    EXPECT_EQ(historyRowTexts(*r),
              (std::vector<std::string>{"09-04-17    08:30:05", "53.5", "-0.5", "10.0", "25.1"}));
    EXPECT_EQ(r->values, (std::vector<std::uint16_t>{2235, 2240}));
}

TEST(HistoryText, GroupVoltageCurrentRecord)
{
    // The row of this kind starts with the time alone, without the date. 0x8000 is a set sign with
    // magnitude 0 and keeps its minus as "-0.0". The pairs hold int, hence the cast to a register
    // word.
    for (auto [word, text] : {std::pair{0x8064, "-10.0"}, std::pair{0x0064, "10.0"}, std::pair{0x8000, "-0.0"}}) {
        const auto r = decodeHistoryRecord(LogKind::GroupVI, with({5350, static_cast<std::uint16_t>(word)}));
        ASSERT_TRUE(r);
        EXPECT_EQ(historyRowTexts(*r), (std::vector<std::string>{"08:30:05", "535.0", text}));
        EXPECT_TRUE(r->values.empty());
    }
}

TEST(HistoryRecord, TooShortForItsHeader_IsNoRecord)
{
    // Each kind has a least length. Cell voltage needs four group values after the stamp and gets
    // three; voltage and current needs two and gets none.
    EXPECT_FALSE(decodeHistoryRecord(LogKind::Vol, with({535, 0, 0})));
    EXPECT_FALSE(decodeHistoryRecord(LogKind::GroupVI, kStamp));
    EXPECT_FALSE(decodeHistoryRecord(LogKind::Month, with({1, 2})));
    const auto t = decodeHistoryRecord(LogKind::Tmpr, kStamp);  // no points: still a record
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->values.empty());
}

// words are the registers as read, json the exact compact text expected for them.
struct JsonCase {
    LogKind kind;
    std::vector<std::uint16_t> words;
    const char* json;
};

class HistoryJson : public ::testing::TestWithParam<JsonCase> {};

// Compares text first, then the record rebuilt from that text with the decoded one. A refused
// object would be an empty optional and so differ from r, which is known to hold a record.
TEST_P(HistoryJson, ObjectAndBack)
{
    const JsonCase& c = GetParam();
    const auto r = decodeHistoryRecord(c.kind, c.words);
    ASSERT_TRUE(r);
    const QJsonObject o = historyRecordJson(*r);
    EXPECT_EQ(json(o), c.json);
    // Through text and back, as the store keeps it.
    const QJsonObject again = QJsonDocument::fromJson(QByteArray::fromStdString(json(o))).object();
    EXPECT_EQ(historyRecordFromJson(c.kind, again), r);
}

// Numbers are stored in display units: 535 becomes 53.5 and cell word 65535 becomes 65.535. The
// negative_zero paths let 0x8000 come back as 0x8000 instead of 0, without which the comparison
// with the decoded record would fail. Test names are the row index, which is unique and valid as a
// name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HistoryJson,
    ::testing::Values(
        JsonCase{LogKind::GroupVI, with({535, 0x8064}),
                 R"({"current":-10,"date":"09-04-17","time":"08:30:05","voltage":53.5})"},
        JsonCase{LogKind::Vol, with({535, 0x8005, 0x0064, 0x00FB, 2235, 65535}),
                 R"({"ambient":25.1,"cells":[2.235,65.535],"current":10,"date":"09-04-17","float_current":-0.5,"time":"08:30:05","voltage":53.5})"},
        JsonCase{LogKind::Rst, with({535, 0, 0x8001, 0x8014, 437, 0}),
                 R"({"ambient":-2,"cells":[437,0],"current":-0.1,"date":"09-04-17","float_current":0,"time":"08:30:05","voltage":53.5})"},
        JsonCase{LogKind::Tmpr, with({0x8014, 0x00FA}), R"({"date":"09-04-17","points":[-2,25],"time":"08:30:05"})"},
        JsonCase{LogKind::Inter, with({65535, 12}), R"({"date":"09-04-17","points":[65535,12],"time":"08:30:05"})"},
        // Negative zeros: JSON numbers have none, so the object lists them.
        JsonCase{LogKind::GroupVI, with({535, 0x8000}),
                 R"({"current":0,"date":"09-04-17","negative_zero":["/current"],"time":"08:30:05","voltage":53.5})"},
        JsonCase{LogKind::Rst, with({535, 0x8000, 0, 0x8000, 437}),
                 R"({"ambient":0,"cells":[437],"current":0,"date":"09-04-17","float_current":0,"negative_zero":["/float_current","/ambient"],"time":"08:30:05","voltage":53.5})"},
        JsonCase{LogKind::Tmpr, with({0x8000, 0, 0x8000}),
                 R"({"date":"09-04-17","negative_zero":["/points/0","/points/2"],"points":[0,0,0],"time":"08:30:05"})"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(HistoryJson, BadObjects_AreRefused)
{
    // Text that is not valid JSON would give an empty object and be refused for that reason, so
    // the samples must stay well-formed to test what they are meant to.
    const auto parse = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    EXPECT_FALSE(historyRecordFromJson(LogKind::GroupVI, parse(R"({"date":"09-04","time":"08:30:05","voltage":1,"current":1})")));
    EXPECT_FALSE(historyRecordFromJson(LogKind::GroupVI, parse(R"({"date":"09-04-17","time":"08:30:05","current":1})")));
    EXPECT_FALSE(historyRecordFromJson(LogKind::GroupVI, parse(R"({"date":"09-04-17","time":"08:30:05","voltage":-1,"current":1})")));
    // 7000 V would be 70000 tenths, beyond the 65535 a register word can hold.
    EXPECT_FALSE(historyRecordFromJson(LogKind::GroupVI, parse(R"({"date":"09-04-17","time":"08:30:05","voltage":7000,"current":1})")));
    EXPECT_FALSE(historyRecordFromJson(LogKind::Tmpr, parse(R"({"date":"09-04-17","time":"08:30:05","points":[1,"x"]})")));
    EXPECT_FALSE(historyRecordFromJson(LogKind::Inter, parse(R"({"date":"09-04-17","time":"08:30:05"})")));
    // The cell list may be empty, but the float current, charge current and ambient temperature
    // are absent.
    EXPECT_FALSE(historyRecordFromJson(LogKind::Vol, parse(R"({"date":"09-04-17","time":"08:30:05","voltage":1,"cells":[]})")));
    EXPECT_FALSE(historyRecordFromJson(LogKind::Month, parse(R"({"date":"09-04-17","time":"08:30:05"})")));
}

TEST(HistoryJson, TimedRecords_ARecordWithoutADateGoesWithItsStamp)
{
    const auto good = *decodeHistoryRecord(LogKind::GroupVI, with({535, 1}));
    auto bad = good;
    // Month 13 makes the stamp no calendar date while the values stay good.
    bad.stamp.month = 13;
    // Both records are kept. The good one gets a time, year 9 read as 2009, and no stamp text; the
    // other gets an invalid time and its stamp as text, so nothing read is lost.
    const auto timed = timedRecordsOf({good, bad});
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].time, QDateTime(QDate(2009, 4, 17), QTime(8, 30, 5)));
    EXPECT_TRUE(timed[0].stamp.empty());
    EXPECT_FALSE(timed[1].time.isValid());
    EXPECT_EQ(timed[1].stamp, "09-13-17    08:30:05");
    EXPECT_EQ(timed[1].record["voltage"].toDouble(), 53.5);
}
