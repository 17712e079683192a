// A desk battmon (its main window offscreen) on a real Mosquitto started by the test on loopback:
// states published with mosquitto_pub reach the grid and lists; an alarm transition makes one
// journal row and its SMS and e-mail texts; a poller going offline takes its stations' groups
// off the line; garbage on the broker costs a log line and nothing else.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTableWidget>
#include <QLabel>

#include "supervision/DeskFeed.h"
#include "DeskFixtures.h"
#include "app/MainForm.h"
#include "alerts/AlertQueues.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalWriter.h"
#include "platform/Ini.h"
#include "desk/DeskSource.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "support/FakeDeviceLink.h"
#include "support/MosquittoBroker.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::StatePayload;
using bmtest::StatusPayload;

namespace {

class Windows final : public ShellWindows {
public:
    bool open(ShellWindow, TfrmMainForm&) override { return true; }
    bool startUnittool(TfrmMainForm&) override { return true; }
};

std::vector<std::string> Pending(TStrArr& q, TCriticalSectionDefined& lock)
{
    std::vector<std::string> out;
    for (const auto& t : QueuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

class DeskBrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bmtest::MosquittoBroker::Program().empty())
            GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup-deps installs it)";
        ASSERT_TRUE(broker.running()) << broker.log();
        ClearQueue(SmsQueue, SmsQueueLock);
        ClearQueue(MailQueue, MailQueueLock);
        CurUser.UserName = "admin";
        CurUser.UserType = 1;
        bmtest::WriteSite();
        bmtest::WriteFileBytes(root / "Mqtt.ini", "[MQTT]\nurl=" + broker.url() + "\ndesk=1\nprefix=site/\n");
    }
    void TearDown() override
    {
        form.reset();
        desk.reset();
        ClearQueue(SmsQueue, SmsQueueLock);
        ClearQueue(MailQueue, MailQueueLock);
    }

    // mosquitto_pub, as a poller or anybody else on the broker would publish.
    void Pub(const std::string& topic, const std::string& payload, bool retain = true)
    {
        QStringList a{"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-t",
                      QString::fromStdString(topic), "-m", QString::fromStdString(payload)};
        if (retain) a << "-r";
        ASSERT_EQ(QProcess::execute("mosquitto_pub", a), 0) << topic;
    }

    void StartDesk()
    {
        const auto file = root / "Mqtt.ini";
        const auto settings = publish::MqttSettings::Load(file);
        ASSERT_TRUE(settings.desk);
        desk = DeskSource::FromSettings(settings, IniFile::Load(file));
        form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(std::make_unique<bmtest::FakeDeviceLink>()));
        form->UseJournal(root / "History.db");
        form->UseDesk(desk.get());
        desk->start();
        form->FormShow();
    }

    std::vector<journal::JournalRow> JournalRows()
    {
        form->sweep().journal()->flush();
        journal::AlarmJournal reader;
        EXPECT_TRUE(reader.open(root / "History.db"));
        return reader.query({}).value;
    }
    QString Cell(QTableWidget* g, int row, int col) const
    {
        auto* item = g->item(row, col);
        return item ? item->text() : QString();
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::MosquittoBroker broker;
    Windows windows;
    std::unique_ptr<DeskSource> desk;
    std::unique_ptr<TfrmMainForm> form;
};

}  // namespace

TEST_F(DeskBrokerTest, PublishedStatesReachTheDesk_ATransitionIsOneJournalRowAndItsTexts)
{
    // What two pollers left on the broker before the desk started.
    Pub("site/pollers/p1/status", StatusPayload("p1", true, "1"));
    Pub("site/pollers/p2/status", StatusPayload("p2", true, "2"));
    Pub("site/1/1/state", StatePayload(1, 1, 0x0011));
    Pub("site/1/2/state", StatePayload(1, 2, 0x0000));
    Pub("site/2/1/state", StatePayload(2, 1, 0x0100));
    StartDesk();
    ASSERT_TRUE(bmtest::RunUntil([&] { return form->tmrRefresh->isActive(); }, 20000));
    EXPECT_EQ(form->pnltotalAlarmState->text(), QStringLiteral("告警"));
    EXPECT_EQ(Cell(form->sgAlarmInfo, 0, 1), QStringLiteral("一号站"));
    EXPECT_EQ(Cell(form->sgAlarmInfo, 0, 3), QStringLiteral("二号站"));
    EXPECT_EQ(Cell(form->sgLinkedState, 0, 1), QString());
    EXPECT_EQ(Cell(form->sgDetailAlarmInfo, 2, 15), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(form->sbPanels[3]->text(), QStringLiteral("代理已连接"));
    ASSERT_TRUE(bmtest::RunUntil([&] { return JournalRows().size() == 3; }));
    ClearQueue(SmsQueue, SmsQueueLock);
    ClearQueue(MailQueue, MailQueueLock);

    // A poller's next sweep clears 组压 of 一号站 1#: one row, one text in each queue.
    Pub("site/1/1/state", StatePayload(1, 1, 0x0001));
    ASSERT_TRUE(bmtest::RunUntil([&] { return JournalRows().size() == 4; }));
    const auto rows = JournalRows();
    EXPECT_EQ(rows[3].text, "一号站-1#电池组 组压 恢复");
    EXPECT_EQ(rows[3].state, journal::JournalState::Cleared);
    ASSERT_TRUE(bmtest::RunUntil([&] { return Pending(MailQueue, MailQueueLock).size() == 1; }));
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), std::vector<std::string>{"一号站-1#电池组 组压 恢复"});
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), std::vector<std::string>{"一号站-1#电池组 组压 恢复"});

    // Garbage on the broker changes nothing.
    Pub("site/2/1/state", "not json", false);
    Pub("site/2/1/state", StatePayload(1, 1, 0xFFFF), false);
    ASSERT_TRUE(bmtest::RunUntil([&] { return desk->ignoredCount() == 2; }));
    EXPECT_EQ(desk->stateOf(2, 1)->alarmWord, 0x0100);

    // p1 goes away (its last will): the groups of station 1 drop into the link-failure list.
    Pub("site/pollers/p1/status", StatusPayload("p1", false, "1"));
    ASSERT_TRUE(bmtest::RunUntil([&] { return Cell(form->sgLinkedState, 1, 2) == QStringLiteral("2#电池组"); }));
    EXPECT_EQ(Cell(form->sgLinkedState, 0, 1), QStringLiteral("一号站"));
    ASSERT_TRUE(bmtest::RunUntil([&] { return JournalRows().size() == 6; }));
    EXPECT_EQ(JournalRows().back().text, "一号站-2#电池组 通讯 连接失败");
    EXPECT_TRUE(dialogs.shown.empty());
}
