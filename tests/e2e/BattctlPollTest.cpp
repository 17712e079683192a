// battctl poll against battsim over loopback UDP: the sweep's texts and per-group lines exactly.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "../alerts/AlertPeers.h"
#include "platform/Gbk.h"
#include "protocol/LinkTarget.h"
#include "registry/RecordStore.h"
#include "registry/Records.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

namespace {

// battsim on a free port of an address of its own; stopped with the test.
class Battsim {
public:
    // Asks for port 0, so the system picks a free port, and then blocks until battsim prints
    // "ready". Without that wait the first battctl call could find nobody listening.
    explicit Battsim(const std::filesystem::path& scenario, const std::string& addr)
    {
        proc_.start(QString::fromStdString((bmtest::binDir() / "battsim").string()),
                    {"--scenario", QString::fromStdString(scenario.string()), "--udp", QString::fromStdString(addr + ":0")});
        // Each wait is limited to 10 seconds and also ends when the process exits. Giving up
        // raises no error here: if no "udp" line was read, port keeps its 0, which is why the
        // tests assert on port before using it.
        while (proc_.waitForReadyRead(10000)) {
            // canReadLine takes whole lines, so a line that has arrived in part stays in the
            // buffer until the next wait brings the rest of it.
            while (proc_.canReadLine()) {
                const auto line = proc_.readLine().trimmed().toStdString();
                // The port is what follows the last colon, so a line ending in ":40123" gives
                // 40123.
                if (line.rfind("udp ", 0) == 0) port = std::stoi(line.substr(line.rfind(':') + 1));
                if (line == "ready") return;
            }
        }
    }
    ~Battsim()
    {
        // Asks the process to end first and kills it after 5 seconds if it has not. The last wait
        // returns at once if it has already ended, and otherwise collects the killed process
        // before proc_ is destroyed.
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished();
    }
    int port = 0;

private:
    QProcess proc_;
};

// Runs one setup command that has to succeed. A failed ASSERT leaves just this helper: the test is
// marked as failed, but the caller goes on with its next line. ASSERT macros also need a function
// returning void.
void battctl(const std::vector<std::string>& args)
{
    const auto r = bmtest::runProgram("battctl", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

// The scenario moves group 1.1 from 0x0011 to 0x0001 between the two sweeps, while 1.2 stays
// silent between two groups that answer. The silent group must neither stop the sweep nor hide the
// group after it.
TEST(BattctlPoll, SilentGroupInTheMiddle_AlarmRisesThenPartlyRecovers_ExactTexts)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "scenario.ini",
                           "[station]\n"
                           "clock = 2024-12-15 10:45:07\n"
                           "[group 1.1]\ntype = 0\nalarm = 0:0x0011, 6:0x0001\n"
                           "[group 1.2]\ntype = 0\nfault = silent\n"
                           "[group 1.3]\ntype = 10\nalarm = 0:0x0008\n");
    Battsim sim(root / "scenario.ini", "127.0.0.61");
    ASSERT_GT(sim.port, 0);
    const auto port = std::to_string(sim.port);
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.61", "--port", port, "--unit", "1", "--type", "0"});
    // The same address, port and unit as the first station, but type 10. The group ids 1, 2 and 3
    // added below correspond to groups 1.1, 1.2 and 1.3 of the scenario, so one simulator serves
    // both stations.
    battctl({"station", "add", "--id", "2", "--name", "二号站", "--ip", "127.0.0.61", "--port", port, "--unit", "1", "--type", "10"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#电池组", "--cells", "24"});
    battctl({"group", "add", "--station", "2", "--id", "3", "--name", "3#电池组", "--cells", "24"});

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "2", "--interval", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A text is sent when a bit changes, a state line in both sweeps. 0x0011 raises two texts; in
    // the second sweep 0x0010 has gone, which gives the 恢复 of 组压, while 0x0001 is still set and is
    // not announced again. 0x0008 of the type 10 group shows in the state line without a text. The
    // station clock of 10:45:07 is shown with its seconds as 00.
    EXPECT_EQ(r.out,
              "一号站-1#电池组 单体电压 告警\n"
              "一号站-1#电池组 组压 告警\n"
              "一号站\t1#电池组\t0x0011\tlinked\t24-12-15 10:45:00\n"
              "一号站\t2#电池组\t0x0000\tunlinked\t-\n"
              "二号站\t3#电池组\t0x0008\tlinked\t24-12-15 10:45:00\n"
              "一号站-1#电池组 组压 恢复\n"
              "一号站\t1#电池组\t0x0001\tlinked\t24-12-15 10:45:00\n"
              "一号站\t2#电池组\t0x0000\tunlinked\t-\n"
              "二号站\t3#电池组\t0x0008\tlinked\t24-12-15 10:45:00\n");
    // The silent group, once per sweep.
    const std::string silent = "一号站-2#电池组 连接超时 (no reply from 127.0.0.61:" + port + ")\n";
    // Compared whole, so any further line on stderr fails the test too.
    EXPECT_EQ(r.err, silent + silent);
}

// Sets the control-unit address of every group record in the group file to `unit` (the 32-bit
// little-endian field at offset 64 of each 464-byte record), as a hand-edited file would hold it.
void setUnitOfEveryGroup(const bmtest::TempRoot& root, std::uint8_t unit)
{
    const auto path = root / "Data" / "BatteryGroupFileData.dat";
    std::string bytes = bmtest::readFileBytes(path);
    // Checked apart from the size, because 0 % 464 is 0 and an empty file would pass the next
    // check with nothing changed.
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 464, 0u);
    // The braces build a string of exactly four bytes, zeros included; a plain C string would end
    // at the first zero. Unit 16 becomes the bytes 10 00 00 00. Replacing four bytes by four keeps
    // the offsets of all later records.
    for (std::size_t at = 0; at < bytes.size(); at += 464) bytes.replace(at + 64, 4, std::string{char(unit), 0, 0, 0});
    bmtest::writeFileBytes(path, bytes);
}

// With no group that can be asked, a counted poll must still finish its sweeps, print a state line
// per group and exit with 0, rather than wait for replies to requests that cannot be built.
TEST(BattctlPoll, EveryGroupUnframeable_EachCountedRunEndsWithTheGroupsUnlinked)
{
    bmtest::TempRoot root;
    // Nobody listens there: a request that went out would only be silence.
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.63", "--port", "4002", "--unit", "1", "--type", "0"});
    // Both groups are added with a valid unit, which is changed in the file afterwards.
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#电池组", "--cells", "24"});
    setUnitOfEveryGroup(root, 16);  // no request frame can carry unit 16

    // Both runs use the same root, so the second also shows that the first left nothing behind
    // that changes the result.
    for (const char* sweeps : {"1", "2"}) {
        const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", sweeps, "--interval", "1"}, {}, 30000);
        ASSERT_EQ(r.exitCode, 0) << sweeps << " sweeps: " << r.err;
        std::string expected;
        // The two state lines are expected once per sweep: two lines for one sweep, four for two.
        for (int i = 0; i < std::stoi(sweeps); ++i)
            expected += "一号站\t1#电池组\t0x0000\tunlinked\t-\n"
                        "一号站\t2#电池组\t0x0000\tunlinked\t-\n";
        EXPECT_EQ(r.out, expected) << sweeps << " sweeps";
    }
}

// One way for battsim to fail a group and the reason battctl must then give.
struct GivenUpCase {
    const char* fault;
    std::string said;  // the line's start; its end names the station's own port
};
// GoogleTest finds this by its name and prints the fault in failure messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const GivenUpCase& c, std::ostream* os) { *os << c.fault; }
class BattctlPollGivenUp : public ::testing::TestWithParam<GivenUpCase> {};

// What the global log says of a group given up is also one line on stderr, silence included.
TEST_P(BattctlPollGivenUp, OneStderrLineAndOneLogLineNamingWhy)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess sim(std::string("[group 1.1]\ntype = 0\nfault = ") + GetParam().fault + "\n",
                               {"--udp", "127.0.0.69:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // The port is chosen at run time, so it is read from the address that battsim reported, after
    // the last colon.
    const auto port = sim.udp().at(0).substr(sim.udp().at(0).rfind(':') + 1);
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.69", "--port", port, "--unit", "1",
             "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#", "--cells", "24"});

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "一号站\t1#\t0x0000\tunlinked\t-\n");
    // The line is checked by its start and its end, not as a whole. In the wrongport case the
    // start stops before the port the replies came from, which the test does not know; the end is
    // the station's own port, which it does.
    const std::string start = "一号站-1# 连接超时 (" + GetParam().said;
    const std::string end = port + ")\n";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(end)) << r.err;
    // The start and the end could lie on two different lines; a single newline proves that they
    // belong to the same one.
    EXPECT_EQ(bmtest::occurrences(r.err, "\n"), 1u) << r.err;
    const std::string log = bmtest::globalLogText();
    EXPECT_EQ(bmtest::occurrences(log, start), 1u) << log;
    // The newline is cut off so that the stderr text can be found inside a log line. The reason
    // must therefore be the same, word for word, in both places.
    EXPECT_EQ(bmtest::occurrences(log, r.err.substr(0, r.err.size() - 1)), 1u) << log;
}

