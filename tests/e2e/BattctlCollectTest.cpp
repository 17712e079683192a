// battctl collect status and prune on a program root's History.db, and collect now against
// battsim over loopback UDP.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QElapsedTimer>
#include <QProcess>
#include <QUdpSocket>
#include <set>

#include "platform/Gbk.h"
#include "protocol/Frames.h"
#include "protocol/LinkTarget.h"
#include "protocol/uConst.h"
#include "store/CollectStatus.h"
#include "store/HistoryStore.h"
#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bm::store::HistoryKind;

namespace {

// The text is taken as local time; one that does not fit the pattern gives an invalid QDateTime
// rather than an error.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

// Uses EXPECT because a function returning a value cannot use ASSERT, so a failed command is
// reported and its result still returned. Runs that are meant to fail call runProgram() directly.
bmtest::RunResult battctl(const std::vector<std::string>& args)
{
    auto r = bmtest::runProgram("battctl", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
}

// Also the complete output when there are no rows, which the empty-store test relies on.
const std::string kHeader = "station\tgroup\tkind\tlast success\trecords\tfailures\tstate\n";

// Fills the status table directly through CollectStatus, without any collection, then checks how
// the same three rows come out as a table and as JSON. Station 9 is never registered, so its row
// has to fall back to numbers in the table and to null names in JSON.
TEST(BattctlCollect, StatusListsEachGroupAndKindWithNamesWhereKnownAndMarksFailures)
{
    bmtest::TempRoot root;
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.65", "--port", "4002", "--unit", "1",
             "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    {
        // The block closes the database before battctl opens it from another process.
        bm::store::CollectStatus s;
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-03-01 06:00:00"), 720));
        // A second success replaces the count of the last run and adds to the total: kept_last
        // becomes 3 and kept_total 720 + 3 = 723.
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-03-01 12:00:00"), 3));
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::Event, at("2026-03-01 09:00:00"), 5));
        // Two failures after the success at 09:00 move last_attempt to 11:00 and count 2, while
        // the time and record count of the last success stay in the row.
        for (const char* t : {"2026-03-01 10:00:00", "2026-03-01 11:00:00"})
            ASSERT_TRUE(s.recordFailure(1, 1, HistoryKind::Event, at(t), "读取7次失败!"));
        // The line break in the error tests escaping: the table prints it as \x0A so that a row
        // stays on one line, and JSON gives it back unchanged.
        ASSERT_TRUE(s.recordFailure(9, 4, HistoryKind::Vol, at("2026-03-01 11:30:00"), "line1\nline2"));
    }

    auto r = battctl({"collect", "status"});
    EXPECT_EQ(r.out, kHeader +
                         "一号站\t1#电池组\tgroupvi\t2026-03-01T12:00:00\t3\t0\tok\n"
                         "一号站\t1#电池组\tevent\t2026-03-01T09:00:00\t5\t2\tFAILED: 读取7次失败!\n"
                         "#9\t#4\tvol\t-\t0\t1\tFAILED: line1\\x0Aline2\n");

    r = battctl({"collect", "status", "--json"});
    const auto rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), 3);
    const auto groupvi = rows[0].toObject();
    // QJsonObject returns its keys sorted, so the list here is alphabetical. The comparison is
    // exact: a field added to the output has to be added here too.
    EXPECT_EQ(groupvi.keys(), (QStringList{"failures", "group", "group_id", "kept_last", "kept_total", "kind",
                                           "last_attempt", "last_error", "last_success", "station", "ts_id"}));
    EXPECT_EQ(groupvi["ts_id"].toInt(), 1);
    EXPECT_EQ(groupvi["group_id"].toInt(), 1);
    EXPECT_EQ(groupvi["station"].toString(), QStringLiteral("一号站"));
    EXPECT_EQ(groupvi["group"].toString(), QStringLiteral("1#电池组"));
    EXPECT_EQ(groupvi["kind"].toString(), "groupvi");
    EXPECT_EQ(groupvi["last_attempt"].toString(), "2026-03-01T12:00:00");
    EXPECT_EQ(groupvi["last_success"].toString(), "2026-03-01T12:00:00");
    EXPECT_EQ(groupvi["kept_last"].toInt(), 3);
    EXPECT_EQ(groupvi["kept_total"].toInt(), 723);
    EXPECT_EQ(groupvi["failures"].toInt(), 0);
    // No error is given as null, not as an empty string, so a reader can tell the two apart.
    EXPECT_TRUE(groupvi["last_error"].isNull());
    const auto event = rows[1].toObject();
    EXPECT_EQ(event["last_attempt"].toString(), "2026-03-01T11:00:00");
    EXPECT_EQ(event["failures"].toInt(), 2);
    EXPECT_EQ(event["last_error"].toString(), QStringLiteral("读取7次失败!"));
    const auto unknown = rows[2].toObject();
    EXPECT_TRUE(unknown["station"].isNull());
    EXPECT_TRUE(unknown["group"].isNull());
    EXPECT_TRUE(unknown["last_success"].isNull());
    EXPECT_EQ(unknown["last_error"].toString(), "line1\nline2");
}

