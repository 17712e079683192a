// battctl realtime against battsim over loopback UDP, for every equipment type.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::runProgram;

namespace {

struct TypeCase {
    int type;
    int cells, temps, tiebars, rcaps;  // as registered; battsim keeps no tie-bars for types 2 and 5
};

// Must return void for ASSERT to compile. A failure marks the test but ends just this helper, so
// the caller continues.
void battctl(const std::vector<std::string>& args)
{
    const auto r = runProgram("battctl", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// One station with one group at battsim's address, sized as the case says.
void registerStations(const TypeCase& c, const std::string& udp, int station = 1)
{
    // Splits "address:port" as battsim reports it at the last colon.
    const auto colon = udp.rfind(':');
    const std::string id = std::to_string(station);
    // Station 1 is called 站; others get their number appended, so station 2 becomes 站2 and two
    // stations in one root have different names.
    battctl({"station", "add", "--id", id, "--name", station == 1 ? std::string("站") : "站" + id, "--ip", udp.substr(0, colon), "--port",
             udp.substr(colon + 1), "--unit", "1", "--type", std::to_string(c.type)});
    battctl({"group", "add", "--station", id, "--id", "1", "--name", "1#组", "--cells", std::to_string(c.cells),
             "--temps", std::to_string(c.temps), "--tiebars", std::to_string(c.tiebars), "--rcaps",
             std::to_string(c.rcaps)});
}

// The extra text is put at the very end, directly after the keys of [group 1.1], so a line such as
// "fault = silent" belongs to that group.
std::string Scenario(const TypeCase& c, const std::string& extra = "")
{
    // Types 2 and 5 are simulated with 0 tie-bars even where the case registers 5, so the reading
    // can be checked to show none.
    const bool tieBars = c.type != 2 && c.type != 5;
    return "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = " + std::to_string(c.type) +
           "\ncells = " + std::to_string(c.cells) + "\ntemps = " + std::to_string(c.temps) +
           "\ntiebars = " + std::to_string(tieBars ? c.tiebars : 0) + "\nrcaps = " + std::to_string(c.rcaps) + "\n" +
           extra;
}

// The " Send:" lines of the communication log under `root`, and the log then removed.
std::vector<std::string> takeSentRequests(const bmtest::TempRoot& root)
{
    std::vector<std::string> out;
    // A run that logged nothing may have left no Log directory, and iterating over a missing one
    // would throw.
    if (!std::filesystem::exists(root / "Log")) return out;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) {
        std::istringstream in(bmtest::readFileBytes(f.path()));
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find(" Send:"); at != std::string::npos) out.push_back(line.substr(at + 6));
    }
    // Without this the next call would return the requests of the earlier run once more.
    std::filesystem::remove_all(root / "Log");
    return out;
}

int countTrue(const QJsonArray& cells, const char* key)
{
    int n = 0;
    // A cell without the key counts as false, since Qt gives an undefined value whose toBool is
    // false.
    for (const auto& c : cells) n += c.toObject()[key].toBool();
    return n;
}

}  // namespace

class BattctlRealtime : public ::testing::TestWithParam<TypeCase> {};