// The fault serves as the test's name suffix, so a new fault used here must consist of characters
// that GoogleTest allows in names, which excludes spaces and colons.
INSTANTIATE_TEST_SUITE_P(Faults, BattctlPollGivenUp,
                         ::testing::Values(GivenUpCase{"silent", "no reply from 127.0.0.69:"},
                                           // The unit answers, but from another port: no reply.
                                           GivenUpCase{"wrongport", "the replies came from 127.0.0.69:"}),
                         [](const auto& info) { return std::string(info.param.fault); });

// The root is left empty: no station or group is added, so there is no group file for poll to
// read.
TEST(BattctlPoll, NoGroupFile_SaysSoAndFails)
{
    bmtest::TempRoot root;
    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "蓄电池组文件不存在,请先设置参数!\n");
    EXPECT_EQ(r.out, "");
}

// The one group belongs to station 1, which "2-9,77" leaves out. The filter is valid but selects
// nothing, and that must be an error rather than a poll that ends quietly with no output.
TEST(BattctlPoll, StationListTakingNoneOfTheGroups_SaysSoAndFails)
{
    bmtest::TempRoot root;
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.63", "--port", "4002", "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1", "--stations", "2-9,77"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "battctl: --stations 2-9,77: no group of these stations in the group file\n");
    EXPECT_EQ(r.out, "");
}

