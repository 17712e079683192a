// battctl history for the capacity, monthly, event and alarm logs against battsim over loopback
// UDP: the capacity log in both sample layouts, the texts of the month, event and alarm windows,
// and the text form beside the JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUdpSocket>

#include "protocol/Frames.h"
#include "protocol/LinkTarget.h"
#include "protocol/uConst.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::runProgram;

namespace {

// Shared by the scenario, the registration and the capacity checks, so the cells battsim
// simulates, the cells battctl is told of and the cells expected in each sample cannot drift
// apart.
constexpr int kCells = 24;

// The clock is fixed because the month test depends on it: December 2024 makes November the newest
// month analysed. Types 2 and 5 get tiebars = 0, the others 5.
std::string Scenario(int type)
{
    return "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = " + std::to_string(type) +
           "\ncells = " + std::to_string(kCells) + "\ntemps = 6\ntiebars = " + (type == 2 || type == 5 ? "0" : "5") +
           "\n";
}

// The station goes in before the group, since the group names station 1. ASSERT_EQ leaves only
// this helper when a command fails; the calling test goes on and fails at its own checks.
void registerStations(int type, const std::string& udp)
{
    const auto colon = udp.rfind(':');
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port",
              udp.substr(colon + 1), "--unit", "1", "--type", std::to_string(type)},
             {"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", std::to_string(kCells)}}) {
        const auto r = runProgram("battctl", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
}

// Sets the record count of a log head of unit 1, group 1, as any program on the line could.
bool setLogCount(const std::string& udp, int type, int headAddr, unsigned count)
{
    const auto colon = udp.rfind(':');
    bm::LinkTarget t;
    t.EquiType = type;
    t.CTRLM_Addr = 1;
    t.BatGroupID = 1;
    // The record count is written to the register right after headAddr; the register at headAddr
    // itself is left as it was.
    const bm::Bytes frame = bm::textToBytes(bm::writeRequestFor(t, headAddr + 1, count));
    QUdpSocket s;
    s.writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                    QHostAddress(QString::fromStdString(udp.substr(0, colon))), std::stoi(udp.substr(colon + 1)));
    // True as soon as a datagram arrives within 3 s. Waiting for the answer keeps the next battctl
    // run from starting while the write is still on its way.
    return s.waitForReadyRead(3000);
}

// Output that does not parse is reported here but does not stop the test: the result is then an
// empty array, and the size check each caller makes next fails as well.
QJsonArray Records(const std::string& out)
{
    QJsonParseError err{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out), &err).object();
    EXPECT_EQ(err.error, QJsonParseError::NoError) << out;
    return o["records"].toArray();
}

// One station of the type, its group registered; `kind` walked with --json, then without it on a
// log cut down to its first `textRecords` records (0: no text walk) to keep the test short.
struct Walk {
    // `text` stays default-constructed when no text walk was asked for, so a test may look at it
    // only if it passed a non-zero `textRecords`.
    bmtest::RunResult json, text;
};

// Runs both walks against one simulator and returns only captured output, since the simulator and
// its root are gone when it returns. The JSON walk must come first: it sees the full log, and
// cutting the log afterwards shortens only the text walk. For events that is 37 records as JSON
// and 2 as text.
Walk walkLog(int type, const char* kind, int textRecords)
{
    // Declared before the simulator, so it is destroyed after it.
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(type), {"--udp", "127.0.0.2:0"});
    // EXPECT, not ASSERT: googletest's ASSERT macros return without a value and so do not compile
    // in a function that returns a Walk.
    EXPECT_TRUE(sim.ready()) << sim.errors();
    registerStations(type, sim.udp().at(0));
    Walk w;
    w.json = runProgram("battctl", {"history", "--station", "1", "--group", "1", kind, "--json"}, {}, 60000);
    if (textRecords == 0) return w;
    // The type must have a profile, as the result is dereferenced unchecked; every type the tests
    // pass here is a known one.
    const bm::TRegProfile p = *bm::profileOf(type);
    // The keys are the words battctl takes for its logs, so `kind` serves both as argument and as
    // key. A kind outside these four makes heads.at() throw.
    const std::map<std::string, int> heads{{"cap", p.CapLog.HeadAddr}, {"month", p.MonthLog.HeadAddr},
                                           {"event", p.EventLog.HeadAddr}, {"alarm", p.AlarmLog.HeadAddr}};
    EXPECT_TRUE(setLogCount(sim.udp().at(0), type, heads.at(kind), static_cast<unsigned>(textRecords)));
    w.text = runProgram("battctl", {"history", "--station", "1", "--group", "1", kind}, {}, 60000);
    return w;
}

