// battctl health on a program root whose History.db was filled through the history store: the
// table, --cells, --json, the filters, Health.ini's problems, no History.db; health baseline for
// administrators only; and the analysis of what `battctl collect now` kept from battsim.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "store/HistoryStore.h"
#include "support/BattsimProcess.h"
#include "store/StoreTime.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bm::store::HistoryKind;

namespace {

// For commands that must succeed. A non-zero exit fails the test but does not stop it, and
// commands meant to be refused go through bmtest::runProgram instead. input is what the program
// reads from stdin, such as passwords.
bmtest::RunResult battctl(const std::vector<std::string>& args, const std::string& input = {})
{
    auto r = bmtest::runProgram("battctl", args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
}

// Readings of the last ten days up to two months ago, so a baseline date among them is no future.
const QDate kBase = QDate::currentDate().addDays(-60);
// Days count from kBase: day 9, the newest reading, is 51 days ago and day 11 is 49 days ago, so
// the forecast below is a past date.
QDateTime at(int day, int hour) { return QDateTime(kBase.addDays(day), QTime(hour, 0)); }
std::string dateText(int day) { return bm::store::storeDateText(kBase.addDays(day)); }

// A resistance record in the store's form; the fixed values beside the cells are the same in both
// groups, so the cells alone tell the records apart.
QJsonObject cells(std::initializer_list<double> values)
{
    QJsonArray a;
    for (double v : values) a.append(v);
    return QJsonObject{{"voltage", 53.5}, {"current", 0.8}, {"float_current", 0.5}, {"ambient", 25.0}, {"cells", a}};
}

// Station 1 with two groups of 4 cells and 100 Ah. Group 1: cell 3 climbs from day 5 to +50 % on
// day 9. Group 2: steady cells, its last capacity test 78 Ah.
void makeSite(const bmtest::TempRoot&)
{
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.65", "--port", "4002", "--unit", "1",
             "--type", "0"});
    for (const char* id : {"1", "2"})
        battctl({"group", "add", "--station", "1", "--id", id, "--name", std::string(id) + "#电池组", "--cells", "4",
                 "--cap", "100"});
}

void fillHistory()
{
    // Closed at the end of the function, before battctl opens the same file.
    bm::store::HistoryStore h;
    ASSERT_TRUE(h.open());
    std::vector<bm::store::StoredRecord> g1, g2;
    for (int d = 0; d < 10; ++d) {
        // 1000 on days 0 to 4, then 1000 + 100 * (5 - 4) = 1100 on day 5 up to 1500 on day 9. The
        // first five readings give the baseline of 1000, against which 1500 is +50 %.
        g1.push_back({at(d, 2), cells({1000, 1000, d < 5 ? 1000.0 : 1000.0 + 100 * (d - 4), 1000})});
        g2.push_back({at(d, 2), cells({500, 500, 500, 500})});
    }
    ASSERT_TRUE(h.put(HistoryKind::Rst, 1, 1, g1));
    ASSERT_TRUE(h.put(HistoryKind::Rst, 1, 2, g2));
    // 78 Ah of the nominal 100 Ah set in makeSite is the 78.0 % of the expected reasons; group 1
    // gets no test, hence its null capacity_pct.
    ASSERT_TRUE(h.put(HistoryKind::Cap, 1, 2, {{at(8, 9), QJsonObject{{"capacity", 78.0}, {"samples", QJsonArray()}}}}));
}

const std::string kHeader = "station\tgroup\tstate\tworst cell\tdeviation %\tslope %/month\tforecast\treasons\n";