// The alarm is sent through a simulated modem and a local mail sink. If battctl ended as soon as
// its sweep was done, texts still queued for these two would be lost, so the test looks at both
// after the process has exited.
TEST(BattctlPoll, CountedSweeps_EndOnlyAfterTheSmsAndMailWorkersTriedEveryText)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "scenario.ini", "[group 1.1]\ntype = 0\nalarm = 0:0x0001\n");
    Battsim sim(root / "scenario.ini", "127.0.0.62");
    ASSERT_GT(sim.port, 0);
    bmtest::ModemSim modem(root / "modem");
    ASSERT_TRUE(modem.ready());
    bmtest::SmtpSink sink;
    ASSERT_TRUE(sink.ready());
    // SPComm=7 in the SMS settings below names COM7, and this entry leads COM7 to the
    // pseudo-terminal of the simulated modem. The two numbers have to agree.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\nCOM7=" + modem.ptyPath() + "\n");
    bmtest::writeFileBytes(root / "GSMConfig.ini", "[GSMConfig]\nSPComm=7\nMobileCount=1\n1=13800138000\n");
    bmtest::writeFileBytes(root / "SMTPConfig.ini", "[comm]\nsmtp=127.0.0.1\nport=" + std::to_string(sink.port()) +
                                                        "\nemail=battmon@localhost\nstarttls=off\nrecipientsCount=1\n"
                                                        "1=duty@localhost\n");
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.62", "--port", std::to_string(sim.port),
             "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Just the first line is compared; the state line after it is left out, as the scenario sets
    // no clock and its time is not fixed.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "一号站-1#电池组 单体电压 告警");
    // Tried before battctl ended: nothing to wait for here.
    std::vector<std::string> sms;
    // The modem records may hold other lines, so those starting with "SMS " are picked out.
    // Comparing the whole list then also catches a text sent twice. The configured number has no
    // country code and is expected with +86 in front.
    for (const auto& line : modem.records())
        if (line.rfind("SMS ", 0) == 0) sms.push_back(line);
    EXPECT_EQ(sms, std::vector<std::string>{"SMS +8613800138000 一号站-1#电池组 单体电压 告警"});
    ASSERT_TRUE(sink.waitForMessages(1, std::chrono::seconds(2)));
    EXPECT_EQ(sink.messages()[0]["body"].toString().trimmed().toStdString(), "一号站-1#电池组 单体电压 告警");
}

