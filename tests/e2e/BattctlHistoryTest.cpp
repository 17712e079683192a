// battctl history against battsim over loopback UDP: every measurement log of every equipment
// type that keeps it, the text form, an empty log and a station that never answers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUdpSocket>

#include "protocol/Frames.h"
#include "protocol/LinkTarget.h"
#include "protocol/LogAddressing.h"
#include "protocol/uConst.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::runProgram;

namespace {

constexpr int kCells = 24, kTemps = 6;

int tieBars(int type) { return type == 2 || type == 5 ? 0 : 5; }

std::string Scenario(int type)
{
    return "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = " + std::to_string(type) +
           "\ncells = " + std::to_string(kCells) + "\ntemps = " + std::to_string(kTemps) +
           "\ntiebars = " + std::to_string(tieBars(type)) + "\n";
}

void registerStations(int type, const std::string& udp)
{
    const auto colon = udp.rfind(':');
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port",
              udp.substr(colon + 1), "--unit", "1", "--type", std::to_string(type)},
             {"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", std::to_string(kCells),
              "--temps", std::to_string(kTemps), "--tiebars", std::to_string(tieBars(type)), "--rcaps", "0"}}) {
        const auto r = runProgram("battctl", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
}

// Writes one register of unit 1, group 1, as any program on the line could.
bool writeRegister(const std::string& udp, int type, int addr, unsigned value)
{
    const auto colon = udp.rfind(':');
    bm::LinkTarget t;
    t.EquiType = type;
    t.CTRLM_Addr = 1;
    t.BatGroupID = 1;
    const bm::Bytes frame = bm::textToBytes(bm::writeRequestFor(t, addr, value));
    QUdpSocket s;
    s.writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                    QHostAddress(QString::fromStdString(udp.substr(0, colon))), std::stoi(udp.substr(colon + 1)));
    return s.waitForReadyRead(3000);
}

// The group voltage/current log keeps 720 records; three are enough here (the walk costs one
// request a record, 50 ms apart).
bool shortenGroupViLog(const std::string& udp, int type, int count)
{
    const auto profile = bm::profileOf(type);  // by value: keep it while its areas are used
    return writeRegister(udp, type, profile->GroupVILog.HeadAddr + 1, static_cast<unsigned>(count));
}

struct Case {
    int type;
    const char* kind;
};

std::vector<Case> allCases()
{
    std::vector<Case> out;
    for (int type : bm::kEquipmentTypes)
        for (const char* kind : {"vol", "rst", "groupvi", "tmpr", "inter"})
            if (std::string(kind) != "inter" || tieBars(type) > 0) out.push_back({type, kind});
    return out;
}

QJsonArray Records(const std::string& out)
{
    QJsonParseError err{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out), &err).object();
    EXPECT_EQ(err.error, QJsonParseError::NoError) << out;
    return o["records"].toArray();
}

}  // namespace

class BattctlHistory : public ::testing::TestWithParam<Case> {};

TEST_P(BattctlHistory, JsonRecordsOfTheSimulatedLog)
{
    const Case c = GetParam();
    const std::string kind = c.kind;
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(c.type), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(c.type, sim.udp().at(0));
    if (kind == "groupvi") {
        ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), c.type, 3));
    }

    const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", c.kind, "--json"}, {}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray records = Records(r.out);
    const bm::TRegProfile p = *bm::profileOf(c.type);
    const std::map<std::string, int> expected{
        {"vol", p.VolLog.Capacity}, {"rst", 7}, {"groupvi", 3}, {"tmpr", p.TmprLog.Capacity}, {"inter", 5}};
    ASSERT_EQ(records.size(), expected.at(kind));

    const QRegularExpression date("^\\d\\d-\\d\\d-\\d\\d$"), time("^\\d\\d:\\d\\d:\\d\\d$");
    QString previous;
    for (const auto& v : records) {
        const QJsonObject o = v.toObject();
        EXPECT_TRUE(date.match(o["date"].toString()).hasMatch()) << o["date"].toString().toStdString();
        EXPECT_TRUE(time.match(o["time"].toString()).hasMatch());
        const QString at = o["date"].toString() + o["time"].toString();
        EXPECT_LT(previous, at) << "walk order is oldest first";
        previous = at;
        if (kind == "groupvi") {
            EXPECT_GT(o["voltage"].toDouble(), 40);
            EXPECT_TRUE(o["current"].isDouble());
        } else if (kind == "vol" || kind == "rst") {
            const QJsonArray cells = o["cells"].toArray();
            ASSERT_EQ(cells.size(), kCells);
            if (kind == "vol") {
                EXPECT_GT(cells[0].toDouble(), 1.5);
                EXPECT_LT(cells[0].toDouble(), 15);
            } else {
                EXPECT_GT(cells[0].toDouble(), 10);
            }
            EXPECT_GT(o["voltage"].toDouble(), 40);
        } else {
            EXPECT_EQ(o["points"].toArray().size(), kind == "tmpr" ? kTemps : tieBars(c.type));
        }
    }
    EXPECT_TRUE(previous.startsWith("24-12-")) << "the newest record is of the station's month: " << previous.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndLog, BattctlHistory, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                             return "Type" + std::to_string(info.param.type) + "_" + info.param.kind;
                         });