TEST(BattctlCollect, MissingOrEmptyStoreGivesAnEmptyTable)
{
    bmtest::TempRoot root;
    EXPECT_EQ(battctl({"collect", "status"}).out, kHeader);
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(battctl({"collect", "status", "--json"}).out))
                    .array()
                    .isEmpty());
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));  // asking makes no file

    {
        bm::store::HistoryStore h;  // a file of a program before the status table
        ASSERT_TRUE(h.open());
    }
    EXPECT_EQ(battctl({"collect", "status"}).out, kHeader);
    const auto json = battctl({"collect", "status", "--json"}).out;
    // Checked apart from emptiness, because array() also returns an empty array for text that is
    // not JSON, and the emptiness check alone would then pass.
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(json)).isArray()) << json;
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(json)).array().isEmpty());
}

// Goes through the cases in order: no settings, settings without a database, then settings with
// one. The order matters, since creating Collect.ini or History.db earlier would hide the messages
// of the first two.
TEST(BattctlCollect, PruneRemovesWhatIsOlderThanTheRetentionAndSaysSo)
{
    bmtest::TempRoot root;
    auto r = battctl({"collect", "prune"});
    EXPECT_EQ(r.out, "no keep_<kind> in Collect.ini: every record is kept, nothing removed\n");

    // The first setting is valid and the second is not a time the program accepts. The bad one
    // must be reported and ignored without stopping the good one.
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nkeep_groupvi = 30d\nkeep_tmpr = 6m\n");
    r = battctl({"collect", "prune"});
    EXPECT_EQ(r.out, "no History.db: nothing removed\n");
    EXPECT_NE(r.err.find("keep_tmpr = \"6m\": not a time of at least 1d"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));

    const QDateTime now = QDateTime::currentDateTime();
    {
        bm::store::HistoryStore h;
        ASSERT_TRUE(h.open());
        // With 30 days kept, the record of 40 days ago has to go and the one of 10 days ago stay.
        // The voltages 1 and 2 tell them apart afterwards.
        ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 1,
                          {{now.addDays(-40), QJsonObject{{"voltage", 1}}}, {now.addDays(-10), QJsonObject{{"voltage", 2}}}}));
        // Older than any likely limit, so its survival shows that a refused setting removes
        // nothing.
        ASSERT_TRUE(h.put(HistoryKind::Tmpr, 1, 1, {{now.addDays(-400), QJsonObject{{"t", 1}}}}));
    }
    r = battctl({"collect", "prune"});
    // The cut-off time printed after "before" depends on the clock, so the line is matched by its
    // beginning and its end rather than as a whole.
    EXPECT_EQ(r.out.rfind("groupvi: 1 records before ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" removed\n"), std::string::npos) << r.out;
    bm::store::HistoryStore h;
    ASSERT_TRUE(h.open());
    ASSERT_EQ(h.range(HistoryKind::GroupVi, 1, 1).value.size(), 1u);
    EXPECT_EQ(h.range(HistoryKind::GroupVi, 1, 1).value[0].record["voltage"].toInt(), 2);
    EXPECT_EQ(h.range(HistoryKind::Tmpr, 1, 1).value.size(), 1u);  // its setting was refused: all kept
}

// A station of one group of type 0 at `udp` ("address:port").
void registerStation(const std::string& udp)
{
    // Cuts at the last colon, so the argument must have the form "address:port", as sim.udp()
    // gives it.
    const auto colon = udp.rfind(':');
    battctl({"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port",
             udp.substr(colon + 1), "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24", "--temps", "6",
             "--tiebars", "5", "--rcaps", "0"});
}

// The group voltage/current ring of the simulated group cut to `count` records (a collection of
// its 720 costs a request each).
bool shortenGroupViLog(const std::string& udp, int count)
{
    const auto colon = udp.rfind(':');
    bm::LinkTarget t;
    // Unit 1 and group 1 match what registerStation() registers and the [group 1.1] section of the
    // scenarios.
    t.CTRLM_Addr = 1;
    t.BatGroupID = 1;
    const bm::Bytes frame =
        bm::textToBytes(bm::writeRequestFor(t, bm::profileOf(0)->GroupVILog.HeadAddr + 1, static_cast<unsigned>(count)));
    // Sending binds the socket to a free local port, so the simulator's answer comes back to it.
    QUdpSocket s;
    s.writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                    QHostAddress(QString::fromStdString(udp.substr(0, colon))), std::stoi(udp.substr(colon + 1)));
    // True means that some datagram came back within 3 seconds; its contents are not examined.
    // Waiting for it also makes sure that the new count is in place before a collection starts.
    return s.waitForReadyRead(3000);
}