// Two of the five stations cannot work: one has a serial port that does not exist, the other
// damages its replies. Neither may cost the remaining three their link, in the first sweep or the
// second.
TEST(BattctlPoll, MissingPortTwoSerialPortsAndANoisyStation_EveryHealthyGroupLinkedInEverySweep)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess line1("", {"--serial"});
    bmtest::BattsimProcess line2("", {"--serial"});
    bmtest::BattsimProcess noisy("[group 1.1]\ntype = 0\nfault = badcrc:1\n", {"--udp", "127.0.0.64:0"});
    bmtest::BattsimProcess healthy("[group 1.1]\ntype = 0\n", {"--udp", "127.0.0.65:0"});
    ASSERT_TRUE(line1.ready() && line2.ready() && noisy.ready() && healthy.ready());
    // COM3 and COM5 lead to two separate simulators, COM4 to a path under the root where nothing
    // was created.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\nCOM3=" + line1.serial() + "\nCOM4=" +
                                                         (root / "no-such-adapter").string() + "\nCOM5=" +
                                                         line2.serial() + "\n");
    auto portOf = [](const bmtest::BattsimProcess& p) { return p.udp().at(0).substr(p.udp().at(0).rfind(':') + 1); };
    battctl({"station", "add", "--id", "1", "--name", "一线", "--com", "COM3", "--baud", "9600", "--unit", "1", "--type", "0"});
    battctl({"station", "add", "--id", "2", "--name", "无口", "--com", "COM4", "--baud", "9600", "--unit", "1", "--type", "0"});
    battctl({"station", "add", "--id", "3", "--name", "噪声", "--ip", "127.0.0.64", "--port", portOf(noisy), "--unit", "1",
             "--type", "0"});
    battctl({"station", "add", "--id", "4", "--name", "二线", "--com", "COM5", "--baud", "19200", "--unit", "2", "--type", "0"});
    battctl({"station", "add", "--id", "5", "--name", "正常", "--ip", "127.0.0.65", "--port", portOf(healthy), "--unit", "1",
             "--type", "0"});
    // Each station gets a group with id 1 and the same name, so the station name is what tells the
    // output lines apart.
    for (int id = 1; id <= 5; ++id)
        battctl({"group", "add", "--station", std::to_string(id), "--id", "1", "--name", "1#", "--cells", "24"});

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "2", "--interval", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> state;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto cols = QString::fromStdString(line).split('\t');
        // State lines have five columns separated by tabs. Alarm texts contain no tab, come out as
        // one column and are skipped. Column 0 is the station name, column 3 the link state.
        if (cols.size() == 5) state.push_back(cols[0].toStdString() + " " + cols[3].toStdString());
    }
    const std::vector<std::string> sweep{"一线 linked", "无口 unlinked", "噪声 unlinked", "二线 linked", "正常 linked"};
    std::vector<std::string> both = sweep;
    // Two sweeps must give the same five states in the same order, ten entries in all.
    both.insert(both.end(), sweep.begin(), sweep.end());
    EXPECT_EQ(state, both) << r.out;
    // Each given-up group once per sweep, on stderr and in the global log (code page 936), with the reason.
    const std::string log = [&] {
        std::string all;
        for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
            if (f.path().filename().string().rfind("GlobalLog", 0) == 0) all += bm::fromGbk(bmtest::readFileBytes(f.path()));
        return all;
    }();
    // The two failures are told apart: the noisy station is reached but its reading fails 7 times,
    // while the missing port cannot be opened.
    for (const std::string& why : {std::string("噪声-1# 读取7次失败!"), std::string("无口-1# 串口连接失败")}) {
        SCOPED_TRACE(why);
        auto count = [&](const std::string& text) {
            int n = 0;
            for (auto p = text.find(why); p != std::string::npos; p = text.find(why, p + 1)) ++n;
            return n;
        };
        // One mention per sweep makes 2. The 7 failed reads must be summed up in one line, not
        // reported one by one.
        EXPECT_EQ(count(r.err), 2) << r.err;
        EXPECT_EQ(count(log), 2) << log;
    }
}

