// battctl with hostile or mistaken input: values it refuses and says why in a few words, texts
// from the files and the journal that reach the terminal escaped, and a password in a URL that
// is never repeated.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "journal/AlarmJournal.h"
#include "records/EventAlarmRecords.h"
#include "records/RecordCopies.h"
#include "store/HistoryStore.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::runProgram;

namespace {

struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string said;                 // stands on stderr
    std::string never = "s3cret";     // stands neither on stderr nor in the global log
    std::string mqttIni = {};         // Mqtt.ini of the program root, when not empty
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class BattctlRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BattctlRefuses, SaysWhyInAFewWords_PrintsNothing_RepeatsNoPassword)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    if (!c.mqttIni.empty()) bmtest::writeFileBytes(root / "Mqtt.ini", c.mqttIni);
    const auto r = runProgram("battctl", c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 300u) << r.err;
    EXPECT_EQ(r.err.find(c.never), std::string::npos) << r.err;
    EXPECT_EQ(bmtest::globalLogText().find(c.never), std::string::npos);
}

std::vector<std::string> stationAdd(const std::string& ip)
{
    return {"station", "add", "--id", "1", "--name", "甲", "--ip", ip, "--unit", "1", "--type", "0"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BattctlRefuses,
    ::testing::Values(
        RefusalCase{"CrcOfLetters", {"crc", "xyz"}, 2, "\"xyz\" is no bytes in hex"},
        RefusalCase{"CrcOfHalfAByte", {"crc", "120"}, 2, "\"120\" is no bytes in hex"},
        RefusalCase{"CrcOfNothing", {"crc", ""}, 2, "\"\" is no bytes in hex"},
        RefusalCase{"CheckOfARequestNotHex", {"check", "read", "serial", "0", "1203G1C8000106AB", "1203020011FD8B"}, 2,
                    "is no bytes in hex"},
        RefusalCase{"IpPartOver255", stationAdd("1.2.3.400"), 2, "\"1.2.3.400\" is neither an IPv4 address"},
        RefusalCase{"IpShortForm", stationAdd("10.1"), 2, "\"10.1\" is neither an IPv4 address"},
        RefusalCase{"IpNeitherNorName", stationAdd("unit 7"), 2, "\"unit 7\" is neither an IPv4 address"},
        RefusalCase{"IpNameWithoutLetters", stationAdd("0x7f.1"), 2, "\"0x7f.1\" is neither an IPv4 address"},
        RefusalCase{"IpNameLongerThanTheField", stationAdd("station-7.plant.example"), 2,
                    "longer than the 20 characters"},
        RefusalCase{"LinkPartOver255", {"read", "1.2.3.400:4002", "0", "1", "1", "1", "1"}, 2,
                    "\"1.2.3.400\" is neither an IPv4 address"},
        RefusalCase{"StationZero", {"alarms", "--station", "0"}, 2, "a whole number from 1 to 2147483647"},
        RefusalCase{"JournalIdBeyond64Bits", {"alarms", "ack", "99999999999999999999", "--as", "op"}, 2,
                    "a whole number from 1 to 9223372036854775807"},
        RefusalCase{"NoSweeps", {"poll", "--sweeps", "0"}, 2, "a whole number from 1 to 2147483647"},
        RefusalCase{"StationBeyond32Bits", {"history", "--station", "99999999999", "--group", "1", "vol"}, 2,
                    "a whole number from -2147483648 to 2147483647"},
        RefusalCase{"GroupBeyond32Bits", {"realtime", "--station", "1", "--group", "4294967297"}, 2,
                    "a whole number from -2147483648 to 2147483647"},
        RefusalCase{"JournalDaysReversed", {"alarms", "--from", "2026-02-01", "--to", "2026-01-01"}, 2,
                    "--from 2026-02-01 is after --to 2026-01-01"},
        RefusalCase{"KeptDaysReversed",
                    {"history", "--station", "1", "--group", "1", "vol", "--stored", "--from", "2026-02-01", "--to",
                     "2026-01-01"},
                    2, "--from 2026-02-01 is after --to 2026-01-01"},
        RefusalCase{"PasswordInTheQuery", {"poll", "--sweeps", "1", "--mqtt", "mqtt://127.0.0.1:1883?password=s3cret"}, 1,
                    "\"mqtt://127.0.0.1:1883?...\""},
        RefusalCase{"PasswordInTheFragment", {"poll", "--sweeps", "1", "--mqtt", "mqtt://127.0.0.1#password=s3cret"}, 1,
                    "\"mqtt://127.0.0.1#...\""},
        RefusalCase{"PasswordAfterAPath", {"poll", "--sweeps", "1", "--mqtt", "mqtts://broker/x?password=s3cret"}, 1,
                    "\"mqtts://broker/x?...\""},
        RefusalCase{"PasswordInAnotherScheme", {"poll", "--sweeps", "1", "--mqtt", "tcp://u:s3cret@broker?password=s3cret"},
                    1, "\"tcp://...@broker?...\""},
        RefusalCase{"PasswordInAnArgumentNobodyTakes", {"poll", "mqtt://broker?password=s3cret"}, 2, "mqtt://broker?..."},
        RefusalCase{"PasswordInTheSettingsUrl",
                    {"poll", "--sweeps", "1", "--mqtt"},
                    1,
                    "Mqtt.ini url: broker URL \"mqtt://broker:1883?...\"",
                    "s3cret",
                    "[MQTT]\nurl=mqtt://broker:1883?password=s3cret\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The journal of a site whose names came from its files and whose notes people typed.
class BattctlJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto user = runProgram("battctl", {"user", "add", "op", "--operator"}, "pw2\npw2\n");
        ASSERT_EQ(user.exitCode, 0) << user.err;
        bm::journal::AlarmJournal j;
        ASSERT_TRUE(j.open());
        const bm::journal::GroupRef g{1, 1, "一号站\x1b[2J", "1#\t组"};
        // 单体电压 and 组压 raised: rows 1 and 2.
        ASSERT_TRUE(j.recordAlarmWord(g, 0x0011, raisedAt));
        auto acked = j.acknowledge({1}, "op", "已查看\n2099-01-01T00:00:00\t一号站\t1#组\t单体电压\tcleared", ackedAt);
        ASSERT_TRUE(acked);
        ASSERT_EQ(acked.value, std::vector<std::int64_t>{1});
    }
    bmtest::TempRoot root;
    const QDateTime raisedAt{QDate(2026, 1, 2), QTime(10, 0, 0)};
    const QDateTime ackedAt{QDate(2026, 1, 2), QTime(10, 5, 0)};
};

TEST_F(BattctlJournal, NamesAndNotesAreEscaped_EachRowOneLineOfNineColumns)
{
    const auto r = runProgram("battctl", {"alarms"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string at = bm::journal::timeText(raisedAt), ack = bm::journal::timeText(ackedAt);
    EXPECT_EQ(r.out, "1\t" + at + "\t一号站\\x1B[2J\t1#\\x09组\t单体电压\traised\top\t" + ack +
                         "\t已查看\\x0A2099-01-01T00:00:00\\x09一号站\\x091#组\\x09单体电压\\x09cleared\n"
                         "2\t" + at + "\t一号站\\x1B[2J\t1#\\x09组\t组压\traised\t-\t-\t-\n");
}

TEST_F(BattctlJournal, AnIdGivenTwice_IsAcknowledgedAndToldOnce)
{
    const auto r = runProgram("battctl", {"alarms", "ack", "2", "2", "--as", "op"}, "pw2\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "acknowledged 2\n");
    EXPECT_EQ(r.err, "");
}

TEST(BattctlKeptAlarms, CellIsANumberInJson_TheGridsTextInTheTextForm)
{
    bmtest::TempRoot root;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"station", "add", "--id", "1", "--name", "站", "--ip", "127.0.0.1", "--unit", "1", "--type", "0"},
             {"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24"}}) {
        const auto r = runProgram("battctl", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Kept as a walk keeps it (cell 7, its voltage restored).
    const auto alarm = bm::decodeAlarmRecord(std::vector<std::uint16_t>{0x2601, 0x0210, 0x0000, 0x0203, 7, 0x8006, 2235});
    ASSERT_TRUE(alarm);
    {
        std::vector<bm::store::StoredRecord> kept;
        for (const auto& t : bm::timedAlarmRecords(bm::alarmTextsOf(0), {*alarm})) kept.push_back({t.time, t.record, t.stamp});
        bm::store::HistoryStore store;
        ASSERT_TRUE(store.open());
        ASSERT_TRUE(store.put(bm::store::HistoryKind::Alarm, 1, 1, kept));
    }
    const auto json = runProgram("battctl", {"history", "--station", "1", "--group", "1", "alarm", "--stored", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["records"].toArray();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject r = records[0].toObject();
    EXPECT_TRUE(r["cell"].isDouble()) << json.out;
    EXPECT_EQ(r["cell"].toInt(), 7);
    EXPECT_EQ(r["value"].toInt(), 2235);
    EXPECT_EQ(r["content"].toString().toStdString(), "单体电压恢复");

    const auto text = runProgram("battctl", {"history", "--station", "1", "--group", "1", "alarm", "--stored"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("\t007\t单体电压恢复\t"), std::string::npos) << text.out;
}

}  // namespace