TEST(BattctlHealth, WithoutHistoryDbEveryGroupIsListedWithoutReadingsAndNoFileIsMade)
{
    bmtest::TempRoot root;
    makeSite(root);
    EXPECT_EQ(battctl({"health"}).out, kHeader + "一号站\t1#电池组\t正常\t-\t-\t-\t-\t-\n"
                                                 "一号站\t2#电池组\t正常\t-\t-\t-\t-\t-\n");
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(battctl({"health", "--json"}).out)).array();
    ASSERT_EQ(json.size(), 2);
    // The table's dash is null here, not 0 or a missing key.
    EXPECT_TRUE(json[0].toObject()["worst_cell"].isNull());
    // Asking for health must not create the store as a side effect.
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));
}

TEST(BattctlHealth, TheTableListsGroupsWeakestFirstWithTheirWorstCell)
{
    bmtest::TempRoot root;
    makeSite(root);
    fillHistory();
    // Cell 3's fit over days 0 to 9 rises 57.58 µΩ a day (175.25 % a month) and reaches 1500 µΩ on
    // day 11; group 2 is 告警 for its capacity and has no cell off.
    auto r = battctl({"health"});
    // The fit passes through the means, 1150 at day 4.5, with slope 4750 / 82.5 = 57.58. The
    // remaining 350 take 6.08 days, so 1500 is met at day 10.58 and shown as day 11. The slope
    // times a month of 365.25 / 12 days is 1752 µΩ, 175.25 % of the baseline 1000.
    EXPECT_EQ(r.out, kHeader + "一号站\t1#电池组\t告警\t3\t+50.0\t+175.25\t" + dateText(11) + "\t#3 内阻超基准 +50.0%\n" +
                         "一号站\t2#电池组\t告警\t1\t+0.0\t+0.00\t-\t容量测试 78.0%，建议更换\n");
    EXPECT_EQ(r.err, "");

    // With equal cells the lowest number stands as the worst cell, at +0.0.
    EXPECT_EQ(battctl({"health", "--group", "2"}).out, kHeader + "一号站\t2#电池组\t告警\t1\t+0.0\t+0.00\t-\t容量测试 78.0%，建议更换\n");
    // A filter that matches no station is no error: the header comes alone, with exit code 0.
    EXPECT_EQ(battctl({"health", "--station", "2"}).out, kHeader);

    r = battctl({"health", "--cells", "--group", "1"});
    // Worst cell first, then the equal ones by number: 3, 1, 2, 4.
    EXPECT_EQ(r.out, "station\tgroup\tcell\tstate\tbaseline\tlast\tdeviation %\tslope %/month\tforecast\treasons\n"
                     "一号站\t1#电池组\t3\t告警\t1000.0\t1500.0\t+50.0\t+175.25\t" + dateText(11) + "\t内阻超基准 +50.0%\n"
                     "一号站\t1#电池组\t1\t正常\t1000.0\t1000.0\t+0.0\t+0.00\t-\t-\n"
                     "一号站\t1#电池组\t2\t正常\t1000.0\t1000.0\t+0.0\t+0.00\t-\t-\n"
                     "一号站\t1#电池组\t4\t正常\t1000.0\t1000.0\t+0.0\t+0.00\t-\t-\n");
}