TEST(BattctlHistoryText, ShowsWhatTheWindowShowsAndTheSameValuesAsJson)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(0, sim.udp().at(0));
    ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), 0, 3));
    const auto text = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi"}, {}, 60000);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto json = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--json"}, {}, 60000);
    const QJsonObject first = Records(json.out)[0].toObject();
    EXPECT_NE(text.out.find("组压电流历史记录\n站点名称: 站\n电池组名称: 1#组\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("日期: " + first["date"].toString().toStdString() + "\n时间\t组压(V)\t充放电电流(A)\n"),
              std::string::npos)
        << text.out;
    char line[64];
    std::snprintf(line, sizeof line, "%s\t%.1f\t%.1f\n", first["time"].toString().toStdString().c_str(),
                  first["voltage"].toDouble(), first["current"].toDouble());
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
}

TEST(BattctlHistoryFailures, EmptyLogPrintsNoRecordAndSucceeds)
{
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(0, sim.udp().at(0));
    ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), 0, 0));
    const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--json"}, {}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Records(r.out).size(), 0);
    EXPECT_NE(r.err.find("无可显示的记录"), std::string::npos) << r.err;
    const auto t = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi"}, {}, 60000);
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(t.out, "");
}

TEST(BattctlHistoryFailures, SilentStationGivesTheTimeoutMessageAndFails)
{
    bmtest::TempRoot root;
    registerStations(0, "127.0.0.9:4099");  // nobody answers there
    const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", "tmpr"}, {}, 60000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("连接超时,请检查连接"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(BattctlHistoryFailures, TypeWithoutTieBarLog_IsRefused)
{
    bmtest::TempRoot root;
    registerStations(2, "127.0.0.9:4099");
    const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", "inter"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("keeps no inter log"), std::string::npos) << r.err;
}

// A walk a day later adds that day's records; --stored offers both days without the device.
TEST(BattctlHistoryStored, WalksOfTwoDaysAreKeptAndPrintedWithoutTheDevice)
{
    bmtest::TempRoot root;
    std::vector<QJsonObject> walked;
    for (const char* clock : {"2024-12-15 10:45:07", "2024-12-16 10:45:07"}) {
        std::string scenario = Scenario(0);
        scenario.replace(scenario.find("2024-12-15 10:45:07"), 19, clock);
        BattsimProcess sim(scenario, {"--udp", "127.0.0.2:0"});
        ASSERT_TRUE(sim.ready()) << sim.errors();
        if (!walked.empty()) {
            const auto del = runProgram("battctl", {"station", "delete", "站"});
            ASSERT_EQ(del.exitCode, 0) << del.err;
        }
        registerStations(0, sim.udp().at(0));
        ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), 0, 3));
        const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--json"}, {}, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const auto& v : Records(r.out)) walked.push_back(v.toObject());
        // Read twice: kept once.
        ASSERT_EQ(runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi"}, {}, 60000).exitCode, 0);
    }
    ASSERT_EQ(walked.size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(root / "History.db"));

    const auto all = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--stored", "--json"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const QJsonArray kept = Records(all.out);
    ASSERT_EQ(kept.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kept[i].toObject(), walked[static_cast<std::size_t>(i)]) << i;

    // The second walk's records are a day later than the first's: ask for the day of its newest.
    const QString newest = walked.back()["date"].toString();
    ASSERT_NE(newest, walked.front()["date"].toString());
    const std::string day = "20" + newest.toStdString();
    const auto one = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--stored", "--from",
                                            day, "--to", day, "--json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const QJsonArray ofDay = Records(one.out);
    ASSERT_GE(ofDay.size(), 1);
    for (const auto& v : ofDay) EXPECT_EQ(v.toObject()["date"].toString(), newest);
    EXPECT_EQ(ofDay.last().toObject(), walked.back());

    const auto text = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--stored"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const auto& o : {walked.front(), walked.back()})
        EXPECT_NE(text.out.find("日期: " + o["date"].toString().toStdString() + "\n"), std::string::npos) << text.out;

    const auto bad = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--stored", "--from",
                                            "16.12.2024"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("yyyy-MM-dd"), std::string::npos) << bad.err;
}

// A History.db that is not a database loses nothing of the walk: the records are printed, the
// failure is said on stderr, and the exit status is the walk's.
TEST(BattctlHistoryStored, ADamagedStoreNeverFailsTheWalk)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "History.db", std::string(8192, 'x'));
    BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(0, sim.udp().at(0));
    ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), 0, 3));
    const auto r = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--json"}, {}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Records(r.out).size(), 3);
    EXPECT_NE(r.err.find("历史记录保存失败"), std::string::npos) << r.err;
    const auto kept = runProgram("battctl", {"history", "--station", "1", "--group", "1", "groupvi", "--stored"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("读取已存记录失败"), std::string::npos) << kept.err;
}