// Requests of the communication logs so far.
std::size_t requestsLogged(const bmtest::TempRoot& root)
{
    // Counts the " Send:" marks over the communication logs. The figure covers the whole run so
    // far, so callers take the difference of two calls to get the requests of one command.
    std::size_t n = 0;
    // Without communication logging there may be no Log folder yet, and directory_iterator would
    // throw on a missing one.
    if (!std::filesystem::exists(root / "Log")) return 0;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) {
        if (f.path().filename().string().rfind("Commlog", 0) != 0) continue;
        // The logs are stored in GBK and converted before the search.
        const std::string text = bm::fromGbk(bmtest::readFileBytes(f.path()));
        for (auto p = text.find(" Send:"); p != std::string::npos; p = text.find(" Send:", p + 1)) ++n;
    }
    return n;
}

// Returns the first row of that kind, whatever its station, so it suits tests with one group. If
// there is no row the object is empty and its numbers read as 0, so a check for 0 alone does not
// prove that the row exists.
QJsonObject statusRow(const char* kind)
{
    const auto r = battctl({"collect", "status", "--json"});
    for (const auto& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array())
        if (v.toObject()["kind"].toString() == QLatin1String(kind)) return v.toObject();
    return {};
}

// Collects the same ring twice. The first run must store its three records; the second must notice
// that nothing is new after two requests, instead of reading the ring again. Events get the same
// treatment, except that their number is taken from the first run's output.
TEST(BattctlCollectNow, FirstRunKeepsTheRing_ASecondReadsOnlyTheHeadAndTheNewest)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\n",
                               {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    registerStation(sim.udp().at(0));
    ASSERT_TRUE(shortenGroupViLog(sim.udp().at(0), 3));

    auto first = bmtest::runProgram("battctl", {"collect", "now", "--kind", "groupvi"}, {}, 60000);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "站\t1#组\tgroupvi\t3\tok\n");
    auto events = bmtest::runProgram("battctl", {"collect", "now", "--station", "1", "--group", "1", "--kind", "event"},
                                     {}, 60000);
    ASSERT_EQ(events.exitCode, 0) << events.err;
    ASSERT_EQ(events.out.rfind("站\t1#组\tevent\t", 0), 0u) << events.out;
    // The prefix is measured in bytes, as substr() expects, and stoi stops at the tab after the
    // number.
    const int eventsKept = std::stoi(events.out.substr(std::string("站\t1#组\tevent\t").size()));
    EXPECT_GT(eventsKept, 1);

    QJsonObject row = statusRow("groupvi");
    EXPECT_EQ(row["kept_last"].toInt(), 3);
    EXPECT_EQ(row["failures"].toInt(), 0);
    EXPECT_EQ(statusRow("event")["kept_last"].toInt(), eventsKept);
    const auto stored = battctl({"history", "--station", "1", "--group", "1", "groupvi", "--stored", "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(stored.out)).object()["records"].toArray().size(), 3);

    // Taken just before the run with --comm-log, so that the difference counts that run's requests
    // and nothing earlier.
    const std::size_t before = requestsLogged(root);
    auto again = bmtest::runProgram("battctl", {"collect", "now", "--kind", "groupvi", "--comm-log"}, {}, 60000);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "站\t1#组\tgroupvi\t0\tok\n");
    EXPECT_EQ(requestsLogged(root) - before, 2u) << "the log head and the newest record";
    row = statusRow("groupvi");
    // A run that finds nothing new is still a success: the last count drops to 0 and the total
    // stays at 3.
    EXPECT_EQ(row["kept_last"].toInt(), 0);
    EXPECT_EQ(row["kept_total"].toInt(), 3);

    // Events of the newest kept second are read again, but none is new.
    events = bmtest::runProgram("battctl", {"collect", "now", "--kind", "event"}, {}, 60000);
    ASSERT_EQ(events.exitCode, 0) << events.err;
    EXPECT_EQ(events.out, "站\t1#组\tevent\t0\tok\n");
}