// (A host name is resolved by the link and matched by the engine, tested there: on loopback the
// only name, localhost, is 127.0.0.1, where a simulator would share our own source address.)
TEST(BattctlPoll, StationAddressesWithLeadingZeros_AreAskedAndAnsweredAtTheirAddress)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess zeros("[group 1.1]\ntype = 0\n", {"--udp", "127.0.30.1:0"});
    ASSERT_TRUE(zeros.ready());
    auto portOf = [](const bmtest::BattsimProcess& p) { return p.udp().at(0).substr(p.udp().at(0).rfind(':') + 1); };
    struct Station {
        std::string name, addr, port;
        std::string state;
    };
    // The first two spellings mean the same address, where the simulator listens. The third has
    // 300 as its last part, which is no valid address, so its group must end unlinked although its
    // port is the simulator's.
    const std::vector<Station> stations{
        {"前导零", "127.0.30.01", portOf(zeros), "linked"},
        {"补零", "127.000.030.001", portOf(zeros), "linked"},
        {"坏地址", "127.0.0.300", portOf(zeros), "unlinked"},
    };
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto id = std::to_string(i + 1);
        // battctl refuses an address that is none; a file written by hand or before may hold one.
        const bool bad = !bm::dottedQuad(stations[i].addr);
        // A bad address is registered with a valid one first, to get past battctl's own check, and
        // is written into the group record afterwards.
        battctl({"station", "add", "--id", id, "--name", stations[i].name, "--ip", bad ? "127.0.0.30" : stations[i].addr,
                 "--port", stations[i].port, "--unit", "1", "--type", "0"});
        battctl({"group", "add", "--station", id, "--id", "1", "--name", "1#", "--cells", "24"});
        if (bad) {
            const bm::RecordFile groups = bm::RecordStore().groupRecordFile();
            auto records = groups.readAll();
            // Groups are added one after the other, so the last record is the one just added. It
            // is decoded, given the bad address and encoded again, and the whole file is then
            // rewritten with the earlier records as they were.
            bm::TBatGroupRecord g = bm::decodeGroup(records.back());
            g.TS_Addr = stations[i].addr;
            const auto bytes = bm::encode(g);
            records.back().assign(bytes.begin(), bytes.end());
            groups.replaceAll(records);
        }
    }
    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const auto& st : stations) expected += st.name + " " + st.state + "\n";
    std::string got;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto cols = QString::fromStdString(line).split('\t');
        if (cols.size() == 5) got += cols[0].toStdString() + " " + cols[3].toStdString() + "\n";
    }
    EXPECT_EQ(got, expected) << "stderr: " << r.err;
    // The reason must be the failed connection: a timeout would also leave the group unlinked, but
    // would mean that a request had been sent.
    EXPECT_NE(r.err.find("坏地址-1# UDP连接失败"), std::string::npos) << r.err;
    // The file keeps the text as it was typed.
    const auto list = bmtest::runProgram("battctl", {"station", "list"});
    // The tabs on both sides make this match the whole column, so an address with its leading zero
    // removed would not pass.
    EXPECT_NE(list.out.find("\t127.0.30.01\t"), std::string::npos) << list.out;
}

TEST(BattctlPoll, GroupOfAnUnknownEquipmentType_IsGivenUpWithALogLine_TheOthersAnswerWithoutABox)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess sim("[group 1.1-2]\ntype = 0\n", {"--udp", "127.0.0.66:0"});
    ASSERT_TRUE(sim.ready());
    const auto port = sim.udp().at(0).substr(sim.udp().at(0).rfind(':') + 1);
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.66", "--port", port, "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#", "--cells", "24"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#", "--cells", "24"});
    // A damaged or hand-made file: equipment type 4 of the first group, which no profile knows.
    const auto path = root / "Data" / "BatteryGroupFileData.dat";
    std::string bytes = bmtest::readFileBytes(path);
    // Exactly two records: offset 68 then lies in the first, and the second, which starts at 464,
    // stays untouched.
    ASSERT_EQ(bytes.size(), 2u * 464);
    bytes[68] = 4;
    bmtest::writeFileBytes(path, bytes);

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "2", "--interval", "1"}, {}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "一号站-1# Equipment type is unknown,EquiType=4\n一号站-1# Equipment type is unknown,EquiType=4\n");
    // Both lines are searched as one string, so the healthy group must come directly after the one
    // given up. The scenario sets no clock, so the time that follows is left open.
    EXPECT_NE(r.out.find("一号站\t1#\t0x0000\tunlinked\t-\n一号站\t2#\t0x400F\tlinked\t"), std::string::npos) << r.out;
}

