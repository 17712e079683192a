// battctl poll over a site of three battsim stations on one UDP port, each at its own loopback
// address, the middle one silent: the sweep's result is the same whether the stations are asked
// side by side or one group after the other; only the order of the requests differs.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

namespace {

void battctl(const std::vector<std::string>& args)
{
    const auto r = bmtest::runProgram("battctl", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

struct SimStation {
    std::string address;
    std::string scenario;
};

// One battsim per station, all on the port the first one was given, as the stations of a real
// site share their port number. Empty when no free port could be shared.
struct Site {
    std::vector<std::unique_ptr<bmtest::BattsimProcess>> sims;
    std::string port;
};

Site startOnOnePort(const std::vector<SimStation>& stations)
{
    // The first battsim takes a free port; another program may hold it at a later address.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Site site;
        auto first = std::make_unique<bmtest::BattsimProcess>(stations[0].scenario,
                                                              std::vector<std::string>{"--udp", stations[0].address + ":0"});
        if (!first->ready()) continue;
        site.port = first->udp().at(0).substr(first->udp().at(0).rfind(':') + 1);
        site.sims.push_back(std::move(first));
        bool ready = true;
        for (std::size_t i = 1; i < stations.size() && ready; ++i) {
            site.sims.push_back(std::make_unique<bmtest::BattsimProcess>(
                stations[i].scenario, std::vector<std::string>{"--udp", stations[i].address + ":" + site.port}));
            ready = site.sims.back()->ready();
        }
        if (ready) return site;
    }
    return {};
}

void addStation(int id, const std::string& name, const std::string& address, const std::string& port, int groups)
{
    battctl({"station", "add", "--id", std::to_string(id), "--name", name, "--ip", address, "--port", port, "--unit",
             std::to_string(id), "--type", "0"});
    for (int g = 1; g <= groups; ++g)
        battctl({"group", "add", "--station", std::to_string(id), "--id", std::to_string(g), "--name",
                 std::to_string(g) + "#电池组", "--cells", "24"});
}

// "<station>-<group> <kind> <state>" of each journal row, in order.
std::vector<std::string> journalSummary()
{
    const auto r = bmtest::runProgram("battctl", {"alarms", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    for (const auto& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array()) {
        const auto o = v.toObject();
        out.push_back((o["station"].toString() + "-" + o["group"].toString() + " " + o["kind"].toString() + " " +
                       o["state"].toString())
                          .toStdString());
    }
    return out;
}

// The control unit (the request's first hex digit: the unit of its slave address) of every request
// of the communication log, in the order they were sent.
std::string unitsAsked(const bmtest::TempRoot& root)
{
    std::set<std::filesystem::path> files;  // by name: by date
    for (const auto& f : std::filesystem::directory_iterator(root / "Log"))
        if (f.path().filename().string().rfind("Commlog", 0) == 0) files.insert(f.path());
    std::string units;
    for (const auto& f : files) {
        const std::string text = bm::fromGbk(bmtest::readFileBytes(f));
        for (auto p = text.find(" Send:"); p != std::string::npos; p = text.find(" Send:", p + 1))
            if (p + 6 < text.size()) units += text[p + 6];
    }
    return units;
}

std::size_t nthPosition(const std::string& text, char c, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find(c, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) break;
    }
    return at;
}

// Unit 1 (一号站): the last group raises two alarms and clears one 8 s after battsim's start, between
// its turns in the two sweeps in every mode (its first turn ends within a few seconds; the second
// sweep starts after the silent station's 16 s). Unit 2 (二号站): no reply at all. Unit 3 (三号站):
// the first group raises an alarm, answered before 一号站's last group is asked when the stations
// run side by side, and still queued after 一号站's texts.
const char* const kClock = "[station]\nclock = 2024-12-15 10:45:01\n";
const std::string kFirst = std::string(kClock) +
                           "[group 1.1-2]\ntype = 0\nalarm = 0:0x0000\n"
                           "[group 1.3]\ntype = 0\nalarm = 0:0x0011, 8:0x0001\n";
const std::string kSilent = "[group 2.1-2]\ntype = 0\nfault = silent\n";
const std::string kThird = std::string(kClock) +
                           "[group 3.1]\ntype = 0\nalarm = 0:0x0001\n"
                           "[group 3.2-3]\ntype = 0\nalarm = 0:0x0000\n";

struct ModeCase {
    const char* name;
    int site;                // its own addresses 127.0.41.<10 site + 1..3>, so cases may run side by side
    bool sequentialFlag;     // battctl poll --sequential
    const char* battmonIni;  // battmon.ini of the program root, or none
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
class BattctlPollStations : public ::testing::TestWithParam<ModeCase> {};

// Per-group lines, alarm texts in the group file's order, the silent station's groups given up
// (and said) in both sweeps, and the journal: the same in every mode.
TEST_P(BattctlPollStations, ThreeStationsOneSilent_SameLinesTextsAndJournalInEveryMode)
{
    const ModeCase& c = GetParam();
    bmtest::TempRoot root;
    auto address = [&](int n) { return "127.0.41." + std::to_string(10 * c.site + n); };
    const std::string first = address(1), silent = address(2), third = address(3);
    Site site = startOnOnePort({{first, kFirst}, {silent, kSilent}, {third, kThird}});
    ASSERT_FALSE(site.sims.empty());
    addStation(1, "一号站", first, site.port, 3);
    addStation(2, "二号站", silent, site.port, 2);
    addStation(3, "三号站", third, site.port, 3);
    if (c.battmonIni) bmtest::writeFileBytes(root / "battmon.ini", c.battmonIni);

    std::vector<std::string> args{"poll", "--sweeps", "2", "--interval", "1"};
    if (c.sequentialFlag) args.push_back("--sequential");
    const auto r = bmtest::runProgram("battctl", args, {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::string linked = "linked\t24-12-15 10:45:00\n";
    const std::string groups2 = "二号站\t1#电池组\t0x0000\tunlinked\t-\n"
                                "二号站\t2#电池组\t0x0000\tunlinked\t-\n";
    const std::string groups3 = "三号站\t1#电池组\t0x0001\t" + linked + "三号站\t2#电池组\t0x0000\t" + linked +
                                "三号站\t3#电池组\t0x0000\t" + linked;
    EXPECT_EQ(r.out, "一号站-3#电池组 单体电压 告警\n"
                     "一号站-3#电池组 组压 告警\n"
                     "三号站-1#电池组 单体电压 告警\n"
                     "一号站\t1#电池组\t0x0000\t" + linked + "一号站\t2#电池组\t0x0000\t" + linked +
                         "一号站\t3#电池组\t0x0011\t" + linked + groups2 + groups3 +
                         "一号站-3#电池组 组压 恢复\n"
                         "一号站\t1#电池组\t0x0000\t" + linked + "一号站\t2#电池组\t0x0000\t" + linked +
                         "一号站\t3#电池组\t0x0001\t" + linked + groups2 + groups3);
    const std::string givenUp = "二号站-1#电池组 连接超时 (no reply from " + silent + ":" + site.port + ")\n"
                                "二号站-2#电池组 连接超时 (no reply from " + silent + ":" + site.port + ")\n";
    EXPECT_EQ(r.err, givenUp + givenUp);
    EXPECT_EQ(journalSummary(), (std::vector<std::string>{
                                    "一号站-3#电池组 单体电压 raised",
                                    "一号站-3#电池组 组压 raised",
                                    "二号站-1#电池组 通讯 unlinked",
                                    "二号站-2#电池组 通讯 unlinked",
                                    "三号站-1#电池组 单体电压 raised",
                                    "一号站-3#电池组 组压 cleared",
                                }));
}

INSTANTIATE_TEST_SUITE_P(Modes, BattctlPollStations,
                         ::testing::Values(ModeCase{"parallel_by_default", 1, false, nullptr},
                                           ModeCase{"sequential_flag", 2, true, nullptr},
                                           ModeCase{"sequential_by_battmon_ini", 3, false, "[Sweep]\nparallel=0\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parallel sweep itself, seen in the order of the requests of the communication log: side by
// side by default, strictly one station after the other with --sequential.
TEST(BattctlPollParallel, TwoStationsOnOnePort_RequestsInterleave_ButNotWithSequential)
{
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "--sequential" : "parallel by default");
        bmtest::TempRoot root;
        const std::string first = sequential ? "127.0.42.11" : "127.0.42.1";
        const std::string second = sequential ? "127.0.42.12" : "127.0.42.2";
        Site site = startOnOnePort({{first, "[group 1.1-4]\ntype = 0\nalarm = 0:0x0000\n"},
                                    {second, "[group 2.1-4]\ntype = 0\nalarm = 0:0x0000\n"}});
        ASSERT_FALSE(site.sims.empty());
        addStation(1, "一号站", first, site.port, 4);
        addStation(2, "二号站", second, site.port, 4);

        std::vector<std::string> args{"poll", "--sweeps", "1", "--comm-log"};
        if (sequential) args.push_back("--sequential");
        const auto r = bmtest::runProgram("battctl", args, {}, 120000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string units = unitsAsked(root);
        // Two requests per group, none repeated, whatever the order.
        ASSERT_EQ(std::count(units.begin(), units.end(), '1'), 8) << units;
        ASSERT_EQ(std::count(units.begin(), units.end(), '2'), 8) << units;
        if (sequential)
            EXPECT_EQ(units, "1111111122222222");
        else  // 二号站 asked before 一号站's last group was (its 7th request, the first of that group)
            EXPECT_LT(units.find('2'), nthPosition(units, '1', 7)) << units;
    }
}

}  // namespace