// A missing field or one that is not a string becomes an empty string, so it shows up as a failed
// comparison and not as a crash.
std::string stdText(const QJsonValue& v) { return v.toString().toStdString(); }
// The alarm grid's cell column: the JSON number in three digits.
std::string cellText(const QJsonValue& v) { return QString::asprintf("%03d", v.toInt()).toStdString(); }

}  // namespace

// The parameter is the equipment type. The fixture holds no state; every instance gets its own
// simulator from walkLog.
class BattctlCapRecords : public ::testing::TestWithParam<int> {};

// battsim keeps two discharge tests (one in a ring of one slot) of 33 row-wise or 97 column-wise
// samples, a 0.1 C discharge of eight hours.
TEST_P(BattctlCapRecords, BothBigRecordsWithTheirSamplesAndCells)
{
    const int type = GetParam();
    // These three types use the column-wise layout, which decides both the sample count and the
    // colon in the text form.
    const bool columnWise = type == 5 || type == 6 || type == 10;
    // One type of each layout is enough for the text form: 0 is row-wise, 10 column-wise. The
    // other types skip the second walk.
    const bool withText = type == 0 || type == 10;
    const Walk w = walkLog(type, "cap", withText ? 1 : 0);
    ASSERT_EQ(w.json.exitCode, 0) << w.json.err;
    const QJsonArray records = Records(w.json.out);
    // A type whose ring has a single slot can hold only one of the two tests: min(2, 1) expects 1
    // record, a larger ring 2.
    ASSERT_EQ(records.size(), std::min(2, bm::profileOf(type)->CapLog.Capacity));
    // Every part has a fixed width, with the year first and two spaces before the time, as in
    // "24-12-15  10:45:07". That is what lets the checks below compare times as plain strings.
    const QRegularExpression stamp("^\\d\\d-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d$");
    for (const auto& v : records) {
        const QJsonObject r = v.toObject();
        EXPECT_TRUE(stamp.match(r["start"].toString()).hasMatch()) << stdText(r["start"]);
        EXPECT_LT(r["start"].toString(), r["end"].toString());
        EXPECT_GT(r["capacity"].toDouble(), 0);
        const QJsonArray samples = r["samples"].toArray();
        ASSERT_EQ(samples.size(), columnWise ? 97 : 33);
        // Starts null, which sorts before any non-empty string, so the first sample passes if it
        // has a time. A sample without one fails, because an empty string is not greater than the
        // one before.
        QString previous;
        for (const auto& sv : samples) {
            const QJsonObject s = sv.toObject();
            // The time block of the column-wise layout comes last: each sample still has its own.
            EXPECT_LT(previous, s["time"].toString());
            previous = s["time"].toString();
            EXPECT_GT(s["voltage"].toDouble(), 40);
            EXPECT_LT(s["current"].toDouble(), 0) << "discharging";
            const QJsonArray cells = s["cells"].toArray();
            // Must be an ASSERT, because cells[0] is read next.
            ASSERT_EQ(cells.size(), kCells);
            EXPECT_GT(cells[0].toDouble(), 1.5);
            EXPECT_LT(cells[0].toDouble(), 15);  // type 1 keeps 12 V blocks
        }
        // The record's start is the time of its first sample, not a separate moment before it.
        EXPECT_EQ(samples[0].toObject()["time"], r["start"]);
    }

    // For these types walkLog made no text walk, so w.text holds nothing to check.
    if (!withText) return;
    ASSERT_EQ(w.text.exitCode, 0) << w.text.err;
    const QJsonObject first = records[0].toObject();
    EXPECT_EQ(w.text.out.find("[2]"), std::string::npos) << "one big record: one page";
    // The row-wise text uses the full-width colon and the column-wise text the ASCII one. The
    // search compares bytes, so the two are not interchangeable.
    const std::string colon = columnWise ? ":" : "：";
    EXPECT_NE(w.text.out.find("电池容量记录\n站点名称: 站\n电池组名称: 1#组\n\n[1]\n开始时间" + colon + stdText(first["start"])),
              std::string::npos)
        << w.text.out.substr(0, 400);
    char cell[32];
    // The newlines on both sides pin the whole row: for 2.05 V it is "\n1\t2.050\n". Joined to the
    // column heading below, it proves that cell 1 comes directly under the heading with three
    // decimals.
    std::snprintf(cell, sizeof cell, "\n1\t%.3f\n", first["samples"][0]["cells"][0].toDouble());
    EXPECT_NE(w.text.out.find("\n电池号\t电压(V)" + std::string(cell)), std::string::npos);
}

