// battctl poll journals against battsim; battctl alarms lists the journal and acknowledges,
// and a second poll (a restart) journals nothing twice.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/BattsimProcess.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

namespace {

void battctl(const std::vector<std::string>& args, const std::string& in = {})
{
    const auto r = bmtest::runProgram("battctl", args, in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

QJsonArray journal(const std::vector<std::string>& filter = {})
{
    std::vector<std::string> args{"alarms", "--json"};
    args.insert(args.end(), filter.begin(), filter.end());
    const auto r = bmtest::runProgram("battctl", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
}

// "<station>-<group> <kind> <state>" of each row, in order.
std::vector<std::string> summary(const QJsonArray& rows)
{
    std::vector<std::string> out;
    for (const auto& v : rows) {
        const auto o = v.toObject();
        out.push_back((o["station"].toString() + "-" + o["group"].toString() + " " + o["kind"].toString() + " " +
                       o["state"].toString())
                          .toStdString());
    }
    return out;
}

// The control-unit address of the n-th record of the group file (offset 64 of 464 bytes): 16 is
// one no request frame can carry, so the group is given up at once, without 8 s of silence.
void setUnitOfGroup(const bmtest::TempRoot& root, std::size_t n, char unit)
{
    const auto path = root / "Data" / "BatteryGroupFileData.dat";
    std::string bytes = bmtest::readFileBytes(path);
    ASSERT_GE(bytes.size(), (n + 1) * 464);
    bytes.replace(n * 464 + 64, 4, std::string{unit, 0, 0, 0});
    bmtest::writeFileBytes(path, bytes);
}

TEST(BattctlAlarms, PollJournals_AlarmsListsAndAcknowledges_ARestartJournalsNothingTwice)
{
    bmtest::TempRoot root;
    battctl({"user", "add", "op", "--operator"}, "pw2\npw2\n");
    // 组压 clears 3 s after the start: between the two sweeps 4 s apart.
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\ntime-scale = 10\n"
                               "[group 1.1]\ntype = 0\nalarm = 0:0x0011, 30:0x0001\n",
                               {"--udp", "127.0.0.64:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    const auto port = sim.udp().at(0).substr(sim.udp()[0].rfind(':') + 1);
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.64", "--port", port, "--unit", "1", "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    battctl({"group", "add", "--station", "1", "--id", "2", "--name", "2#电池组", "--cells", "24"});
    setUnitOfGroup(root, 1, 16);

    auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "2", "--interval", "4"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> expected{"一号站-1#电池组 单体电压 raised", "一号站-1#电池组 组压 raised",
                                            "一号站-2#电池组 通讯 unlinked", "一号站-1#电池组 组压 cleared"};
    QJsonArray rows = journal();
    EXPECT_EQ(summary(rows), expected);
    ASSERT_EQ(rows.size(), 4);
    const auto first = rows[0].toObject();
    EXPECT_EQ(first["id"].toInt(), 1);
    EXPECT_EQ(first["ts_id"].toInt(), 1);
    EXPECT_EQ(first["group_id"].toInt(), 1);
    EXPECT_EQ(first["text"].toString(), QStringLiteral("一号站-1#电池组 单体电压 告警"));
    EXPECT_TRUE(QDateTime::fromString(first["time"].toString(), Qt::ISODate).isValid()) << first["time"].toString().toStdString();
    EXPECT_TRUE(first["acked_by"].isNull());
    EXPECT_TRUE(first["acked_at"].isNull());
    EXPECT_EQ(rows[2].toObject()["kind"].toString(), QStringLiteral("通讯"));

    // Raised and not acknowledged: rows 1 and 2.
    EXPECT_EQ(summary(journal({"--unacked"})), (std::vector<std::string>{expected[0], expected[1]}));
    EXPECT_TRUE(journal({"--station", "2"}).isEmpty());
    EXPECT_TRUE(journal({"--to", "2000-01-01"}).isEmpty());

    auto wrong = bmtest::runProgram("battctl", {"alarms", "ack", "1", "--as", "op"}, "nope\n");
    EXPECT_EQ(wrong.exitCode, 1);
    auto ack = bmtest::runProgram("battctl", {"alarms", "ack", "1", "3", "--as", "op", "--note", "已派人检查"}, "pw2\n");
    EXPECT_EQ(ack.exitCode, 1);  // row 3 is a link change: nothing to acknowledge
    EXPECT_EQ(ack.out, "acknowledged 1\n");
    EXPECT_NE(ack.err.find("alarm 3 is unlinked"), std::string::npos) << ack.err;
    const auto acked = journal()[0].toObject();
    EXPECT_EQ(acked["acked_by"].toString(), "op");
    EXPECT_EQ(acked["note"].toString(), QStringLiteral("已派人检查"));
    EXPECT_EQ(summary(journal({"--unacked"})), std::vector<std::string>{expected[1]});

    // A restart: the word is still 0x0001 and group 2 still unreachable. No text is queued again and
    // no row is added.
    r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1"}, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("告警"), std::string::npos) << r.out;
    EXPECT_EQ(summary(journal()), expected);
}

TEST(BattctlAlarms, BadDate_IsRefused)
{
    bmtest::TempRoot root;
    const auto r = bmtest::runProgram("battctl", {"alarms", "--from", "15.12.2026"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--from \"15.12.2026\" is no date"), std::string::npos) << r.err;
}

}  // namespace
