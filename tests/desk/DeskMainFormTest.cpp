// The main window as a desk (offscreen), fed by a fake source of decoded states: it waits for the
// retained states, then its grid, lists, tone, queued texts and journal rows follow the states as
// they follow a sweep of its own; pages and device windows do not stop it, and it never touches
// the stations' link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "supervision/DeskFeed.h"
#include "DeskFixtures.h"
#include "app/MainForm.h"
#include "alerts/AlertQueues.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalWriter.h"
#include "desk/DeskStates.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/Named.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;

namespace {

QTimer* refresh(const TfrmMainForm& f) { return bmtest::named<QTimer>(f, "tmrRefresh"); }
QAction* command(const TfrmMainForm& f, const char* name) { return bmtest::named<QAction>(f, name); }
QTableWidget* gridNamed(const TfrmMainForm& f, const char* name) { return bmtest::named<QTableWidget>(f, name); }
QLabel* label(const TfrmMainForm& f, const char* name) { return bmtest::named<QLabel>(f, name); }
QTabWidget* tabs(const TfrmMainForm& f, const char* name) { return bmtest::named<QTabWidget>(f, name); }

// Stands in for the program's child windows: it opens nothing, but notes which window was asked
// for and what the main form's timer was doing then.
class Windows final : public ShellWindows {
public:
    bool open(ShellWindow w, TfrmMainForm& main) override
    {
        opened.push_back(w);
        // Sampled inside the call, since a form that paused its refresh around the window and
        // resumed it afterwards would look the same once open() has returned.
        refreshRunning.push_back(refresh(main)->isActive());
        return true;
    }
    bool startUnittool(TfrmMainForm&) override { return true; }
    std::vector<ShellWindow> opened;
    std::vector<bool> refreshRunning;
};

// A feed without a broker. It keeps its states in a real DeskStates, so lookups, poller status and
// expiry follow the production rules, while settling and the clock move when a test says so.
class FakeFeed final : public DeskFeed {
public:
    // Reads at the fake's own clock, so the answer can change after pass() without a new state.
    std::optional<PublishedState> stateOf(int tsId, int groupId) const override { return states.lookup(tsId, groupId, now); }
    bool settled() const override { return settled_; }

    void settle()
    {
        // Set before the signal, so that a slot which asks settled() already gets true.
        settled_ = true;
        emit settledNow();
    }
    // Hands over a decoded state, with no JSON in between. The state names no poller, and its
    // collect time is the same for every call, so it is the word or the link flag that differs
    // between two publishes of a group.
    void publish(int ts, int group, std::uint16_t word, bool linked = true)
    {
        DeskGroupState s;
        s.tsId = ts;
        s.groupId = group;
        s.linked = linked;
        s.alarmWord = word;
        s.collectTime = "2024-12-15 10:45:07";
        // The form hears of a state only if DeskStates reports that taking it changed something.
        if (states.take(s, now)) emit changed();
    }

    void poller(const std::string& id, bool online, const std::string& stations)
    {
        if (states.PollerStatus(id, online, stations, now)) emit changed();
    }
    // Sets the clock to t rather than moving it on by t, then lets DeskStates drop what has become
    // too old.
    void pass(Millis t)
    {
        now = t;
        if (states.expire(now)) emit changed();
    }