// The lambda names the instances Type0, Type1 and so on, so a failure shows the equipment type and
// not just its position in the list.
INSTANTIATE_TEST_SUITE_P(RowWiseAndColumnWise, BattctlCapRecords, ::testing::Values(0, 1, 2, 3, 5, 6, 10),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(BattctlMonthRecords, TwelveMonthsWithTheirConditionTextsAndRows)
{
    // All twelve months are kept for the text walk, because the text check below looks at the last
    // record; a shorter log would cut off just that one.
    const Walk w = walkLog(0, "month", 12);
    ASSERT_EQ(w.json.exitCode, 0) << w.json.err;
    const QJsonArray records = Records(w.json.out);
    ASSERT_EQ(records.size(), 12);
    // A record may carry any of these four texts; which month gets which is left open.
    const std::set<std::string> conditions{"良好", "一般", "需个别更换", "需整组更换"};
    for (const auto& v : records) {
        const QJsonObject r = v.toObject();
        EXPECT_TRUE(conditions.count(stdText(r["condition_text"]))) << stdText(r["condition_text"]);
        const QJsonArray rows = r["rows"].toArray();
        ASSERT_EQ(rows.size(), 10);
        // The first row repeats the record's own condition, so the two must agree.
        EXPECT_EQ(rows[0].toObject()["label"], "总体运行情况");
        EXPECT_EQ(rows[0].toObject()["value"], r["condition_text"]);
    }
    // With the clock at 2024-12-15 the last record must be November 2024. The double hyphen is
    // part of the text.
    const QJsonObject last = records.last().toObject();
    EXPECT_EQ(stdText(last["year_month"]), "24--11") << "the newest analysis is of the month before the station's clock";
    ASSERT_EQ(w.text.exitCode, 0);
    EXPECT_NE(w.text.out.find("年-月: 24--11\n总体运行情况\t" + stdText(last["condition_text"]) + "\n"), std::string::npos)
        << w.text.out;
}

struct FamilyCase {
    int type;
    const char* code19;  // the event text the device family gives code 19
};

class BattctlEventRecords : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(BattctlEventRecords, TextsOfTheTypesFamily)
{
    const FamilyCase c = GetParam();
    // Two records are enough for the text form, as only its first row is checked; the 37 expected
    // below come from the JSON walk made before the cut.
    const Walk w = walkLog(c.type, "event", 2);
    ASSERT_EQ(w.json.exitCode, 0) << w.json.err;
    const QJsonArray records = Records(w.json.out);
    ASSERT_EQ(records.size(), 37);
    // A set, because the check is only that each text occurs at least once, whatever its order or
    // number of repeats.
    std::set<std::string> texts;
    for (const auto& v : records) {
        const QJsonObject r = v.toObject();
        texts.insert(stdText(r["text"]));
        // `level` is the wording of the `important` flag, so the two may never disagree.
        EXPECT_EQ(stdText(r["level"]), r["important"].toBool() ? "重要" : "一般");
    }
    for (const char* t : {"电源重启", "内阻测试开始", "内阻测试结束", "放电开始", "放电结束", "单体电压报警", "单体电压恢复",
                          "通讯故障", "通讯恢复", c.code19})
        EXPECT_TRUE(texts.count(t)) << t;
    ASSERT_EQ(w.text.exitCode, 0);
    const QJsonObject first = records[0].toObject();
    // Heading and first row are searched for as one string, so the row must follow the heading
    // directly and be the same record that comes first in the JSON.
    EXPECT_NE(w.text.out.find("时间\t对象号\t事件类型\n" + stdText(first["date"]) + " " + stdText(first["time"]) + "\t" +
                              stdText(first["text"]) + "\t" + stdText(first["level"]) + "\n"),
              std::string::npos)
        << w.text.out;
}

// One type stands for each family; what sets them apart here is the text of code 19.
INSTANTIATE_TEST_SUITE_P(families, BattctlEventRecords,
                         ::testing::Values(FamilyCase{0, "内阻测试数据上传异常"}, FamilyCase{1, "内阻测试回路电压异常"}),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

TEST(BattctlAlarmRecords, TextsOfTheAlarmWindowForTheSensorFamily)
{
    const Walk w = walkLog(2, "alarm", 2);
    ASSERT_EQ(w.json.exitCode, 0) << w.json.err;
    const QJsonArray records = Records(w.json.out);
    // The alarm ring is expected full, so the number of records is the capacity in the profile of
    // type 2.
    ASSERT_EQ(records.size(), bm::profileOf(2)->AlarmLog.Capacity);
    // The detailed checks below run only for records with a certain content. Without these flags
    // the test would pass even if no such record came.
    bool sensor = false, comm = false;
    for (const auto& v : records) {
        const QJsonObject r = v.toObject();
        // Holds in both directions: a cleared alarm ends in 恢复, and one still raised does not.
        EXPECT_EQ(r["cleared"].toBool(), stdText(r["content"]).ends_with("恢复")) << stdText(r["content"]);
        EXPECT_FALSE(stdText(r["level"]).empty());
        EXPECT_FALSE(stdText(r["kind"]).empty());
        EXPECT_TRUE(r["cell"].isDouble()) << stdText(r["content"]);  // a number, as in the other kinds
        if (stdText(r["content"]) == "电池温度传感器报警") {
            sensor = true;
            EXPECT_EQ(stdText(r["text"]), "2");
        }
        if (stdText(r["content"]) == "通讯故障") {
            comm = true;
            EXPECT_EQ(stdText(r["text"]), "RC2-02");
            EXPECT_EQ(stdText(r["level"]), "紧急");
            EXPECT_EQ(stdText(r["kind"]), "通讯故障");
        }
    }
    EXPECT_TRUE(sensor);
    EXPECT_TRUE(comm);
    ASSERT_EQ(w.text.exitCode, 0);
    const QJsonObject r = records[0].toObject();
    // The whole row is compared in grid order. Here the cell is padded to three digits, so a JSON
    // cell of 5 has to appear as "005".
    EXPECT_NE(w.text.out.find("时间\t报警类型1\t报警类型2\t电池编号\t报警内容\t报警值\n" + stdText(r["date"]) + " " + stdText(r["time"]) +
                              "\t" + stdText(r["level"]) + "\t" + stdText(r["kind"]) + "\t" + cellText(r["cell"]) + "\t" + stdText(r["content"]) +
                              "\t" + stdText(r["text"]) + "\n"),
              std::string::npos)
        << w.text.out;
}

// Compares what a walk prints with what --stored prints afterwards, so each kind has to be walked
// before its stored records are asked for.
TEST(BattctlKeptRecords, WalkedRecordsReadBackFromTheStoreAlike)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(10), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(10, sim.udp().at(0));
    for (const char* kind : {"cap", "event"}) {
        const auto walked = runProgram("battctl", {"history", "--station", "1", "--group", "1", kind, "--json"}, {}, 60000);
        ASSERT_EQ(walked.exitCode, 0) << walked.err;
        // Read twice, kept once.
        if (std::string(kind) == "cap") {
            // A second walk over the same log must add nothing to the store; duplicates would make
            // the stored array longer than the walked one.
            ASSERT_EQ(runProgram("battctl", {"history", "--station", "1", "--group", "1", kind}, {}, 60000).exitCode, 0);
        }
        const auto kept =
            runProgram("battctl", {"history", "--station", "1", "--group", "1", kind, "--stored", "--json"});
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        const QJsonArray a = Records(walked.out), b = Records(kept.out);
        // Two empty arrays would compare equal and prove nothing, and first() needs at least one
        // element.
        ASSERT_FALSE(a.isEmpty());
        if (std::string(kind) == "cap") {
            // Capacity records are compared in full, with their samples and cells, so nothing may
            // be lost or rounded on the way through the store.
            EXPECT_EQ(b, a);
        } else {
            // Kept in time order; the walk starts at the ring's oldest record, so both agree.
            ASSERT_EQ(b.size(), a.size());
            EXPECT_EQ(b.first(), a.first());
        }
    }
}