// Checks the reading against what the scenario fixes, namely counts, clock and alarms, and against
// itself: the group voltage must agree with the sum of its cells.
TEST_P(BattctlRealtime, JsonReadingMatchesTheSimulatedGroup)
{
    const TypeCase c = GetParam();
    bmtest::TempRoot root;
    BattsimProcess sim(Scenario(c), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(c, sim.udp().at(0));

    const auto r = runProgram("battctl", {"realtime", "--station", "1", "--group", "1", "--json"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QJsonParseError err{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &err).object();
    ASSERT_EQ(err.error, QJsonParseError::NoError) << r.out;

    const QString time = o["collect_time"].toString();
    // The clock starts at 10:45:07 and runs on, so a slow reading may pass into the next minute.
    // Both are accepted.
    EXPECT_TRUE(time == "24-12-15  10:45:00" || time == "24-12-15  10:46:00") << time.toStdString();
    const QJsonArray cells = o["cells"].toArray();
    // Has to stop the test on a mismatch, because the first and the last cell are read by index
    // below.
    ASSERT_EQ(cells.size(), c.cells);
    EXPECT_EQ(cells[0].toObject()["n"].toInt(), 1);
    EXPECT_EQ(cells[c.cells - 1].toObject()["n"].toInt(), c.cells);
    double sum = 0;
    for (const auto& cell : cells) sum += cell.toObject()["voltage"].toDouble();
    // The tolerance grows with the number of cells: 0.06 + 0.072 = 0.132 for 24 cells and 0.06 +
    // 0.9 = 0.96 for 300.
    EXPECT_NEAR(o["voltage"].toDouble(), sum, 0.06 + 0.003 * c.cells);  // a minute may pass between the reads
    EXPECT_EQ(countTrue(cells, "voltage_alarm"), 2);     // battsim puts one cell high and one low
    EXPECT_EQ(countTrue(cells, "resistance_alarm"), 1);
    EXPECT_GT(cells[0].toObject()["resistance"].toDouble(), 0);
    EXPECT_GT(o["current"].toDouble(), 0);   // float charge
    EXPECT_GT(o["float_current"].toDouble(), 0);
    ASSERT_EQ(o["ambient"].toArray().size(), 2);
    // The second ambient value is below zero, which shows that the sign survives decoding.
    EXPECT_LT(o["ambient"].toArray()[1].toDouble(), 0);
    EXPECT_EQ(o["temperatures"].toArray().size(), c.temps);
    EXPECT_EQ(o["tiebars"].toArray().size(), (c.type == 2 || c.type == 5) ? 0 : c.tiebars);
    EXPECT_EQ(o["capacities"].toArray().size(), c.rcaps);
    for (const auto& cap : o["capacities"].toArray()) EXPECT_LE(cap.toInt(), 100);
    // Today's trend: a record every ten minutes since midnight, newest first.
    const QJsonArray trend = o["trend"].toArray();
    // From 00:00 to 10:40 are 640 minutes, or 64 steps of ten; with both ends counted that makes
    // 65 records. The next would be due at 10:50, well after the clock's start at 10:45:07.
    ASSERT_EQ(trend.size(), 65);
    EXPECT_EQ(trend[0].toObject()["time"].toString(), "10:40:00");
    EXPECT_EQ(trend[64].toObject()["time"].toString(), "00:00:00");
    EXPECT_GT(trend[0].toObject()["voltage"].toDouble(), 0);
}

// The sizes range from 24 cells to 300, so that large groups are read as well as small ones. Types
// 2 and 5 register 5 tie-bars but must show none.
INSTANTIATE_TEST_SUITE_P(
    EveryType, BattctlRealtime,
    ::testing::Values(TypeCase{0, 24, 6, 23, 24}, TypeCase{1, 24, 4, 4, 24}, TypeCase{2, 48, 12, 5, 48},
                      TypeCase{3, 251, 110, 110, 200}, TypeCase{5, 48, 10, 5, 47}, TypeCase{6, 120, 120, 119, 120},
                      TypeCase{10, 300, 20, 299, 300}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Types 1 and 10 answer in the plain form, which names no register: a station that sends every
// reply twice is asked exactly as a clean one, and its cells keep their own values (type 1 takes
// the same path; its event walk is tried in BattctlDeviceTest).
class BattctlRealtimeDuplicated : public ::testing::TestWithParam<TypeCase> {};
TEST_P(BattctlRealtimeDuplicated, SameRequestsAsACleanStationAndCellsThatAddUp)
{
    const TypeCase c = GetParam();
    bmtest::TempRoot root;
    // The two simulators run side by side on addresses of their own, both with the same scenario
    // apart from the fault, so any difference in the requests comes from the doubled replies.
    BattsimProcess clean(Scenario(c), {"--udp", "127.0.0.2:0"});
    BattsimProcess twice(Scenario(c, "fault = duplicate\n"), {"--udp", "127.0.0.3:0"});
    ASSERT_TRUE(clean.ready()) << clean.errors();
    ASSERT_TRUE(twice.ready()) << twice.errors();
    registerStations(c, clean.udp().at(0), 1);
    registerStations(c, twice.udp().at(0), 2);
    const auto expected = runProgram("battctl", {"realtime", "--station", "1", "--group", "1", "--json", "--comm-log"}, {}, 120000);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    // Taken before the second run starts, which also clears the log for it.
    const auto cleanSent = takeSentRequests(root);

    const auto r = runProgram("battctl", {"realtime", "--station", "2", "--group", "1", "--json", "--comm-log"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The second copy of a reply must be neither taken for the answer to the next request nor
    // answered with a repeated one; either could change this list.
    EXPECT_EQ(takeSentRequests(root), cleanSent);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    const QJsonArray cells = o["cells"].toArray();
    ASSERT_EQ(cells.size(), c.cells);
    double sum = 0;
    for (const auto& cell : cells) sum += cell.toObject()["voltage"].toDouble();
    // A page of cells filled from the wrong reply would shift voltages, so the sum and the alarm
    // counts are checked here too.
    EXPECT_NEAR(o["voltage"].toDouble(), sum, 0.06 + 0.003 * c.cells);
    EXPECT_EQ(countTrue(cells, "voltage_alarm"), 2);
    EXPECT_EQ(countTrue(cells, "resistance_alarm"), 1);
    EXPECT_EQ(o["trend"].toArray().size(), 65);
}
INSTANTIATE_TEST_SUITE_P(PlainTypes, BattctlRealtimeDuplicated,
                         ::testing::Values(TypeCase{10, 40, 8, 39, 40}),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// The same reading without --json. The labels, headings and units are matched exactly, the
// measured values are not, as they are not fixed here.
TEST(BattctlRealtimeText, ShowsTheWindowsFieldsAndMarksAlarms)
{
    bmtest::TempRoot root;
    const TypeCase c{10, 8, 2, 2, 3};
    BattsimProcess sim(Scenario(c), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(c, sim.udp().at(0));
    const auto r = runProgram("battctl", {"realtime", "--station", "1", "--group", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"查看站点名称: 站\n", "电池组名称: 1#组\n", "电池节数: 8\n", "设备类型: Q7N_TA新\n",
                             "内阻更新时间: 24-12-", "  组压(V): ", "  按组压整组带载时间(min): ", "电池编号\t电压(V)\t内阻(uΩ)\n",
                             "001#\t", "编号\t温度(℃)\t连接条电阻(uΩ)\n", "编号\t值(%)\n", "10:40:00\t"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // Hidden columns are not shown; alarmed cells carry a mark.
    EXPECT_EQ(r.out.find("充放电电流补码"), std::string::npos);
    // The mark is a star directly before the tab that ends the column.
    EXPECT_NE(r.out.find("*\t"), std::string::npos);
}

TEST(BattctlRealtimeSerial, ReadsOverThePseudoTerminal)
{
    bmtest::TempRoot root;
    // 130 cells do not fit into one page of 125, so the reading has to join two replies received
    // over the serial line.
    const TypeCase c{10, 130, 3, 3, 5};
    BattsimProcess sim(Scenario(c), {"--serial"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // Written with CRLF line ends, which the reader of the port map has to accept. COM3 must match
    // the port given to the station below.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    battctl({"station", "add", "--id", "1", "--name", "站", "--com", "COM3", "--baud", "19200", "--unit", "1",
             "--type", "10"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "130", "--temps", "3",
             "--tiebars", "3", "--rcaps", "5"});
    const auto r = runProgram("battctl", {"realtime", "--station", "1", "--group", "1", "--json"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(o["cells"].toArray().size(), 130);  // pages of 125 and 5
    EXPECT_EQ(o["tiebars"].toArray().size(), 3);
    EXPECT_EQ(o["capacities"].toArray().size(), 5);
    EXPECT_EQ(o["trend"].toArray().size(), 65);
}

TEST(BattctlRealtimeFailure, SilentGroupTimesOutWithTheWindowsMessage)
{
    bmtest::TempRoot root;
    // With no temperatures, tie-bars or capacities registered, the group is as small as this test
    // needs; it never answers anyway.
    const TypeCase c{0, 24, 0, 0, 0};
    BattsimProcess sim(Scenario(c, "fault = silent\n"), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStations(c, sim.udp().at(0));
    const auto r = runProgram("battctl", {"realtime", "--station", "1", "--group", "1", "--json"}, {}, 120000);
    EXPECT_EQ(r.exitCode, 1);
    // Nothing may appear on stdout, so a caller expecting JSON never gets part of a reading.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("连接超时,请检查连接并关闭窗口重新查看"), std::string::npos) << r.err;
}

// Nothing is registered in this root, so the lookup itself must fail; no simulator is needed. The
// message has to name both numbers that were asked for.
TEST(BattctlRealtimeFailure, UnknownGroupIsRefused)
{
    bmtest::TempRoot root;
    const auto r = runProgram("battctl", {"realtime", "--station", "4", "--group", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no group 2 at station 4"), std::string::npos) << r.err;
}