    // The stale time is 300 s; with the clock starting at 0, pass(300s) lands exactly on the
    // limit.
    DeskStates states{300s};
    Millis now{0};

private:
    bool settled_ = false;
};

std::vector<std::string> Pending(TStrArr& q, TCriticalSectionDefined& lock)
{
    std::vector<std::string> out;
    for (const auto& t : queuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

class DeskMainFormTest : public ::testing::Test {
protected:
    // Wires the form but does not show it: each test calls FormShow itself, before or after the
    // feed settles. Journal and desk must be set by then.
    DeskMainFormTest()
    {
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
        auto fake = std::make_unique<bmtest::FakeDeviceLink>();
        // Kept before the move below, because the runner takes ownership. The pointer is good only
        // while the form lives.
        link = fake.get();
        form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(std::move(fake)));
        CurUser.UserName = "admin";
        CurUser.UserType = 1;
        bmtest::writeSite("4002", 10);
        form->useJournal(root / "History.db");
        form->useDesk(&feed);
    }
    ~DeskMainFormTest() override
    {
        // The form goes first, so that it can leave no text behind in the queues cleared next;
        // these are global and would carry over into the following test.
        form.reset();
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }

    std::vector<journal::JournalRow> journalRows()
    {
        // Rows are written through the form's journal writer; without the flush the second reader
        // below could miss the latest ones.
        form->sweep().journal()->flush();
        journal::AlarmJournal reader;
        EXPECT_TRUE(reader.open(root / "History.db"));
        return reader.query({}).value;
    }
    // A cell without an item reads as empty text, so an empty result does not prove that the row
    // exists.
    QString cell(QTableWidget* g, int row, int col) const
    {
        auto* item = g->item(row, col);
        return item ? item->text() : QString();
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    Windows windows;
    FakeFeed feed;
    bmtest::FakeDeviceLink* link = nullptr;
    std::unique_ptr<TfrmMainForm> form;
};

}  // namespace

TEST_F(DeskMainFormTest, WaitsForTheRetainedStates_ThenPresentsAndJournalsThemAsASweepWould)
{
    form->FormShow();
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_EQ(gridNamed(*form, "sgDetailAlarmInfo")->rowCount(), 3);
    EXPECT_EQ(cell(gridNamed(*form, "sgDetailAlarmInfo"), 2, 0), QStringLiteral("二号站"));
    EXPECT_FALSE(refresh(*form)->isActive()) << "no sweep before the states are in";

    // The broker's retained states come in; 二号站 was never published.
    feed.publish(1, 1, 0x0011);
    feed.publish(1, 2, 0x0000);
    // Both states were signalled, but until the feed settles they must not show as an alarm.
    EXPECT_FALSE(form->alarmView().totalState().text == "告警");
    feed.settle();
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_EQ(label(*form, "pnltotalAlarmState")->text(), QStringLiteral("告警"));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 1), QStringLiteral("一号站"));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 2), QStringLiteral("1#电池组"));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 3), QString());
    // Once settled, a group without a state counts as a link failure.
    EXPECT_EQ(cell(gridNamed(*form, "sgLinkedState"), 0, 1), QStringLiteral("二号站"));
    EXPECT_EQ(cell(gridNamed(*form, "sgDetailAlarmInfo"), 0, 15), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(cell(gridNamed(*form, "sgDetailAlarmInfo"), 2, 15), QStringLiteral("尚无状态"));

    // The journal queues the texts once its rows are in; the tone sounds for the group.
    ASSERT_TRUE(bmtest::runUntil([&] { return form->acks().waitingCount() == 2; }));
    EXPECT_EQ(form->acks().tonesPerTick(true), 1);
    // 0x0011 has bits 0 and 4 set, one text each. The later 0x0001 drops bit 4, which comes out as
    // 组压 恢复.
    const std::vector<std::string> raised{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警"};
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), raised);
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), raised);
    auto rows = journalRows();
    // Two alarms and one link failure; the link failure has a row but no text in the queues.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].text, "二号站-1#电池组 通讯 连接失败");

    // A poller's next state: one sweep shortly after, one row, one text in each queue.
    feed.publish(1, 1, 0x0001);
    // The change only arms a timer; the sweep runs from the event loop, hence the wait below.
    EXPECT_TRUE(bmtest::named<QTimer>(*form, "tmrDeskPass")->isActive());
    // The two raised texts are still queued, so the recovery is the third.
    ASSERT_TRUE(bmtest::runUntil([&] { return Pending(SmsQueue, SmsQueueLock).size() == 3; }));
    EXPECT_EQ(Pending(MailQueue, MailQueueLock).back(), "一号站-1#电池组 组压 恢复");
    rows = journalRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].state, journal::JournalState::Cleared);

    // 二号站 shows up: it leaves the link-failure list and its link comes back in the journal.
    feed.publish(2, 1, 0x0000);
    ASSERT_TRUE(bmtest::runUntil([&] { return cell(gridNamed(*form, "sgLinkedState"), 0, 1).isEmpty(); }));
    EXPECT_EQ(journalRows().back().text, "二号站-1#电池组 通讯 连接成功");
    EXPECT_TRUE(link->written.empty()) << "a desk never asks a station";
    EXPECT_TRUE(dialogs.shown.empty());
}

// Here the feed settles before the form is shown, so FormShow itself has to start the refresh.
TEST_F(DeskMainFormTest, PagesAndDeviceWindows_DoNotPauseTheDesk_DeviceWindowsStillOpen)
{
    feed.settle();
    form->FormShow();
    ASSERT_TRUE(refresh(*form)->isActive());
    command(*form, "tbBackup")->trigger();
    // The form was never shown, so plain isVisible() would be false for every page; isVisibleTo()
    // tells whether the page itself was hidden.
    EXPECT_FALSE(tabs(*form, "pgcBatteryState")->isVisibleTo(form.get()));
    EXPECT_TRUE(refresh(*form)->isActive());

    feed.publish(1, 2, 0x0080);
    ASSERT_TRUE(bmtest::runUntil([&] { return Pending(SmsQueue, SmsQueueLock).size() == 1; }));
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock)[0], "一号站-2#电池组 环境温度 告警");
    form->returnClick();

    // A double click still opens the group's real-time window, which talks to the station itself.
    form->sgDetailAlarmInfoDblClick(2);
    ASSERT_EQ(windows.opened, std::vector<ShellWindow>{ShellWindow::InfoMonitor});
    EXPECT_TRUE(windows.refreshRunning[0]);
    EXPECT_EQ(CurGroup.BatGroupName, "2#电池组");
    EXPECT_TRUE(refresh(*form)->isActive());
}