TEST(BattctlHealth, JsonGivesEachGroupWithItsCells)
{
    bmtest::TempRoot root;
    makeSite(root);
    fillHistory();
    const auto groups = QJsonDocument::fromJson(QByteArray::fromStdString(battctl({"health", "--json"}).out)).array();
    ASSERT_EQ(groups.size(), 2);
    const auto g = groups[0].toObject();
    // keys() is sorted by name, so the list must be too, and a key added to the output has to be
    // added here.
    EXPECT_EQ(g.keys(), (QStringList{"capacity_pct", "cells", "group", "group_id", "nominal_volts", "reasons", "state",
                                     "station", "ts_id", "worst_cell"}));
    EXPECT_EQ(g["station"].toString(), QStringLiteral("一号站"));
    EXPECT_EQ(g["group"].toString(), QStringLiteral("1#电池组"));
    EXPECT_EQ(g["ts_id"].toInt(), 1);
    EXPECT_EQ(g["group_id"].toInt(), 1);
    EXPECT_EQ(g["state"].toString(), QStringLiteral("告警"));
    EXPECT_EQ(g["worst_cell"].toInt(), 3);
    EXPECT_TRUE(g["capacity_pct"].isNull());
    // Index 0 is cell 3, as the cells come worst first; index 1 below is cell 1, with neither
    // forecast nor reasons.
    const auto cell = g["cells"].toArray()[0].toObject();
    EXPECT_EQ(cell.keys(), (QStringList{"baseline", "cell", "deviation_pct", "forecast_date", "last", "reasons",
                                        "slope_pct_per_month", "state"}));
    EXPECT_EQ(cell["cell"].toInt(), 3);
    EXPECT_EQ(cell["baseline"].toDouble(), 1000);
    EXPECT_EQ(cell["last"].toDouble(), 1500);
    EXPECT_EQ(cell["deviation_pct"].toDouble(), 50);
    EXPECT_EQ(cell["slope_pct_per_month"].toDouble(), 175.25);
    EXPECT_EQ(cell["forecast_date"].toString().toStdString(), dateText(11));
    EXPECT_EQ(cell["state"].toString(), QStringLiteral("告警"));
    // The cell's own reason lacks the "#3 " that the group's reason in the table puts in front.
    EXPECT_EQ(cell["reasons"].toArray(), QJsonArray({QStringLiteral("内阻超基准 +50.0%")}));
    const auto steady = g["cells"].toArray()[1].toObject();
    EXPECT_TRUE(steady["forecast_date"].isNull());
    EXPECT_TRUE(steady["reasons"].toArray().isEmpty());

    const auto g2 = groups[1].toObject();
    EXPECT_EQ(g2["capacity_pct"].toDouble(), 78);
    EXPECT_EQ(g2["reasons"].toArray(), QJsonArray({QStringLiteral("容量测试 78.0%，建议更换")}));
}

TEST(BattctlHealth, ProblemsOfHealthIniAreSaidAndTheDefaultsUsed)
{
    bmtest::TempRoot root;
    makeSite(root);
    fillHistory();
    // Two problems, one after the other: sixty is replaced by 50, which is then below rst_watch =
    // 60, so both limits fall back to 20 and 50. Cell 3 at +50.0 % is still 告警, so reaching the
    // limit is enough.
    bmtest::writeFileBytes(root / "Health.ini", "[Health]\nrst_alarm = sixty\nrst_watch = 60\n");
    const auto r = battctl({"health", "--group", "1"});
    EXPECT_EQ(r.err, "battctl: Health.ini [Health] rst_alarm = \"sixty\": not a number above 0 up to 1000; 50 is used\n"
                     "battctl: Health.ini [Health] rst_alarm = 50 is not above rst_watch = 60; 20 and 50 are used\n");
    EXPECT_NE(r.out.find("\t告警\t3\t"), std::string::npos) << r.out;

    // Under 55 but over the default watch limit of 20, +50 % is 关注.
    bmtest::writeFileBytes(root / "Health.ini", "[Health]\nrst_alarm = 55\n");
    EXPECT_NE(battctl({"health", "--group", "1"}).out.find("\t关注\t3\t"), std::string::npos);
}