// The failure has to show up three times: in the exit code, in the printed line and in the stored
// status row, the last two with the same message.
TEST(BattctlCollectNow, ASilentStationIsAFailureLineAndRow)
{
    bmtest::TempRoot root;
    registerStation("127.0.0.9:4099");  // nobody answers there
    const auto r = bmtest::runProgram("battctl", {"collect", "now", "--kind", "tmpr"}, {}, 60000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "站\t1#组\ttmpr\t0\tFAILED: 连接超时,请检查连接\n");
    const QJsonObject row = statusRow("tmpr");
    EXPECT_EQ(row["failures"].toInt(), 1);
    EXPECT_EQ(row["last_error"].toString(), QStringLiteral("连接超时,请检查连接"));
}

QJsonArray journalRows()
{
    const auto r = battctl({"alarms", "--json"});
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
}

// As the scheduled collections: failing as often as Collect.ini says raises a "采集" row, the next
// success clears it.
TEST(BattctlCollectNow, FailingAsOftenAsSet_RaisesACollectionAlarm_TheNextSuccessClearsIt)
{
    bmtest::TempRoot root;
    // Sets the threshold low, so the alarm is due after the second failed run. The loop below
    // checks that the first leaves the journal empty.
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nfailures = 2\n");
    const std::string scenario = "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\n";
    // Two simulators play the same group, one with a bad checksum each time and one healthy. Port
    // 0 gives each its own port.
    bmtest::BattsimProcess bad(scenario + "fault = badcrc:1\n", {"--udp", "127.0.0.2:0"});
    bmtest::BattsimProcess good(scenario, {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(bad.ready()) << bad.errors();
    ASSERT_TRUE(good.ready()) << good.errors();
    registerStation(bad.udp().at(0));
    for (int run = 1; run <= 2; ++run) {
        const auto r = bmtest::runProgram("battctl", {"collect", "now", "--kind", "groupvi"}, {}, 60000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "站\t1#组\tgroupvi\t0\tFAILED: 读取7次失败!\n");
        EXPECT_EQ(journalRows().size(), run == 1 ? 0 : 1) << "after run " << run;
    }
    QJsonArray rows = journalRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject()["kind"].toString(), QStringLiteral("采集"));
    EXPECT_EQ(rows[0].toObject()["state"].toString(), QStringLiteral("raised"));
    EXPECT_EQ(rows[0].toObject()["text"].toString(), QStringLiteral("站-1#组 采集 组压电流历史记录 连续失败"));
    // Exactly one line is expected, so the threshold must log once and not once per failed run.
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), "站1-组1 groupvi: 采集连续失败 2 次: 读取7次失败!"), 1u);

    // The same group, now at a unit that answers.
    battctl({"station", "delete", "站"});
    // The station comes back with the same ids, 1 and 1, at the healthy simulator's port. The
    // success is therefore counted for the group that had been failing, and its alarm can be
    // cleared.
    registerStation(good.udp().at(0));
    ASSERT_TRUE(shortenGroupViLog(good.udp().at(0), 3));
    const auto ok = bmtest::runProgram("battctl", {"collect", "now", "--kind", "groupvi"}, {}, 60000);
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "站\t1#组\tgroupvi\t3\tok\n");
    rows = journalRows();
    // Clearing adds a second row to the journal; the raised one stays before it.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject()["state"].toString(), QStringLiteral("cleared"));
    EXPECT_EQ(rows[1].toObject()["text"].toString(), QStringLiteral("站-1#组 采集 组压电流历史记录 恢复"));
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), "站1-组1 groupvi: 采集恢复正常"), 1u);
}

