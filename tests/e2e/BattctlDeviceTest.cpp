// battctl read and log against battsim, over loopback UDP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "protocol/Frames.h"
#include "protocol/LogAddressing.h"
#include "protocol/uConst.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bmtest::BattsimProcess;
using bmtest::runProgram;

namespace {

// An entry's place fixes its group number, so reordering moves types to other groups: the tests
// below pair type 3 with group 4 and type 6 with group 6. An eighth entry would also need the loop
// bound of everyTypeScenario and the Range of the Types suite raised.
const char* kTypes[] = {"0", "1", "2", "3", "5", "6", "10"};

// Unit 1 holds one group of each equipment type: group g has type kTypes[g - 1].
std::string everyTypeScenario(const std::string& fault = "")
{
    std::string s = "[station]\nclock = 2024-12-15 10:45:07\n";
    for (int g = 1; g <= 7; ++g) {
        s += "[group 1." + std::to_string(g) + "]\ntype = " + kTypes[g - 1] + "\n";
        if (!fault.empty()) s += "fault = " + fault + "\n";
    }
    return s;
}

// The newline at the end opens no further element: two lines that both end in one give two strings
// and an empty text gives none, so the size can stand for a record count.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; std::getline(in, w, ',');) out.push_back(w);
    return out;
}

// The " Send:" lines of the communication log under the test's program root.
std::vector<std::string> sentRequests(const bmtest::TempRoot& root)
{
    std::vector<std::string> out;
    // A missing Log directory counts as no request sent; directory_iterator would throw on a path
    // that is not there.
    if (!std::filesystem::exists(root / "Log")) return out;
    // Files come in an unspecified order, so callers may count the requests or compare them as a
    // set, but not rely on their sequence across files.
    for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
        for (auto line : Lines(bmtest::readFileBytes(f.path()))) {
            // A carriage return left here would become part of the request and spoil the
            // comparison with bm::readRequest.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto at = line.find(" Send:");
            if (at != std::string::npos) out.push_back(line.substr(at + 6));
        }
    return out;
}

// Points the default battsim group has: 24 cells, 6 temperatures, 23 tie-bars.
int pointsOf(bm::LogKind k)
{
    switch (k) {
    case bm::LogKind::Tmpr: return 6;
    case bm::LogKind::Inter: return 23;
    default: return 24;
    }
}

// Walks one log with battctl and checks it against direct reads of the head and the first record.
void checkLog(const std::string& link, int type, int group, bm::LogKind kind)
{
    const std::string kindName(bm::logKindName(kind));
    SCOPED_TRACE("type " + std::to_string(type) + " " + kindName);
    // The profile is dereferenced at once: type has to be one that has a profile.
    const bm::TLogArea area = bm::logAreaOf(*bm::profileOf(type), kind);
    const std::string t = std::to_string(type), g = std::to_string(group);
    std::vector<std::string> args{"log", link, t, "1", g, kindName, "--csv"};
    // Words in a CSV row. A cell-type record is its header plus one word a point, so an Inter row
    // has HeaderLen + 23 fields; other kinds use the full RecLen.
    int width = area.RecLen;
    if (bm::isCellTypeLog(kind)) {
        args.push_back("--points");
        args.push_back(std::to_string(pointsOf(kind)));
        width = area.HeaderLen + pointsOf(kind);
    }
    const auto walk = runProgram("battctl", args);
    // A failed ASSERT leaves checkLog but not its caller, so a test that loops over kinds goes on
    // with the next one.
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    // The two words of the head are the address of the record the walk starts with and the number
    // of records; the first is read back below and the second must equal the number of rows.
    const auto head = runProgram("battctl", {"read", link, t, "1", g, std::to_string(area.HeadAddr), "2"});
    ASSERT_EQ(head.exitCode, 0) << head.err;
    const auto headWords = Lines(head.out);
    ASSERT_EQ(headWords.size(), 2u);
    const auto rows = Lines(walk.out);
    ASSERT_EQ(rows.size(), std::stoul(headWords[1]));
    // A head that counts 0 records would agree with an empty walk, and rows[0] below would not
    // exist.
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) ASSERT_EQ(split(r).size(), static_cast<std::size_t>(width)) << r;
    // One read takes at most 125 words (126 is a usage error, see BattctlDeviceUsage), so a longer
    // record is compared on its first 125.
    const int first = std::min(width, 125);
    const auto rec = runProgram("battctl", {"read", link, t, "1", g, headWords[0], std::to_string(first)});
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    const auto firstRow = split(rows[0]);
    EXPECT_EQ(Lines(rec.out), std::vector<std::string>(firstRow.begin(), firstRow.begin() + first));
}