namespace {

// One station of battsim whose group 1 has 单体电压 and 组压 raised from the start.
void oneRaisedGroup(const bmtest::TempRoot& root, const std::string& addr, std::unique_ptr<Battsim>& sim)
{
    bmtest::writeFileBytes(root / "scenario.ini", "[station]\nclock = 2024-12-15 10:45:07\n"
                                                  "[group 1.1]\ntype = 0\nalarm = 0:0x0011\n");
    // The simulator is handed back through the reference because ASSERT needs a function returning
    // void. The caller must keep it alive for as long as it polls.
    sim = std::make_unique<Battsim>(root / "scenario.ini", addr);
    ASSERT_GT(sim->port, 0);
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", addr, "--port", std::to_string(sim->port),
             "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
}

// The texts for 0x0011 in the order they are sent, that of 0x0001 before that of 0x0010.
const char* const kRaisedTexts = "一号站-1#电池组 单体电压 告警\n一号站-1#电池组 组压 告警\n";

}  // namespace

// The journal is where a restart learns what was sent; one it cannot read must not have every
// raised alarm sent again.
TEST(BattctlPoll, JournalUnreadableAtARestart_RaisedAlarmsNotSentAgain_StderrSaysItIsNotWritten)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        // False where the damage rests on file modes, which do not hold root back; such a case is
        // skipped under uid 0.
        bool modesBindRoot;
    };
    const Case cases[] = {
        {"damaged", [](const std::filesystem::path& f) { bmtest::writeFileBytes(f, std::string(8192, 'x')); }, true},
        {"read-only",
         [](const std::filesystem::path& f) {
             std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.modesBindRoot && geteuid() == 0) continue;  // root writes where the modes say no
        bmtest::TempRoot root;
        std::unique_ptr<Battsim> sim;
        oneRaisedGroup(root, "127.0.0.67", sim);
        // The first run sends both texts and creates the journal, which is spoilt before the
        // second run. The simulator keeps running with the same alarms raised, so the second run
        // stands for a restart in the middle of an alarm.
        const auto first = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 60000);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        EXPECT_EQ(first.out.rfind(kRaisedTexts, 0), 0u) << first.out;
        c.spoil(root / "History.db");

        const auto again = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 60000);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        // The whole output is compared: the state line still shows 0x0011, but neither of the two
        // texts may come before it.
        EXPECT_EQ(again.out, "一号站\t1#电池组\t0x0011\tlinked\t24-12-15 10:45:00\n");
        EXPECT_NE(again.err.find("the journal is not being written"), std::string::npos) << again.err;
    }
}

// Unlike a journal spoilt between two runs, here it cannot be written from the very first run.
// Nothing was sent before, so the raised texts must go out, with the reason for the missing
// journal on stderr.
TEST(BattctlPoll, HistoryDbALinkOrTheDiskFull_SaidOnStderr_TextsStillSent)
{
    struct Case {
        const char* name;
        bool link;          // History.db a link to a file not there
        const char* pages;  // the store's page limit (a full disk), or none
        const char* said;
    };
    for (const Case& c : {Case{"dangling link", true, nullptr, "History.db: cannot open: it is a symbolic link"},
                          Case{"disk full", false, "1", "database or disk is full"}}) {
        SCOPED_TRACE(c.name);
        bmtest::TempRoot root;
        std::unique_ptr<Battsim> sim;
        oneRaisedGroup(root, "127.0.0.68", sim);
        if (c.link) std::filesystem::create_symlink(root / "elsewhere.db", root / "History.db");
        if (c.pages) setenv("BATTMON_TEST_STORE_MAX_PAGES", c.pages, 1);
        const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 60000);
        // Removed before the first ASSERT, which could leave the test early and let the limit
        // reach battctl runs of later tests in this process.
        unsetenv("BATTMON_TEST_STORE_MAX_PAGES");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind(kRaisedTexts, 0), 0u) << r.out;
        EXPECT_NE(r.err.find("the journal is not being written"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A database opened through the dangling link would have been created at the link's
        // target; the file must not appear.
        EXPECT_FALSE(std::filesystem::exists(root / "elsewhere.db"));
    }
}