TEST(BattctlHealth, BaselineIsSetByAnAdministratorOnlyAndCountsFromItsDate)
{
    bmtest::TempRoot root;
    makeSite(root);
    fillHistory();
    // The password is read twice from stdin when the user is added, and once when --as asks for
    // it.
    battctl({"user", "add", "admin", "--admin"}, "pw1\npw1\n");
    battctl({"user", "add", "op", "--operator"}, "pw2\npw2\n");
    const std::vector<std::string> args{"health", "baseline", "--station", "1", "--group", "1", "--cell", "3",
                                        "--from", dateText(5), "--as"};
    auto as = [&](const std::string& user) {
        auto a = args;
        a.push_back(user);
        return a;
    };

    // The right password is given, so the refusal comes from the role and not from the login.
    auto r = bmtest::runProgram("battctl", as("op"), "pw2\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "battctl: op is no administrator: only an administrator sets a baseline\n");
    r = bmtest::runProgram("battctl", as("admin"), "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("用户名或密码错误"), std::string::npos) << r.err;
    // Neither refused run may have moved the baseline.
    EXPECT_EQ(battctl({"health", "--group", "1"}).out.find("\t告警\t3\t") != std::string::npos, true);

    r = battctl(as("admin"), "pw1\n");
    EXPECT_EQ(r.out, "baseline of station 1 group 1 cell 3 from " + dateText(5) + " set by admin\n");
    // Days 5 to 9 of cell 3: 1100 ... 1500, so its baseline is 1300 and the newest +15.4 %.
    const auto groups = QJsonDocument::fromJson(QByteArray::fromStdString(battctl({"health", "--json", "--group", "1"}).out)).array();
    ASSERT_EQ(groups.size(), 1);
    for (const auto& v : groups[0].toObject()["cells"].toArray()) {
        const auto c = v.toObject();
        if (c["cell"].toInt() != 3) continue;
        EXPECT_EQ(c["baseline"].toDouble(), 1300);
        // (1500 - 1300) / 1300 = 15.38 %, under the watch limit of 20, so cell 3 returns to 正常.
        EXPECT_EQ(c["deviation_pct"].toDouble(), 15.38);
        EXPECT_EQ(c["state"].toString(), QStringLiteral("正常"));
    }
    EXPECT_EQ(groups[0].toObject()["state"].toString(), QStringLiteral("正常"));

    // The whole group from today: no cell has readings since, so none has a baseline.
    r = battctl({"health", "baseline", "--station", "1", "--group", "1", "--as", "admin"}, "pw1\n");
    // Without --cell and --from the command covers the whole group from today. It also replaces
    // the date set for cell 3, or that cell would still show its values in the table.
    EXPECT_EQ(r.out, "baseline of station 1 group 1 every cell from " +
                         bm::store::storeDateText(QDate::currentDate()) + " set by admin\n");
    EXPECT_EQ(battctl({"health", "--group", "1"}).out, kHeader + "一号站\t1#电池组\t正常\t-\t-\t-\t-\t-\n");
}

TEST(BattctlHealth, BaselineRefusesAFutureDateACellOrGroupThatIsNotThere)
{
    bmtest::TempRoot root;
    makeSite(root);
    battctl({"user", "add", "admin", "--admin"}, "pw1\npw1\n");
    const std::string tomorrow = bm::store::storeDateText(QDate::currentDate().addDays(1));
    auto r = bmtest::runProgram("battctl", {"health", "baseline", "--station", "1", "--group", "1", "--from", tomorrow,
                                            "--as", "admin"}, "pw1\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "battctl: --from " + tomorrow + " is after today: a baseline counts from readings kept\n");
    // February has no 30th: the text has the right form but is no date.
    r = bmtest::runProgram("battctl", {"health", "baseline", "--station", "1", "--group", "1", "--from", "2026-02-30",
                                       "--as", "admin"}, "pw1\n");
    EXPECT_EQ(r.exitCode, 2);
    // Cells count from 1 to the group's 4, so 5 and, further down, 0 are usage errors with 2,
    // while a group that does not exist gives 1.
    r = bmtest::runProgram("battctl", {"health", "baseline", "--station", "1", "--group", "1", "--cell", "5", "--as",
                                       "admin"}, "pw1\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "battctl: group 1 of station 1 has 4 cells: no cell 5\n");
    r = bmtest::runProgram("battctl", {"health", "baseline", "--station", "1", "--group", "7", "--as", "admin"}, "pw1\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "battctl: no group 7 at station 1\n");
    r = bmtest::runProgram("battctl", {"health", "baseline", "--station", "1", "--group", "1", "--cell", "0", "--as",
                                       "admin"}, "pw1\n");
    EXPECT_EQ(r.exitCode, 2);
    // None of the refusals leaves a store behind.
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));
}

// battsim's group of 24 cells and 6 temperature points: its cell 7 floats 167 mV high and cell 19
// 127 mV low, temperature point 6 is 20 °C above the ambient, and its weekly resistance readings
// rise 0.4 % a week. What `collect now` keeps of them is judged so.
TEST(BattctlHealth, WhatCollectNowKeptFromBattsimIsJudged)
{
    bmtest::TempRoot root;
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\ncells = 24\ntemps = 6\n",
                               {"--udp", "127.0.0.66:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // The system picked the port, so it is cut from behind the last colon and handed to the
    // station entry.
    const std::string udp = sim.udp().at(0);
    battctl({"station", "add", "--id", "1", "--name", "站", "--ip", "127.0.0.66", "--port", udp.substr(udp.rfind(':') + 1),
             "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#组", "--cells", "24", "--temps", "6",
             "--tiebars", "5"});
    // The judgements below need float voltages, resistances and temperatures, so the other logs
    // stay out of the collection.
    bmtest::writeFileBytes(root / "Collect.ini",
                           "[Collect]\ngroupvi = off\ninter = off\ncap = off\nmonth = off\nevent = off\nalarm = off\n");
    const auto collected = bmtest::runProgram("battctl", {"collect", "now"}, {}, 60000);
    ASSERT_EQ(collected.exitCode, 0) << collected.err;

    const auto groups = QJsonDocument::fromJson(QByteArray::fromStdString(battctl({"health", "--json"}).out)).array();
    ASSERT_EQ(groups.size(), 1);
    const auto g = groups[0].toObject();
    EXPECT_EQ(g["state"].toString(), QStringLiteral("关注"));
    EXPECT_EQ(g["nominal_volts"].toInt(), 2);
    ASSERT_EQ(g["reasons"].toArray().size(), 1);
    // Just the start is fixed, as further digits of the measured difference follow in the text.
    EXPECT_TRUE(g["reasons"].toArray()[0].toString().startsWith(QStringLiteral("温度点6高于环境 +2")))
        << g["reasons"].toArray()[0].toString().toStdString();
    const auto cells = g["cells"].toArray();
    ASSERT_EQ(cells.size(), 24);
    // Cells off normal are gathered and compared as a whole afterwards, so a missing cell fails as
    // well as an extra one.
    std::set<int> watched;
    int forecasts = 0;
    for (const auto& v : cells) {
        const auto c = v.toObject();
        if (c["state"].toString() != QStringLiteral("正常")) {
            watched.insert(c["cell"].toInt());
            EXPECT_EQ(c["state"].toString(), QStringLiteral("关注"));
            ASSERT_EQ(c["reasons"].toArray().size(), 1);
            EXPECT_TRUE(c["reasons"].toArray()[0].toString().startsWith(QStringLiteral("浮充电压偏离中位数 ")));
        }
        // Seven weekly readings: a baseline of the first five and a trend, mostly rising (whole µΩ
        // round some cells' 0.4 % a week away), with a forecast where it rises.
        EXPECT_FALSE(c["baseline"].isNull());
        EXPECT_FALSE(c["slope_pct_per_month"].isNull());
        if (!c["forecast_date"].isNull()) {
            ++forecasts;
            EXPECT_GT(c["slope_pct_per_month"].toDouble(), 0.1);
        }
    }
    // Half of the 24 cells; the rounding leaves open which ones rise.
    EXPECT_GE(forecasts, 12);
    EXPECT_EQ(watched, (std::set<int>{7, 19}));
    // Which of the two ranks worst is left open.
    EXPECT_TRUE(watched.count(g["worst_cell"].toInt()));
}

}  // namespace