const bm::LogKind kShortLogs[] = {bm::LogKind::Vol,   bm::LogKind::Rst,   bm::LogKind::Tmpr, bm::LogKind::Inter,
                                  bm::LogKind::Month, bm::LogKind::Event, bm::LogKind::Alarm};

}  // namespace

// The parameter is the group number 1 to 7; the type follows from kTypes, so 7 stands for type 10.
class BattctlLogOverUdp : public ::testing::TestWithParam<int> {};

TEST_P(BattctlLogOverUdp, EveryLogButTheGroupVoltageCurrentOne_MatchesDirectReads)
{
    // Port 0 lets the system pick a free port, so the link has to be taken from sim.udp() once the
    // simulator is ready.
    BattsimProcess sim(everyTypeScenario(), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const int group = GetParam();
    const int type = std::stoi(kTypes[group - 1]);
    for (auto kind : kShortLogs) {
        if (!bm::hasLog(*bm::profileOf(type), kind)) continue;
        checkLog(sim.udp()[0], type, group, kind);
    }
}
// Range leaves out its end: 1 to 7, one for each entry of kTypes.
INSTANTIATE_TEST_SUITE_P(Types, BattctlLogOverUdp, ::testing::Range(1, 8),
                         [](const auto& info) { return std::string("Type") + kTypes[info.param - 1]; });

TEST(BattctlLogOverUdpFull, GroupVoltageCurrentLog_Gives720RecordsOfFiveWords)
{
    BattsimProcess sim(everyTypeScenario(), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // Group 6 has type 6, since kTypes[5] is "6".
    checkLog(sim.udp()[0], 6, 6, bm::LogKind::GroupVI);
}

TEST(BattctlLogOverSerial, CellAndWholeRecordLogs_MatchDirectReads)
{
    // battctl is not told the root on its command line, so root has to exist before the runs and
    // outlive them.
    bmtest::TempRoot root;
    BattsimProcess sim(everyTypeScenario(), {"--serial"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // The terminal's path is known once the simulator runs; the entry maps COM3 to it, and battctl
    // looks the port up here.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    // The alarm log's 100 records add nothing over the event log here but 18 s.
    for (auto kind : {bm::LogKind::Vol, bm::LogKind::Rst, bm::LogKind::Tmpr, bm::LogKind::Inter, bm::LogKind::Month,
                      bm::LogKind::Event})
        checkLog("com3:9600", 3, 4, kind);  // lower case is serial too
}

// A line as slow as a real one: the bytes of a reply come in bursts over the time the line takes;
// every reply still ends where it should, the walk gives what the same station gives over UDP, and
// no request is sent twice.
TEST(BattctlLogOverSerial, LinePacedPeer_GivesTheRecordsOfTheUdpWalk)
{
    bmtest::TempRoot root;
    // One simulator serves both links, so the two walks read the same station.
    BattsimProcess sim(everyTypeScenario(), {"--udp", "127.0.0.2:0", "--serial", "--baud", "19200"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    for (const auto& kind : {std::vector<std::string>{"month"}, std::vector<std::string>{"rst", "--points", "24"}}) {
        // Slot 1 is filled with the UDP link and later with the serial one, so both runs share the
        // remaining arguments.
        std::vector<std::string> args{"log", "", "0", "1", "1"};
        args.insert(args.end(), kind.begin(), kind.end());
        args.push_back("--csv");
        args[1] = sim.udp()[0];
        const auto udp = runProgram("battctl", args);
        ASSERT_EQ(udp.exitCode, 0) << udp.err;
        args[1] = "COM3:19200";
        // Added after the UDP run, so the log holds the serial requests alone.
        args.push_back("--comm-log");
        const auto serial = runProgram("battctl", args);
        ASSERT_EQ(serial.exitCode, 0) << serial.err;
        EXPECT_EQ(serial.out, udp.out) << kind[0];
        EXPECT_FALSE(Lines(serial.out).empty());
        const auto sent = sentRequests(root);
        EXPECT_EQ(sent.size(), Lines(serial.out).size() + 1) << kind[0] << ": the head and one request a record";
        // Otherwise the second kind would count the first kind's requests too.
        std::filesystem::remove_all(root / "Log");
    }
}

// Faults: what the user sees and how often the request went out.
struct FaultCase {
    std::string name;
    std::string fault;
    bool serial;
    int exitCode;
    std::string message;  // the last line on stderr
    // Counts the first request as well: 2 is one resend, 7 is seven attempts.
    std::size_t sends;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case is shown as raw
// bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class BattctlFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BattctlFault, ReadShowsTheCyclesMessagesAndSendsExactlyAsOftenAsItShould)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    BattsimProcess sim("[group 1.2]\ntype = 0\nfault = " + c.fault + "\n",
                       c.serial ? std::vector<std::string>{"--serial"} : std::vector<std::string>{"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    std::string link = c.serial ? "COM3:19200" : sim.udp()[0];
    if (c.serial) bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    const auto r = runProgram("battctl", {"read", link, "0", "1", "2", "456", "1", "--comm-log"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const auto err = Lines(r.err);
    // A silent stderr compares as the empty message, and lines before the last are not checked.
    EXPECT_EQ(err.empty() ? "" : err.back(), c.message) << r.err;
    const auto sent = sentRequests(root);
    EXPECT_EQ(sent.size(), c.sends);
    // A resend repeats the frame unchanged.
    for (const auto& s : sent) EXPECT_EQ(s, bm::readRequest(1, 2, 456, 1));
    if (c.exitCode == 0) {
        EXPECT_EQ(Lines(r.out).size(), 1u);
    }
}
// No usable reply in time ends in the timeout message after two sends, and a reply from another
// port counts as none. A reply that comes but is damaged or short uses up seven attempts. A
// delayed good one is waited for, so one send is enough.
INSTANTIATE_TEST_SUITE_P(
    Faults, BattctlFault,
    ::testing::Values(
        FaultCase{"UdpSilent", "silent", false, 1, "连接超时,请检查连接并关闭窗口重新查看", 2},
        FaultCase{"SerialSilent", "silent", true, 1, "连接超时,请检查连接并关闭窗口重新查看", 2},
        FaultCase{"UdpRepliesFromAnotherPort", "wrongport", false, 1, "连接超时,请检查连接并关闭窗口重新查看", 2},
        FaultCase{"UdpBadCrcEveryReply", "badcrc:1", false, 1, "读取7次失败!", 7},
        FaultCase{"SerialBadCrcEveryReply", "badcrc:1", true, 1, "读取7次失败!", 7},
        FaultCase{"UdpShortReplies", "short", false, 1, "读取7次失败!", 7},
        FaultCase{"SerialShortReplies", "short:1", true, 1, "读取7次失败!", 7},
        FaultCase{"UdpDelayedReplies", "delay:300", false, 0, "", 1},
        FaultCase{"SerialDelayedReplies", "delay:300", true, 0, "", 1}),
    [](const auto& info) { return info.param.name; });

// Faults that the cycle rides out: the walk gives exactly the records of a clean station.
struct RideOutCase {
    std::string name;
    std::string fault;
    bool serial;
    bool retries;  // bad replies make the cycle send again; a duplicate only re-arms the next send
};
void PrintTo(const RideOutCase& c, std::ostream* os) { *os << c.name; }
class BattctlRideOut : public ::testing::TestWithParam<RideOutCase> {};

TEST_P(BattctlRideOut, WalkGivesTheSameRecordsAsACleanStation)
{
    const auto& c = GetParam();
    // Ends inside the group's section, so a fault line appended to it belongs to group 1.2. Both
    // stations start from the same clock.
    const std::string base = "[station]\nclock = 2024-12-15 10:45:07\n[group 1.2]\ntype = 3\n";
    BattsimProcess clean(base, {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(clean.ready()) << clean.errors();
    const auto expected = runProgram("battctl", {"log", clean.udp()[0], "3", "1", "2", "month", "--csv"});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;

    bmtest::TempRoot root;
    // Another loopback address, as the clean station is still running.
    BattsimProcess faulty(base + "fault = " + c.fault + "\n",
                          c.serial ? std::vector<std::string>{"--serial"} : std::vector<std::string>{"--udp", "127.0.0.3:0"});
    ASSERT_TRUE(faulty.ready()) << faulty.errors();
    std::string link = c.serial ? "COM3:9600" : faulty.udp()[0];
    if (c.serial) bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + faulty.serial() + "\r\n");
    const auto r = runProgram("battctl", {"log", link, "3", "1", "2", "month", "--csv", "--comm-log"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(Lines(r.out).size(), 12u);
    const auto sends = sentRequests(root).size();  // head and 12 records, plus retries
    // Just a lower bound is fixed: a resend gets a reply that can be corrupt in its turn.
    if (c.retries)
        EXPECT_GT(sends, 13u);
    else
        EXPECT_EQ(sends, 13u);
}
INSTANTIATE_TEST_SUITE_P(Faults, BattctlRideOut,
                         ::testing::Values(RideOutCase{"UdpEveryThirdReplyCorrupt", "badcrc:3", false, true},
                                           RideOutCase{"SerialEveryThirdReplyCorrupt", "badcrc:3", true, true},
                                           RideOutCase{"UdpDuplicateReplies", "duplicate", false, false}),
                         [](const auto& info) { return info.param.name; });

// Types 1 and 10 answer reads in the plain form, which names no register: through a station that
// sends every reply twice, the copy must not be taken as the next request's answer.
class BattctlDuplicatedReplies : public ::testing::TestWithParam<int> {};
TEST_P(BattctlDuplicatedReplies, EventWalkSendsOneRequestPerRecordAndGivesTheCleanRecords)
{
    const std::string base =
        "[station]\nclock = 2024-12-15 10:45:07\n[group 1.2]\ntype = " + std::to_string(GetParam()) + "\n";
    const std::string type = std::to_string(GetParam());
    BattsimProcess clean(base, {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(clean.ready()) << clean.errors();
    const auto expected = runProgram("battctl", {"log", clean.udp()[0], type, "1", "2", "event", "--csv"});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;

    bmtest::TempRoot root;
    BattsimProcess twice(base + "fault = duplicate\n", {"--udp", "127.0.0.3:0"});
    ASSERT_TRUE(twice.ready()) << twice.errors();
    const auto r = runProgram("battctl", {"log", twice.udp()[0], type, "1", "2", "event", "--csv", "--comm-log"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    const auto records = Lines(r.out);
    ASSERT_GT(records.size(), 10u);
    // A copy taken as the next record's answer would show up as a repeated row.
    EXPECT_EQ(std::set<std::string>(records.begin(), records.end()).size(), records.size()) << r.out;
    // The head, then one request per record, each sent once.
    const auto sent = sentRequests(root);
    EXPECT_EQ(sent.size(), records.size() + 1);
    // Records lie at different addresses, so their requests differ and a resend would make the set
    // smaller than the list.
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size());
    // Every copy is dropped with its line (the last one may come after battctl is gone).
    std::size_t dropped = 0;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
        for (const auto& line : Lines(bmtest::readFileBytes(f.path()))) dropped += line.find(" Dropped:") != std::string::npos;
    EXPECT_GE(dropped, sent.size() - 1);
}
INSTANTIATE_TEST_SUITE_P(PlainTypes, BattctlDuplicatedReplies, ::testing::Values(1, 10),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(BattctlRead, StationThatDoesNotExist_TimesOutAfterOneResend)
{
    // Nobody listens at 127.0.0.9: our own datagram loops back from 127.0.0.1 and must not count.
    bmtest::TempRoot root;
    const auto r = runProgram("battctl", {"read", "127.0.0.9:4702", "0", "1", "2", "456", "1", "--comm-log"});
    EXPECT_EQ(r.exitCode, 1);
    // The whole of stderr is compared here, so the message must come alone.
    EXPECT_EQ(r.err, "连接超时,请检查连接并关闭窗口重新查看\n");
    EXPECT_EQ(sentRequests(root).size(), 2u);
}

TEST(BattctlRead, SerialPortThatCannotBeOpened_ShowsTheSerialLinkMessage)
{
    bmtest::TempRoot root;
    // A path that cannot be opened, so the failure comes before a request could go out.
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM7=/nonexistent/tty\r\n");
    const auto r = runProgram("battctl", {"read", "COM7:9600", "0", "1", "2", "456", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.err).front(), "串口连接失败，请查看该串口是否已打开!");
}

class BattctlDeviceUsage : public ::testing::TestWithParam<std::vector<std::string>> {};
TEST_P(BattctlDeviceUsage, UsageErrorsExitWith2)
{
    // No simulator runs: the arguments have to be refused on their own, with 2 where a failed link
    // gives 1.
    const auto r = runProgram("battctl", GetParam());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(r.out.empty());
}
// In order: a link without port, type 4, which kTypes lacks, unit 16, a read of 126 words, one
// above the limit, and the log kinds cap and, for type 5, inter.
INSTANTIATE_TEST_SUITE_P(
    Cases, BattctlDeviceUsage,
    ::testing::Values(std::vector<std::string>{"read", "127.0.0.2", "0", "1", "2", "456", "1"},
                      std::vector<std::string>{"read", "127.0.0.2:4002", "4", "1", "2", "456", "1"},
                      std::vector<std::string>{"read", "127.0.0.2:4002", "0", "16", "2", "456", "1"},
                      std::vector<std::string>{"read", "127.0.0.2:4002", "0", "1", "2", "456", "126"},
                      std::vector<std::string>{"log", "127.0.0.2:4002", "0", "1", "2", "cap"},
                      std::vector<std::string>{"log", "127.0.0.2:4002", "5", "1", "2", "inter"}));