TEST_F(DeskMainFormTest, GroupNeverPublished_GreyCirclesNotGreen)
{
    feed.publish(1, 1, 0x0001);
    feed.settle();
    form->FormShow();
    // Large enough to bring the sampled cells into the viewport, as a cell outside it has no pixel
    // in the picture.
    form->resize(1400, 700);
    form->show();
    auto* grid = gridNamed(*form, "sgDetailAlarmInfo");
    QApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    if (const char* dir = std::getenv("BATTMON_SHOTS")) form->grab().save(QString::fromUtf8(dir) + "/desk-mainform.png");
    // visualRect() is in viewport coordinates, which is why the viewport and not the whole grid
    // was grabbed.
    auto centre = [&](int row, int col) { return shot.pixelColor(grid->visualRect(grid->model()->index(row, col)).center()); };
    EXPECT_EQ(centre(0, 2), QColor(Qt::red));         // 单体电压 of a published word
    EXPECT_EQ(centre(0, 3), QColor(0, 128, 0));       // the other bits of it
    // A missing state must not be drawn like the word 0, which would be green.
    EXPECT_EQ(centre(1, 2), QColor(170, 170, 170));   // never published: nothing known
    EXPECT_EQ(centre(2, 2), QColor(170, 170, 170));
}

TEST_F(DeskMainFormTest, OfflinePollerAndUnlinkedGroups_GreyWithTheirReasonInTheTimeColumn)
{
    feed.publish(1, 1, 0x0001);
    feed.publish(1, 2, 0x0000);
    feed.publish(2, 1, 0x0000, false);  // the poller could not reach 二号站
    feed.poller("poller-a", true, "1");
    feed.settle();
    form->FormShow();
    form->resize(1400, 700);
    form->show();
    auto* grid = gridNamed(*form, "sgDetailAlarmInfo");
    // Draws the grid anew on each call, because this test changes it between samples.
    auto centre = [&](int row, int col) {
        QApplication::processEvents();
        const QImage shot = grid->viewport()->grab().toImage();
        return shot.pixelColor(grid->visualRect(grid->model()->index(row, col)).center());
    };
    const QColor grey(170, 170, 170);
    EXPECT_EQ(centre(0, 2), QColor(Qt::red));
    EXPECT_EQ(centre(1, 3), QColor(0, 128, 0));
    // Its word is 0 as in the row above, yet the circle is grey: an unlinked group's word says
    // nothing about its alarms.
    EXPECT_EQ(centre(2, 3), grey);
    EXPECT_EQ(cell(grid, 0, 15), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(cell(grid, 2, 15), QStringLiteral("未连接"));

    // The poller of 一号站 goes offline and stays silent for the stale time: its groups keep no
    // green circle and no old time.
    feed.poller("poller-a", false, "1");
    feed.pass(300s);
    ASSERT_TRUE(bmtest::runUntil([&] { return cell(grid, 0, 15) == QStringLiteral("离线"); }));
    EXPECT_EQ(cell(grid, 1, 15), QStringLiteral("离线"));
    EXPECT_EQ(centre(0, 2), grey);
    EXPECT_EQ(centre(1, 3), grey);
    EXPECT_EQ(gridNamed(*form, "sgLinkedState")->rowCount(), 4);
    // The two groups of 一号站 now come first, which puts 二号站 in row 2.
    EXPECT_EQ(cell(gridNamed(*form, "sgLinkedState"), 2, 1), QStringLiteral("二号站"));

    // A fresh state brings the group back.
    feed.poller("poller-a", true, "1");
    feed.publish(1, 1, 0x0000);
    ASSERT_TRUE(bmtest::runUntil([&] { return cell(grid, 0, 15) == QStringLiteral("24-12-15 10:45:07"); }));
    EXPECT_EQ(centre(0, 2), QColor(0, 128, 0));
    // The poller being online again is not enough: 2# had no new state since it expired, so it
    // stays offline while 1# is back.
    EXPECT_EQ(cell(grid, 1, 15), QStringLiteral("离线"));
}
