// battctl collect status and prune on a program root's History.db.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "store/CollectStatus.h"
#include "store/HistoryStore.h"
#include "support/RunProgram.h"
#include "support/TempRoot.h"

using bm::store::HistoryKind;

namespace {

QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

bmtest::RunResult battctl(const std::vector<std::string>& args)
{
    auto r = bmtest::runProgram("battctl", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
}

const std::string kHeader = "station\tgroup\tkind\tlast success\trecords\tfailures\tstate\n";

TEST(BattctlCollect, StatusListsEachGroupAndKindWithNamesWhereKnownAndMarksFailures)
{
    bmtest::TempRoot root;
    battctl({"station", "add", "--id", "1", "--name", "一号站", "--ip", "127.0.0.65", "--port", "4002", "--unit", "1",
             "--type", "0"});
    battctl({"group", "add", "--station", "1", "--id", "1", "--name", "1#电池组", "--cells", "24"});
    {
        bm::store::CollectStatus s;
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-03-01 06:00:00"), 720));
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-03-01 12:00:00"), 3));
        ASSERT_TRUE(s.recordSuccess(1, 1, HistoryKind::Event, at("2026-03-01 09:00:00"), 5));
        for (const char* t : {"2026-03-01 10:00:00", "2026-03-01 11:00:00"})
            ASSERT_TRUE(s.recordFailure(1, 1, HistoryKind::Event, at(t), "读取7次失败!"));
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
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(json)).isArray()) << json;
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(json)).array().isEmpty());
}

TEST(BattctlCollect, PruneRemovesWhatIsOlderThanTheRetentionAndSaysSo)
{
    bmtest::TempRoot root;
    auto r = battctl({"collect", "prune"});
    EXPECT_EQ(r.out, "no keep_<kind> in Collect.ini: every record is kept, nothing removed\n");

    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nkeep_groupvi = 30d\nkeep_tmpr = 6m\n");
    r = battctl({"collect", "prune"});
    EXPECT_EQ(r.out, "no History.db: nothing removed\n");
    EXPECT_NE(r.err.find("keep_tmpr = \"6m\": not a time of at least 1d"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));

    const QDateTime now = QDateTime::currentDateTime();
    {
        bm::store::HistoryStore h;
        ASSERT_TRUE(h.open());
        ASSERT_TRUE(h.put(HistoryKind::GroupVi, 1, 1,
                          {{now.addDays(-40), QJsonObject{{"voltage", 1}}}, {now.addDays(-10), QJsonObject{{"voltage", 2}}}}));
        ASSERT_TRUE(h.put(HistoryKind::Tmpr, 1, 1, {{now.addDays(-400), QJsonObject{{"t", 1}}}}));
    }
    r = battctl({"collect", "prune"});
    EXPECT_EQ(r.out.rfind("groupvi: 1 records before ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" removed\n"), std::string::npos) << r.out;
    bm::store::HistoryStore h;
    ASSERT_TRUE(h.open());
    ASSERT_EQ(h.range(HistoryKind::GroupVi, 1, 1).value.size(), 1u);
    EXPECT_EQ(h.range(HistoryKind::GroupVi, 1, 1).value[0].record["voltage"].toInt(), 2);
    EXPECT_EQ(h.range(HistoryKind::Tmpr, 1, 1).value.size(), 1u);  // its setting was refused: all kept
}

}  // namespace