// With --stored the records come from History.db, so this shows what a collection kept and not
// what the device holds now.
QJsonArray storedRecords(const char* kind)
{
    const auto r = battctl({"history", "--station", "1", "--group", "1", kind, "--stored", "--json"});
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["records"].toArray();
}

// A cell climbing 7 % of its starting value a week for the 4 weeks up to the last weekly test, and a
// group whose own capacity tests give 78 % of its rated 500 Ah: a first collection keeps both.
TEST(BattctlCollectNow, FirstCollectionKeepsTheClimbingCellsPastAndTheCapacityTestsResult)
{
    bmtest::TempRoot root;
    // Cell 5 climbs by 7 % of its starting value a week for 4 weeks; the checks below find it at
    // index 4. Its resistance ends at 1 + 4 × 0.07 = 1.28 times the start, which is the divisor
    // used to work back to the starting value.
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\n"
                               "outliers = no\nrst_drift = 5:7\nrst_drift_weeks = 4\nrated_ah = 500\n"
                               "captest_result = 78\n",
                               {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const std::string udp = sim.udp().at(0);
    const auto colon = udp.rfind(':');
    battctl({"station", "add", "--id", "1", "--name", "站", "--ip", udp.substr(0, colon), "--port", udp.substr(colon + 1),
             "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24", "--cap", "500"});
    for (const char* kind : {"rst", "cap"}) {
        const auto r = bmtest::runProgram("battctl", {"collect", "now", "--kind", kind}, {}, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // The live register holds the last weekly test's value: 4 weeks of climb.
    const auto live = battctl({"realtime", "--station", "1", "--group", "1", "--json"});
    const QJsonArray cells = QJsonDocument::fromJson(QByteArray::fromStdString(live.out)).object()["cells"].toArray();
    ASSERT_EQ(cells.size(), 24);
    const double start = cells[4].toObject()["resistance"].toDouble() / 1.28;

    const QJsonArray rst = storedRecords("rst");
    ASSERT_EQ(rst.size(), 7);
    const std::vector<const char*> dates = {"24-10-28", "24-11-04", "24-11-11", "24-11-18", "24-11-25", "24-12-02", "24-12-09"};
    // The climb is linear, not compounded, and the first three tests lie at the starting value.
    // For 24-11-25 the factor is 1 + 0.07 × 2 = 1.14.
    const std::vector<double> weeksOfClimb = {0, 0, 0, 1, 2, 3, 4};
    for (int k = 0; k < 7; ++k) {
        const QJsonObject o = rst[k].toObject();
        EXPECT_EQ(o["date"].toString().toStdString(), dates[static_cast<std::size_t>(k)]);
        const QJsonArray values = o["cells"].toArray();
        EXPECT_NEAR(values[4].toDouble(), start * (1 + 0.07 * weeksOfClimb[static_cast<std::size_t>(k)]), 5)
            << "record " << k + 1;
        // A steady cell ages by well under 1 % a week, with a few µΩ of noise.
        const double steadyNow = rst[6].toObject()["cells"].toArray()[0].toDouble();
        // The first cell is the control: within 5 % of its newest value in each record, which
        // shows that the climb belongs to the one cell and not to the whole group.
        EXPECT_NEAR(values[0].toDouble(), steadyNow, 0.05 * steadyNow) << "record " << k + 1;
    }

    const QJsonArray cap = storedRecords("cap");
    ASSERT_EQ(cap.size(), 2);
    for (const auto& v : cap) {
        const QJsonObject o = v.toObject();
        // 78 % of 500 Ah is 390 Ah. The current is a tenth of the rated capacity, 50 A, with a
        // minus sign for discharge.
        EXPECT_EQ(o["capacity"].toDouble(), 390.0) << "78 % of 500 Ah";
        EXPECT_EQ(o["samples"].toArray()[0].toObject()["current"].toDouble(), -50.0) << "0.1 C";
    }
    // Records come oldest first, so the last of the two is the newest. 390 Ah at 50 A takes 7.8
    // hours, so a test begun at 09:00 ends at 16:48.
    const QJsonObject newest = cap[1].toObject();
    EXPECT_EQ(newest["samples"].toArray()[0].toObject()["time"].toString(), QStringLiteral("24-11-15  09:00:00"));
    EXPECT_EQ(newest["end"].toString(), QStringLiteral("24-11-15  16:48:00")) << "7 h 48 min at 0.1 C";
}

TEST(BattctlCollectNow, NoMatchingGroupFails)
{
    bmtest::TempRoot root;
    // Station 1 is registered and station 2 asked for, so the command has to fail on its filter;
    // the address, where nobody answers, is not what is tested.
    registerStation("127.0.0.9:4099");
    const auto r = bmtest::runProgram("battctl", {"collect", "now", "--station", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no group to collect"), std::string::npos) << r.err;
}

}  // namespace

// A poller that runs until stopped collects what is due between its sweeps, over UDP and over a
// serial line at once; a kill keeps every collection that had ended.
TEST(BattctlPollCollects, BetweenSweeps_OverUdpAndASerialLine_AKillKeepsWhatWasCollected)
{
    bmtest::TempRoot root;
    // Both stations below lead to this one simulated group, the first over UDP and the second over
    // the pseudo-terminal, so they should end up with the same numbers of records.
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\n",
                               {"--udp", "127.0.0.2:0", "--serial"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const std::string udp = sim.udp().at(0);
    const auto colon = udp.rfind(':');
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM3=" + sim.serial() + "\r\n");
    battctl({"station", "add", "--id", "1", "--name", "网络站", "--ip", udp.substr(0, colon), "--port",
             udp.substr(colon + 1), "--unit", "1", "--type", "0"});
    battctl({"station", "add", "--id", "2", "--name", "串口站", "--com", "COM3", "--unit", "1", "--type", "0"});
    for (const char* ts : {"1", "2"})
        battctl({"group", "add", "--station", ts, "--id", "1", "--name", "1#组", "--cells", "24"});
    // The two short rings of the simulated group: cell resistances (7 records) and tie-bars (5).
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nvol=off\ngroupvi=off\ntmpr=off\ncap=off\nmonth=off\n"
                                                 "event=off\nalarm=off\nrst=1d\ninter=1d\n");

    // Started as a QProcess because the poller does not end by itself, and runProgram() hands back
    // a result with an exit code.
    QProcess poll;
    poll.start(QString::fromStdString((bmtest::binDir() / "battctl").string()), {"poll", "--interval", "2"});
    ASSERT_TRUE(poll.waitForStarted());
    // Counts the rows that have a success and no failure since. Two stations with two kinds
    // switched on, rst and inter, make 4 when all is done.
    auto collected = [] {
        int n = 0;
        const auto r = bmtest::runProgram("battctl", {"collect", "status", "--json"});
        for (const auto& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array())
            n += v.toObject()["failures"].toInt() == 0 && v.toObject()["last_success"].isString() ? 1 : 0;
        return n;
    };
    // Allows up to two minutes. In the loop waitForFinished(500) serves as the pause between
    // checks and returns at once if the poller has died.
    QElapsedTimer waited;
    waited.start();
    while (collected() < 4 && waited.elapsed() < 120000) poll.waitForFinished(500);
    // On Unix this is SIGKILL, which leaves the poller no chance to save anything. What is counted
    // next must already have been in History.db.
    poll.kill();
    poll.waitForFinished();
    ASSERT_EQ(collected(), 4) << poll.readAllStandardError().toStdString();

    bm::store::HistoryStore store;
    ASSERT_TRUE(store.open());
    for (int ts : {1, 2}) {
        SCOPED_TRACE(ts);
        // The counts are the full lengths of the two rings, so a collection cut short by the other
        // link or by a sweep would show here.
        EXPECT_EQ(store.range(HistoryKind::Rst, ts, 1).value.size(), 7u);
        EXPECT_EQ(store.range(HistoryKind::Inter, ts, 1).value.size(), 5u);
    }
    // The sweeps went on meanwhile: every group line says linked.
    const std::string out = poll.readAllStandardOutput().toStdString();
    // Output is still readable after the kill because QProcess buffers what it received. A line
    // for the UDP station proves that sweeps ran, without which the check for "unlinked" would
    // pass on empty output.
    EXPECT_NE(out.find("网络站\t1#组\t"), std::string::npos) << out;
    EXPECT_EQ(out.find("unlinked"), std::string::npos) << out;
}
