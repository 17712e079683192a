// The main window offscreen: navigation, the busy supervisor, role rules, the exit confirmation and a whole
// sweep through a fake link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QWindow>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <set>

#include "app/ExceptionHandler.h"
#include "app/MainForm.h"
#include "history/HistoryWindows.h"
#include "SweepHarness.h"
#include "app/UExit.h"
#include "platform/UProgress.h"
#include "alerts/AlertQueues.h"
#include "protocol/StationTalk.h"
#include "protocol/uConst.h"
#include "registry/GroupPicker.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/Named.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"
#include "collect/CollectStore.h"
#include "journal/AlarmJournal.h"

using namespace bm;

namespace {

// These helpers find widgets by object name, so the names in the form are part of what the tests
// rely on: renaming one breaks them although the window looks the same.
QTimer* refresh(const TfrmMainForm& f) { return bmtest::named<QTimer>(f, "tmrRefresh"); }
QAction* command(const TfrmMainForm& f, const char* name) { return bmtest::named<QAction>(f, name); }
QPushButton* button(const TfrmMainForm& f, const char* name) { return bmtest::named<QPushButton>(f, name); }
QCheckBox* check(const TfrmMainForm& f, const char* name) { return bmtest::named<QCheckBox>(f, name); }
QLineEdit* edit(const TfrmMainForm& f, const char* name) { return bmtest::named<QLineEdit>(f, name); }
QTableWidget* gridNamed(const TfrmMainForm& f, const char* name) { return bmtest::named<QTableWidget>(f, name); }
QLabel* label(const TfrmMainForm& f, const char* name) { return bmtest::named<QLabel>(f, name); }
QTabWidget* tabs(const TfrmMainForm& f, const char* name) { return bmtest::named<QTabWidget>(f, name); }
QTimer* timer(const TfrmMainForm& f, const char* name) { return bmtest::named<QTimer>(f, name); }

// What the form looked like at the moment a window was asked for. It is copied then, because by
// the time a test looks the timer, the link and the two modes may have moved on.
struct Opened {
    ShellWindow window;
    bool refreshRunning;
    int linkCloses;
    std::string selectMode;
    std::string backupOp;
};

// Takes the place of the real child windows. Nothing is shown: each request is noted and answered
// at once, so a command runs through to its end inside one call of a test.
class RecordingWindows final : public ShellWindows {
public:
    bool open(ShellWindow w, TfrmMainForm& main) override
    {
        // Recorded before onOpen runs, so the entry shows the state the form prepared and not what
        // a played picker changed. Without a link the close count is taken as 0.
        opened.push_back({w, refresh(main)->isActive(), link ? link->closes : 0, pickerModeName(SelectMode),
                          backupOperationName(BackupOp)});
        if (onOpen) onOpen(w);
        // Only login and exit have an answer that a test can turn down; the others count as
        // opened.
        if (w == ShellWindow::Login) return loginOk;
        if (w == ShellWindow::Exit) return exitOk;
        return true;
    }
    bool built(ShellWindow w) const override { return !missing.count(w); }
    bool startUnittool(TfrmMainForm&) override
    {
        ++unittoolStarts;
        // Remembers how often the link had been closed when unittool was started, which lets a
        // test check the order of the two and not only that both happened.
        linkClosesAtUnittool = link ? link->closes : 0;
        return true;
    }
    std::vector<ShellWindow> windows() const
    {
        std::vector<ShellWindow> out;
        for (const auto& o : opened) out.push_back(o.window);
        return out;
    }

    std::vector<Opened> opened;
    std::function<void(ShellWindow)> onOpen;  // plays the window (a picker choosing a group)
    bmtest::FakeDeviceLink* link = nullptr;
    bool loginOk = true;
    bool exitOk = true;
    int unittoolStarts = 0;
    std::set<ShellWindow> missing;  // windows this build would lack
    int linkClosesAtUnittool = 0;
};

TUserRecord User(const char* name, int type)
{
    TUserRecord u;
    u.UserName = name;
    u.UserType = type;
    return u;
}

// Builds the main window over a fake link and recorded windows, with an administrator signed in.
// There are no station files at first: tests that want a sweep call writeGroups() and
// answerReads(), then FormShow() or the refresh button, and then runUntilIdle().
class MainFormTest : public ::testing::Test {
protected:
    MainFormTest()
    {
        auto fake = std::make_unique<bmtest::FakeDeviceLink>();
        // The plain pointer is taken before ownership moves to the runner; it is valid only as
        // long as this form lives.
        link = fake.get();
        windows.link = link;
        form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(std::move(fake)));
        CurUser = User("admin", 1);
    }
    ~MainFormTest() override
    {
        windows.exitOk = true;
        // The form goes before the queues are cleared, because its journal worker can queue texts.
        // In the other order a late one could reach the next test.
        form.reset();
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }

    // Two stations with groups, written through the registry's own operations.
    void writeGroups()
    {
        bmtest::writeSite("4002", 10);
        // A fatal failure inside writeSite leaves only that function, so it has to be looked for
        // here, or the rest would run on half-written files.
        if (HasFatalFailure()) return;
        RecordStore store;
        store.openEditorFiles();
        ASSERT_TRUE(store.WriteTitle("蓄电池监测中心"));
    }

    // Answers every read from the fake link like a station: alarm word by station address.
    void answerReads(std::map<std::string, std::uint16_t> alarmWords) { answerOn(*link, std::move(alarmWords)); }
    static void answerOn(bmtest::FakeDeviceLink& on, std::map<std::string, std::uint16_t> alarmWords)
    {
        // The handler outlives this call, so it keeps a copy of the pointer and of the alarm
        // words, with no reference to the parameters.
        auto* l = &on;
        l->onWrite = [l, alarmWords](const bmtest::FakeDeviceLink::Written& w) {
            const auto req = HexOfBytes(w.bytes);
            // The request is read as hex text: two digits of slave, two of function code, four of
            // start address, four of count. "010300100001" is slave 1, address 16, one register.
            const int slave = std::stoi(req.substr(0, 2), nullptr, 16);
            const int addr = std::stoi(req.substr(4, 4), nullptr, 16);
            const int count = std::stoi(req.substr(8, 4), nullptr, 16);
            std::vector<std::uint16_t> words;
            // The sweep asks each group for one register, the alarm word, and for a longer block,
            // the device time. The count is enough to tell them apart. A station that is not
            // listed reports 0, meaning no alarm.
            if (count == 1) {
                auto it = alarmWords.find(w.target.TS_Addr);
                words = {it == alarmWords.end() ? std::uint16_t{0} : it->second};
            } else {
                // One byte for each part of the time: 18 0C 0F 0A 2D 07 in hex is 24, 12, 15, 10,
                // 45, 7, shown in the grid as 24-12-15 10:45:07.
                words = {0x180C, 0x0F0A, 0x2D07, 0, 0, 0};
            }
            // The frame format depends on the equipment type of the group, and a reply in the
            // other format would not be understood.
            auto reply = usesPlainReadOverUdp(w.target.EquiType) ? bmtest::plainReadReply(slave, words)
                                                                 : bmtest::extendedReadReply(slave, addr, words);
            const auto target = w.target;
            // The reply is posted instead of fed straight away, so it comes from the event loop
            // after the write has returned, as from a network. target is copied because w does not
            // live that long.
            QTimer::singleShot(0, [l, reply, target] { l->feedDatagram(reply, target.TS_Addr, target.Port); });
        };
    }

    // Runs the event loop until the sweep ended and its 500 ms pause is over.
    void runUntilIdle()
    {
        QEventLoop loop;
        // Ends the wait after a minute, so a sweep that hangs fails a test instead of blocking the
        // run. The function does not say which of the two happened; callers that depend on it
        // check busy() afterwards.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form->supervisor().busy()) loop.quit();
        });
        guard.start(60000);
        poll.start(10);
        loop.exec();
    }

    // The order of these members matters. The root must exist before the form and outlive it, and
    // the form keeps using windows, so form is declared last and destroyed first.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    RecordingWindows windows;
    bmtest::FakeDeviceLink* link = nullptr;
    std::unique_ptr<TfrmMainForm> form;
};

}  // namespace

TEST_F(MainFormTest, Layout_CaptionPagesHiddenTabsStatusPanelsAndGridColumns)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("蓄电池监测数据管理软件A3版"));
    EXPECT_EQ(tabs(*form, "MainPageControl")->count(), 5);
    // isVisibleTo asks whether the widget would show if the form did; the form itself is not shown
    // here, so isVisible would be false for everything.
    EXPECT_FALSE(tabs(*form, "MainPageControl")->tabBar()->isVisibleTo(form.get()));
    EXPECT_FALSE(check(*form, "chkCommLog")->isChecked());
    EXPECT_FALSE(check(*form, "chkGSM")->isVisibleTo(form.get()));
    EXPECT_TRUE(check(*form, "chkGSM")->isChecked());
    EXPECT_EQ(label(*form, "sbPanel4")->text(), QStringLiteral("蓄电池在线监测系统"));
    EXPECT_EQ(button(*form, "warningBtn")->text(), QStringLiteral("关闭声音警报"));
    // The refresh timer starts only when a sweep has ended, whereas the two alarm timers run from
    // the beginning.
    EXPECT_FALSE(refresh(*form)->isActive());
    EXPECT_TRUE(timer(*form, "tmrAlarmFlash")->isActive());
    EXPECT_TRUE(timer(*form, "tmrVoiceWarning")->isActive());
    EXPECT_EQ(timer(*form, "tmrVoiceWarning")->interval(), 2000);
    // These act on a chosen group, and none has been picked yet.
    for (const char* b : {"btnSingleVolHis", "btnIntercellHis", "btnRstMonitor", "btnCapMonitor"})
        EXPECT_FALSE(button(*form, b)->isEnabled()) << b;
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->horizontalHeaderItem(1)->text(), QStringLiteral("告警站点"));
    EXPECT_EQ(gridNamed(*form, "sgLinkedState")->horizontalHeaderItem(2)->text(), QStringLiteral("电池组"));
}

TEST_F(MainFormTest, WhilePollBusy_EveryToolbarCommandDoesNothing)
{
    writeGroups();
    // Started by hand so that the check at the end can tell "left alone" from "was not running
    // anyway".
    refresh(*form)->start();
    form->FormShow();  // the stations keep silent: the sweep goes on
    ASSERT_TRUE(form->supervisor().busy());
    for (const char* a : {"tbRealTime", "tbBatteryTest", "tbHistory", "tbParameter", "tbBackup", "tbBatteryState"})
        command(*form, a)->trigger();
    EXPECT_TRUE(windows.opened.empty());
    // An ignored command must not even release the link, since the running sweep is still using
    // it.
    EXPECT_EQ(link->closes, 0);
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_FALSE(tabs(*form, "MainPageControl")->isVisibleTo(form.get()));
    EXPECT_TRUE(dialogs.shown.empty());
}

// The collection status only reads History.db: its menu entry opens it at once, mid-sweep too,
// and supervision goes on under it.
TEST_F(MainFormTest, CollectStatusMenuEntry_OpensTheWindowEvenMidSweep_SupervisionGoesOn)
{
    auto* entry = command(*form, "miCollectStatus");
    EXPECT_EQ(entry->text(), QStringLiteral("数据采集"));
    // front() on an empty list is undefined, so the test stops here if the entry hangs in no menu.
    ASSERT_FALSE(entry->associatedObjects().isEmpty());
    EXPECT_EQ(qobject_cast<QMenu*>(entry->associatedObjects().front())->title(), QStringLiteral("主菜单"));
    writeGroups();
    form->FormShow();
    ASSERT_TRUE(form->supervisor().busy());
    entry->trigger();
    EXPECT_EQ(windows.windows(), std::vector<ShellWindow>{ShellWindow::CollectStatus});
    // The name is checked as well because the enum value alone would not reveal a wrong entry in
    // the name table.
    EXPECT_STREQ(shellWindowName(ShellWindow::CollectStatus), "TfrmCollectStatus");
    EXPECT_TRUE(form->supervisor().busy());
    EXPECT_FALSE(form->supervisionPaused());
    EXPECT_EQ(link->closes, 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Battery health reads History.db only: its toolbar button (with an icon of its own) and its menu
// entry open it at once, mid-sweep too, and supervision goes on under it.
TEST_F(MainFormTest, BatteryHealthToolbarButtonAndMenuEntry_OpenTheWindowEvenMidSweep)
{
    auto* button = command(*form, "tbBatteryHealth");
    auto* entry = command(*form, "miBatteryHealth");
    EXPECT_EQ(button->text(), QStringLiteral("电池健康"));
    EXPECT_EQ(entry->text(), QStringLiteral("电池健康"));
    EXPECT_FALSE(button->icon().isNull());
    ASSERT_FALSE(button->associatedObjects().isEmpty());
    EXPECT_EQ(button->associatedObjects().front()->objectName(), QStringLiteral("ToolBar1"));
    ASSERT_FALSE(entry->associatedObjects().isEmpty());
    EXPECT_EQ(qobject_cast<QMenu*>(entry->associatedObjects().front())->title(), QStringLiteral("主菜单"));
    writeGroups();
    form->FormShow();
    ASSERT_TRUE(form->supervisor().busy());
    button->trigger();
    entry->trigger();
    // Twice the same window: one request from the button and one from the menu entry, neither
    // swallowed by the busy sweep.
    EXPECT_EQ(windows.windows(), (std::vector<ShellWindow>{ShellWindow::BatteryHealth, ShellWindow::BatteryHealth}));
    EXPECT_STREQ(shellWindowName(ShellWindow::BatteryHealth), "TfrmBatteryHealth");
    EXPECT_TRUE(form->supervisor().busy());
    EXPECT_FALSE(form->supervisionPaused());
    EXPECT_EQ(link->closes, 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

// One command and what it must lead to: the windows asked for in order, the picker mode at that
// moment, and the page shown afterwards. With no windows, selectMode is not looked at.
struct NavCase {
    const char* name;
    const char* action;
    std::vector<ShellWindow> windows;
    const char* selectMode;
    const char* page;  // null: the supervision view stays
};
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }
class NavigationTest : public MainFormTest, public ::testing::WithParamInterface<NavCase> {};

// Pages and pickers talk to no station: supervision goes on under them.
TEST_P(NavigationTest, OpensItsPickerOrPage_SupervisionGoesOnUnderIt)
{
    const auto& c = GetParam();
    refresh(*form)->start();
    // SelectMode is global and keeps its value between tests; cleared here, the mode seen at
    // opening must come from this command.
    SelectMode = PickerMode::None;
    command(*form, c.action)->trigger();
    EXPECT_EQ(windows.windows(), c.windows);
    // Runs zero times for the parameter and backup pages, which open no picker.
    for (const auto& o : windows.opened) {
        EXPECT_TRUE(o.refreshRunning);
        EXPECT_EQ(o.linkCloses, 0);
        EXPECT_EQ(o.selectMode, c.selectMode);
    }
    if (c.page) {
        // The supervision view and the pages take turns: showing one hides the other.
        EXPECT_FALSE(tabs(*form, "pgcBatteryState")->isVisibleTo(form.get()));
        EXPECT_EQ(tabs(*form, "MainPageControl")->currentWidget(), bmtest::named<QWidget>(*form, c.page));
    } else {
        EXPECT_TRUE(tabs(*form, "pgcBatteryState")->isVisibleTo(form.get()));
    }
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_FALSE(form->supervisionPaused());
    EXPECT_EQ(link->closes, 0);
    form->returnClick();
    EXPECT_TRUE(refresh(*form)->isActive());
}
// The real-time command has no page of its own, so it leaves the supervision view in place; its
// toolbar button and its menu entry must act alike.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavigationTest,
    ::testing::Values(
        NavCase{"RealTime", "tbRealTime", {ShellWindow::GroupPicker}, "RealTimeView", nullptr},
        NavCase{"MenuRealTime", "miRealTime", {ShellWindow::GroupPicker}, "RealTimeView", nullptr},
        NavCase{"BatteryTest", "tbBatteryTest", {ShellWindow::GroupPicker}, "BatteryMonitor", "BatteryMonitorTabSheet"},
        NavCase{"History", "tbHistory", {ShellWindow::GroupPicker}, "HistoryDataView", "HistoryTabSheet"},
        NavCase{"Parameter", "tbParameter", {}, "", "ParameterTabSheet"},
        NavCase{"Backup", "miBackup", {}, "", "DataBackupResumeTabSheet"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, ReturnButton_ShowsTheSupervisionView)
{
    command(*form, "tbBackup")->trigger();
    ASSERT_FALSE(tabs(*form, "pgcBatteryState")->isVisibleTo(form.get()));
    form->returnClick();
    EXPECT_TRUE(tabs(*form, "pgcBatteryState")->isVisibleTo(form.get()));
    EXPECT_FALSE(tabs(*form, "MainPageControl")->isVisibleTo(form.get()));
}

// A window opened from a page pauses nothing by being open; only its talk with the station does.
TEST_F(MainFormTest, DeviceWindowOfAPage_PausesNothingByBeingOpen)
{
    refresh(*form)->start();
    command(*form, "tbHistory")->trigger();
    // Type 0 is set by hand because the recorded picker chooses no group.
    CurGroup.EquiType = 0;
    form->openHistoryWindow(btnSingleVolHis);
    form->openHistoryWindow(btnCapRecord);
    // The first entry is the group picker of the history command; the two history windows follow
    // at 1 and 2.
    ASSERT_EQ(windows.opened.size(), 3u);
    EXPECT_EQ(windows.opened[1].window, ShellWindow::History);
    EXPECT_TRUE(windows.opened[1].refreshRunning);
    EXPECT_TRUE(windows.opened[2].refreshRunning);
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_EQ(link->closes, 0);
}

TEST_F(MainFormTest, SweepTailEndingWhileAPageIsShown_StartsTheRefreshTimer)
{
    auto* tail = bmtest::named<QTimer>(*form, "tmrActiveRefresh");
    // The timer is started directly with 1 ms, which gives the state after a failed sweep without
    // having to produce one.
    tail->start(1);  // a failed sweep is no longer busy and waits its tail
    command(*form, "tbBackup")->trigger();
    ASSERT_TRUE(bmtest::runUntil([&] { return !tail->isActive(); }));
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(button(*form, "btnRefresh")->isEnabled());
    // Showing a page must not swallow the end of the tail: without this restart no further sweep
    // would follow by itself.
    EXPECT_TRUE(refresh(*form)->isActive());
}

TEST_F(MainFormTest, ParameterPage_StationEditorAndParameterSettingsForAdministratorsOnly)
{
    CurUser = User("op", 0);
    command(*form, "tbParameter")->trigger();
    EXPECT_FALSE(button(*form, "btnTSBatGroupViewSet")->isEnabled());
    EXPECT_FALSE(button(*form, "btnParameterSet")->isEnabled());
    EXPECT_TRUE(button(*form, "btnUserInfo")->isEnabled());
    // The page is left and opened again after each change of user, so each block checks the rights
    // as they are when the page opens.
    form->returnClick();
    CurUser = User("odd", 7);  // any value but the administrator's is an operator
    command(*form, "tbParameter")->trigger();
    EXPECT_FALSE(button(*form, "btnTSBatGroupViewSet")->isEnabled());
    EXPECT_FALSE(button(*form, "btnParameterSet")->isEnabled());
    form->returnClick();
    CurUser = User("admin", 1);
    command(*form, "tbParameter")->trigger();
    EXPECT_TRUE(button(*form, "btnTSBatGroupViewSet")->isEnabled());
    EXPECT_TRUE(button(*form, "btnParameterSet")->isEnabled());
    // Opening the pages may already have changed the count, so the check compares with the value
    // just before the click.
    const int closes = link->closes;
    button(*form, "btnParameterSet")->click();
    EXPECT_EQ(windows.unittoolStarts, 1);
    EXPECT_EQ(windows.linkClosesAtUnittool, closes + 1) << "the endpoint is released before unittool starts";
    button(*form, "btnTSBatGroupViewSet")->click();
    button(*form, "btnUserInfo")->click();
    // unittool is missing from this list because it is started through its own call and not
    // through open().
    EXPECT_EQ(windows.windows(), (std::vector<ShellWindow>{ShellWindow::TSBatteryGroup, ShellWindow::UserInfo}));
}

TEST_F(MainFormTest, TestButtons_AskWithStationAndQuotedGroupName_OnlyYesOpens)
{
    CurGroup.TS_Name = "一号站";
    CurGroup.BatGroupName = "1#电池组";
    // A disabled button ignores click(), and no picker has run to enable these two.
    button(*form, "btnRstMonitor")->setEnabled(true);
    button(*form, "btnCapMonitor")->setEnabled(true);
    // Used up in order: the first click is turned down, the second and third are accepted.
    dialogs.answers = {DlgResult::No, DlgResult::Yes, DlgResult::Yes};
    button(*form, "btnRstMonitor")->click();
    EXPECT_TRUE(windows.opened.empty());
    button(*form, "btnRstMonitor")->click();
    button(*form, "btnCapMonitor")->click();
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].icon, DlgIcon::Information);
    EXPECT_EQ(dialogs.shown[0].text, "您确定要对 站点:一号站 \"1#电池组\" 进行内阻测试吗?");
    // Index 2 is the capacity question; index 1 repeats the first one, asked again after the No.
    EXPECT_EQ(dialogs.shown[2].text, "您确定要对 站点:一号站 \"1#电池组\" 进行容量测试吗?");
    EXPECT_EQ(windows.windows(), (std::vector<ShellWindow>{ShellWindow::RSTMonitor, ShellWindow::CapMonitor}));
    EXPECT_FALSE(form->supervisionPaused());
}

TEST_F(MainFormTest, BackupButtons_SetTheModeAndOperationBeforeTheirPicker)
{
    // Device data belong to a group, so the group picker comes first. Parameter data do not, so
    // that button goes straight to the path window.
    button(*form, "btnDeviceDataResume")->click();
    button(*form, "btnParameterDataBackup")->click();
    ASSERT_EQ(windows.opened.size(), 2u);
    EXPECT_EQ(windows.opened[0].window, ShellWindow::GroupPicker);
    EXPECT_EQ(windows.opened[0].selectMode, "DeviceDataBackupResume");
    EXPECT_EQ(windows.opened[0].backupOp, "DeviceDataResume");
    // BackupOp was read while the window was being opened; setting it only afterwards would show
    // here as the old operation.
    EXPECT_EQ(windows.opened[1].window, ShellWindow::SelectedPath);
    EXPECT_EQ(windows.opened[1].backupOp, "ParameterDataBackup");
}

TEST_F(MainFormTest, BackupPage_ItsPickersPauseNothing)
{
    refresh(*form)->start();
    command(*form, "tbBackup")->trigger();
    button(*form, "btnDeviceDataBackup")->click();
    pickerHooks().openFolderPicker();  // the picker's OK in "DeviceDataBackupResume"
    button(*form, "btnParameterDataResume")->click();
    // The second entry comes from the hook, the third from the parameter button, which needs no
    // group picker.
    EXPECT_EQ(windows.windows(), (std::vector<ShellWindow>{ShellWindow::GroupPicker, ShellWindow::SelectedPath,
                                                          ShellWindow::SelectedPath}));
    for (const auto& o : windows.opened) EXPECT_TRUE(o.refreshRunning);
    // The operation chosen by the button must last through the group picker until the folder is
    // asked for.
    EXPECT_EQ(windows.opened[1].backupOp, "DeviceDataBackup");
    EXPECT_EQ(link->closes, 0);
    EXPECT_FALSE(form->supervisionPaused());
}

TEST_F(MainFormTest, PickerHooks_SetTheHistoryLabelAndButtons_CancelDisablesThemAgain)
{
    // The braces set each state to false, so only the two buttons switched on below may become
    // enabled.
    HistoryButtonStates on{};
    on[btnEventOrderRecord] = true;
    on[btnAlarmRecord] = true;
    pickerHooks().showHistorySelection("-一号站 1#电池组", on);
    EXPECT_EQ(label(*form, "lblTS_BatGroupName")->text(), QStringLiteral("-一号站 1#电池组"));
    EXPECT_TRUE(button(*form, "btnAlarmRecord")->isEnabled());
    EXPECT_FALSE(button(*form, "btnSingleVolHis")->isEnabled());
    pickerHooks().disableHistoryButtons();
    EXPECT_FALSE(button(*form, "btnAlarmRecord")->isEnabled());
    // The first of the two flags belongs to the resistance test button.
    pickerHooks().setTestButtons({true, false});
    EXPECT_TRUE(button(*form, "btnRstMonitor")->isEnabled());
}

TEST_F(MainFormTest, TestPage_NamesTheGroupItsButtonsActOn_EvenAfterAnotherPickerChoseAnother)
{
    auto group = [](const char* station, const char* name) {
        TBatGroupRecord g;
        g.TS_Name = station;
        g.BatGroupName = name;
        return g;
    };
    // CurGroup is global; emptied here so that a name left by another test cannot satisfy the
    // checks.
    CurGroup = TBatGroupRecord{};
    // Plays the user's choice inside open(). When the command carries on after the picker,
    // CurGroup is already set, as it would be after a modal dialog.
    windows.onOpen = [&](ShellWindow w) {
        if (w != ShellWindow::GroupPicker) return;
        if (SelectMode == PickerMode::BatteryMonitor) {
            CurGroup = group("一号站", "1#电池组");
            // Choosing a group for a test also enables the test buttons through the hook,
            // according to the rights of the user.
            pickerHooks().setTestButtons(testButtonsFor(CurUser));
        } else {
            CurGroup = group("二号站", "A组");  // the real-time view's picker
        }
    };
    auto* pages = bmtest::named<QTabWidget>(*form, "MainPageControl");
    auto* testPage = bmtest::named<QWidget>(*form, "BatteryMonitorTabSheet");
    auto* groupName = bmtest::named<QLabel>(*form, "lblTestGroupName");
    form->tbBatteryTestClick();
    ASSERT_EQ(pages->currentWidget(), testPage);
    EXPECT_EQ(groupName->text(), QStringLiteral("-一号站 1#电池组"));
    EXPECT_EQ(groupName->parentWidget(), testPage);
    EXPECT_TRUE(button(*form, "btnCapMonitor")->isEnabled());

    form->tbRealTimeClick();
    EXPECT_EQ(pages->currentWidget(), testPage);
    // The test buttons act on CurGroup, which the other picker has just changed. A label that kept
    // the first name would have the user start a test on a group other than the one named.
    EXPECT_EQ(groupName->text(), QStringLiteral("-二号站 A组"));
    // The handler refers to locals of this test, while windows outlives them until the fixture is
    // torn down.
    windows.onOpen = {};
}

TEST_F(MainFormTest, CapacityRecordButton_OpensTheColumnWiseWindowForTypes5And6And10)
{
    // Type 3 comes last to show that the three special types are picked out one by one and not by
    // a range from 5 upwards alone.
    for (int type : {0, 5, 6, 10, 3}) {
        CurGroup.EquiType = static_cast<std::uint8_t>(type);
        form->openHistoryWindow(btnCapRecord);
    }
    EXPECT_EQ(windows.windows(),
              (std::vector<ShellWindow>{ShellWindow::BatCapRecord, ShellWindow::BatCapRecordVtl, ShellWindow::BatCapRecordVtl,
                                        ShellWindow::BatCapRecordVtl, ShellWindow::BatCapRecord}));
}

TEST_F(MainFormTest, Exit_CancelKeepsTheWindow_OkClosesIt)
{
    // The form has to be shown, otherwise the visibility checks would prove nothing.
    form->show();
    windows.exitOk = false;
    command(*form, "tbExit")->trigger();
    EXPECT_TRUE(form->isVisible());
    windows.exitOk = true;
    command(*form, "tbExit")->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST(ExitDialog, OkOnlyWithARemarkThatIsMoreThanBlanks)
{
    TfrmExit dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("确认退出"));
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    // Tabs and line breaks count as blanks too, so a remark of empty lines does not enable the
    // button.
    dlg.mmoRemark->setPlainText(" \n\t  \r\n ");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    dlg.mmoRemark->setPlainText(" 交班 ");
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    // The button is judged anew on each change of the text, so deleting the remark disables it
    // again.
    dlg.mmoRemark->setPlainText("");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
}

TEST(ProgressWindow, SharedInstance_StepsByOneAndStopsAtItsMaximum)
{
    auto& p = frmProgressbar();
    // Both calls return the same object, so its state carries over from one user to the next. That
    // is why the range and value are set before stepping.
    EXPECT_EQ(&p, &frmProgressbar());
    EXPECT_EQ(p.windowTitle(), QStringLiteral("请稍候"));
    p.progressBar->setRange(0, 2);
    p.progressBar->setValue(0);
    p.stepIt();
    p.stepIt();
    // A third step with a maximum of 2 must leave the bar at 2.
    p.stepIt();
    EXPECT_EQ(p.progressBar->value(), 2);
}

// A window manager keeps a transient window above its parent: the progress window is the
// transient child of whichever window reads, so it never opens behind it.
TEST(ProgressWindow, ShownAboveTheWindowThatReads_HiddenWhenTheReadIsOver)
{
    QDialog first, second;
    // A window has a native handle only once it has been created, and the handle is needed as the
    // transient parent.
    first.show();
    showReadProgress(&first, 10, 3, true);
    auto& p = frmProgressbar();
    EXPECT_TRUE(p.isVisible());
    ASSERT_NE(p.windowHandle(), nullptr);
    EXPECT_EQ(p.windowHandle()->transientParent(), first.windowHandle());
    EXPECT_EQ(p.progressBar->maximum(), 10);
    EXPECT_EQ(p.progressBar->value(), 3);
    showReadProgress(&first, 10, 4, true);
    EXPECT_EQ(p.progressBar->value(), 4);
    showReadProgress(&first, 10, 4, false);
    EXPECT_FALSE(p.isVisible());

    second.show();
    showReadProgress(&second, 5, 1, true);
    // The shared window must change its parent with each reader; keeping the first would tie it to
    // a window that is no longer reading.
    EXPECT_EQ(p.windowHandle()->transientParent(), second.windowHandle());
    // Hidden again because the progress window lives on after this test while both dialogs are
    // about to be destroyed.
    showReadProgress(&second, 5, 1, false);
}

TEST_F(MainFormTest, NoGroupFile_SaysSoAndStartsNoSweep)
{
    // No station files were written, so the form finds nothing to ask.
    form->FormShow();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"蓄电池组文件不存在,请先设置参数!"});
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].icon, DlgIcon::Information);
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(link->written.empty());
    EXPECT_EQ(label(*form, "sbPanel1")->text(), QStringLiteral("用户:admin"));
}

TEST_F(MainFormTest, WholeSweep_FillsGridListsCountAndTitle_ThenIdlesWithTheRefreshTimer)
{
    writeGroups();
    // 0x0011 has two bits set, so both groups of the first station report two alarms each. 0x0100
    // has one, for the single group of the second station.
    answerReads({{"127.0.0.2", 0x0011}, {"127.0.0.3", 0x0100}});
    form->FormShow();
    EXPECT_TRUE(form->supervisor().busy());
    command(*form, "tbHistory")->trigger();  // busy: nothing
    EXPECT_TRUE(windows.opened.empty());
    runUntilIdle();
    ASSERT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(edit(*form, "edtTSAmount")->text(), QStringLiteral("2"));
    EXPECT_EQ(label(*form, "pnlTotalTitel")->text(), QStringLiteral("蓄电池监测中心"));
    // One row for each group: two of the first station, then one of the second, which is therefore
    // row 2.
    EXPECT_EQ(gridNamed(*form, "sgDetailAlarmInfo")->rowCount(), 3);
    EXPECT_EQ(gridNamed(*form, "sgDetailAlarmInfo")->item(2, 0)->text(), QStringLiteral("二号站"));
    EXPECT_EQ(gridNamed(*form, "sgDetailAlarmInfo")->item(2, 15)->text(), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(gridNamed(*form, "sgDetailAlarmInfo")->horizontalHeaderItem(10)->text(), QStringLiteral("设备"));
    EXPECT_TRUE(gridNamed(*form, "sgDetailAlarmInfo")->isColumnHidden(4));
    EXPECT_EQ(label(*form, "pnltotalAlarmState")->text(), QStringLiteral("告警"));
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->item(0, 1)->text(), QStringLiteral("一号站"));
    // The alarm list has one row for each station with its groups side by side. The second group
    // stands in column 4 of row 0, and the next station follows in row 1.
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->item(0, 4)->text(), QStringLiteral("2#电池组"));
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->item(1, 1)->text(), QStringLiteral("二号站"));
    EXPECT_EQ(label(*form, "sbPanel3")->text().isEmpty(), false);
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_TRUE(button(*form, "btnRefresh")->isEnabled());
    // Two alarms for each of two groups plus one: 2 * 2 + 1 = 5.
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 5u);  // 单体电压 and 组压 of both groups of 一号站, 容量 of 二号站
    // With the variable set, a picture of the window is saved for looking at; it has no influence
    // on the result.
    if (const char* shot = std::getenv("BATTMON_TEST_SHOT")) form->grab().save(shot);

    // A double click on a group opens its real-time view for that group (its reading pauses
    // supervision, not the opening).
    form->sgDetailAlarmInfoDblClick(0);
    EXPECT_TRUE(windows.opened.empty());
    form->sgDetailAlarmInfoDblClick(3);
    ASSERT_EQ(windows.windows(), std::vector<ShellWindow>{ShellWindow::InfoMonitor});
    EXPECT_EQ(CurGroup.TS_Name, "二号站");
    // Opening the view must also switch to the profile of the group's equipment type, or later
    // reads would use the addresses of another device.
    EXPECT_EQ(profile().AlarmStateAddr, profileOf(10)->AlarmStateAddr);
    EXPECT_TRUE(refresh(*form)->isActive());

    // The next sweep, 30 s later, takes the link again and runs as before.
    const auto sent = link->written.size();
    // An interval of 0 makes the timer fire at once instead of after 30 s.
    refresh(*form)->start(0);
    ASSERT_TRUE(bmtest::runUntil([&] { return link->written.size() > sent; }));
    EXPECT_TRUE(form->supervisor().busy());
    // Put back while the sweep is running: the timer is started again at its end, and with 0 it
    // would begin another sweep immediately and spoil the count.
    refresh(*form)->setInterval(30000);
    runUntilIdle();
    // Three groups with two reads each, the alarm word and the time.
    EXPECT_EQ(link->written.size(), sent + 6);
    EXPECT_TRUE(refresh(*form)->isActive());
}

TEST_F(MainFormTest, StationThatNeverAnswers_GreyCirclesAndNotLinkedInTheTimeColumn)
{
    writeGroups();
    answerReads({{"127.0.0.2", 0x0001}});
    // The earlier handler is copied before it is replaced, then called for each station but the
    // silent one.
    auto answer = link->onWrite;
    link->onWrite = [answer](const bmtest::FakeDeviceLink::Written& w) {
        if (w.target.TS_Addr != "127.0.0.3") answer(w);
    };
    // The pixel checks need the asked rows and columns inside the visible area, so the window is
    // made large enough.
    form->resize(1400, 700);
    form->show();
    form->FormShow();
    runUntilIdle();
    ASSERT_FALSE(form->supervisor().busy());
    auto* grid = gridNamed(*form, "sgDetailAlarmInfo");
    // Lets the pending layout and paint events through before the picture is taken.
    QApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    auto centre = [&](int row, int col) { return shot.pixelColor(grid->visualRect(grid->model()->index(row, col)).center()); };
    // Only the lowest bit is set for this station: the first circle is red, while the next one is
    // green because the group did answer.
    EXPECT_EQ(centre(0, 2), QColor(Qt::red));
    EXPECT_EQ(centre(0, 3), QColor(0, 128, 0));
    // Without an answer the circles may not be green: grey says "unknown" and not "no alarm".
    EXPECT_EQ(centre(2, 2), QColor(170, 170, 170));
    EXPECT_EQ(centre(2, 3), QColor(170, 170, 170));
    EXPECT_EQ(grid->item(0, 15)->text(), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(grid->item(2, 15)->text(), QStringLiteral("未连接"));
    EXPECT_EQ(gridNamed(*form, "sgLinkedState")->item(0, 1)->text(), QStringLiteral("二号站"));
}

// --- pauses while a window talks to a station ----------------------------------------------------

// With every link asked at once, a window that talks to 二号站 keeps the sweep off that link only:
// 一号站 is asked and shown, 二号站's group keeps what it showed with its time marked paused, and it
// is not listed among the failed links.
TEST_F(MainFormTest, ParallelSweep_TalkToOneStation_ItsGroupShownPausedNotFailed_TheOthersSwept)
{
    // The fixture's form has one link only; it is replaced by one whose runner gets a factory,
    // which is what makes the sweep parallel.
    form.reset();
    std::vector<bmtest::FakeDeviceLink*> links;
    form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(SweepRunner::LinkFactory([&links] {
                                              auto l = std::make_unique<bmtest::FakeDeviceLink>();
                                              answerOn(*l, {{"127.0.0.2", 0x0001}, {"127.0.0.3", 0x0011}});
                                              links.push_back(l.get());
                                              return std::unique_ptr<DeviceLink>(std::move(l));
                                          })));
    writeGroups();
    form->resize(1400, 700);
    form->show();
    form->FormShow();
    // This first sweep is needed so that each group has a state and a time to keep when it is
    // paused later.
    runUntilIdle();
    ASSERT_TRUE(form->sweep().parallel());
    auto* grid = gridNamed(*form, "sgDetailAlarmInfo");
    ASSERT_EQ(grid->item(2, 15)->text(), QStringLiteral("24-12-15 10:45:07"));

    StationTalk talk;
    // Naming the endpoint limits the pause to that link. A hold without one, as in the tests
    // below, stops supervision as a whole.
    talk.hold("读取实时数据", "udp:127.0.0.3:4002");
    // True only for a complete pause, so the status text is what tells the user about a partial
    // one.
    EXPECT_FALSE(form->supervisionPaused());
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("部分监控已暂停: 读取实时数据"));
    form->btnRefreshClick();
    runUntilIdle();
    EXPECT_EQ(grid->item(0, 15)->text(), QStringLiteral("24-12-15 10:45:07"));
    // The old time stays readable behind the mark, so the user can see how old the values are.
    EXPECT_EQ(grid->item(2, 15)->text(), QStringLiteral("暂停 24-12-15 10:45:07"));
    auto* failed = gridNamed(*form, "sgLinkedState");
    // A cell that was not filled has no item at all, so the pointer is checked before its text.
    for (int r = 0; r < failed->rowCount(); ++r)
        EXPECT_TRUE(!failed->item(r, 1) || failed->item(r, 1)->text().isEmpty()) << r;
    // It still shows the alarm it had: it is in the alarm list after 一号站's two groups.
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->item(1, 1)->text(), QStringLiteral("二号站"));
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("部分监控已暂停: 读取实时数据"));
    talk.release();
    EXPECT_NE(label(*form, "sbPanel3")->text(), QStringLiteral("部分监控已暂停: 读取实时数据"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainFormTest, TalkOfAWindow_PausesAtOnceAndSaysWhy_ItsEndResumesAndTheStatusReturns)
{
    writeGroups();
    answerReads({});
    form->FormShow();
    runUntilIdle();
    ASSERT_TRUE(refresh(*form)->isActive());
    const QString status = label(*form, "sbPanel3")->text();
    ASSERT_FALSE(status.isEmpty());
    // The sweep may have closed the link itself, so only the difference counts.
    const int closes = link->closes;
    // Held by pointer so that the test can end the talk by destroying it, without calling
    // release().
    auto talk = std::make_unique<StationTalk>();
    talk->hold("读取历史数据");
    EXPECT_TRUE(form->supervisionPaused());
    EXPECT_FALSE(refresh(*form)->isActive());
    EXPECT_EQ(link->closes, closes + 1);  // the window gets the endpoint to itself
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("监控已暂停: 读取历史数据"));

    talk.reset();  // the read ended, failed, or its window closed
    // Resuming goes through the event loop and not through the destructor, so it has to be waited
    // for.
    ASSERT_TRUE(bmtest::runUntil([&] { return !form->supervisionPaused(); }));
    EXPECT_EQ(label(*form, "sbPanel3")->text(), status);
    EXPECT_TRUE(refresh(*form)->isActive());
    // Nobody asked for a sweep during this talk and none was cut short, so supervision goes on
    // with the normal 30 s interval instead of sweeping at once.
    EXPECT_EQ(refresh(*form)->interval(), 30000);
    EXPECT_FALSE(form->supervisor().busy());
}

TEST_F(MainFormTest, SweepAskedForWhilePaused_WaitsForTheTalkToEnd_ThenRunsAtOnce)
{
    writeGroups();
    answerReads({});
    // Loads the groups without FormShow, which would begin a sweep of its own.
    form->sweep().load();
    StationTalk talk;
    talk.hold("容量测试");
    // Two requests during one pause; neither may write anything yet.
    button(*form, "btnRefresh")->click();
    command(*form, "tbBatteryState")->trigger();
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(link->written.empty());
    talk.release();
    ASSERT_TRUE(bmtest::runUntil([&] { return form->supervisor().busy(); }));
    runUntilIdle();
    // Six reads are one sweep, so the two waiting requests were merged.
    EXPECT_EQ(link->written.size(), 6u);
    EXPECT_TRUE(refresh(*form)->isActive());
}

TEST_F(MainFormTest, TalkBeginningMidSweep_CutsItShort_AWholeSweepFollowsThePause)
{
    writeGroups();
    answerReads({{"127.0.0.2", 0x0011}});
    form->FormShow();
    runUntilIdle();
    const auto sent = link->written.size();
    form->btnRefreshClick();
    // Waits for the first request to go out, so that the talk really begins in the middle of a
    // sweep.
    ASSERT_TRUE(bmtest::runUntil([&] { return link->written.size() > sent; }));
    StationTalk talk;
    talk.hold("读取实时数据");
    // The sweep ends inside hold(), before any event is handled: when the call returns, the window
    // may use the endpoint.
    EXPECT_FALSE(form->supervisor().busy());
    EXPECT_TRUE(button(*form, "btnRefresh")->isEnabled());
    // The lists the sweep emptied show what the groups said last.
    ASSERT_NE(gridNamed(*form, "sgAlarmInfo")->item(0, 1), nullptr);
    EXPECT_EQ(gridNamed(*form, "sgAlarmInfo")->item(0, 1)->text(), QStringLiteral("一号站"));
    const auto atPause = link->written.size();
    // The condition is not met, so this simply runs the event loop for 300 ms, time in which a
    // sweep that was not stopped would send its next request.
    bmtest::runUntil([] { return false; }, 300);
    EXPECT_EQ(link->written.size(), atPause);
    talk.release();
    ASSERT_TRUE(bmtest::runUntil([&] { return form->supervisor().busy(); }));
    runUntilIdle();
    // Six more, not just the remaining ones: the cut sweep is repeated from its start.
    EXPECT_EQ(link->written.size(), atPause + 6);
}

TEST_F(MainFormTest, OverlappingTalks_TheLastToEndResumes_AnEndFollowedAtOnceByTheNextRequestResumesNothing)
{
    writeGroups();
    form->sweep().load();
    refresh(*form)->start();
    StationTalk read, test;
    read.hold("读取历史数据");
    test.hold("容量测试");
    // With several talks the status names the one that began last, and falls back to the earlier
    // one when that ends.
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("监控已暂停: 容量测试"));
    test.release();
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("监控已暂停: 读取历史数据"));
    read.release();
    // No event is handled between release and hold, so the resume that is still pending finds a
    // talk again and does nothing. A window that sends request after request therefore causes no
    // flicker of supervision.
    read.hold("读取历史数据");
    bmtest::runUntil([] { return false; }, 50);
    EXPECT_TRUE(form->supervisionPaused());
    // The link was closed for the first hold only; it was not taken back in between, so there was
    // nothing to close again.
    EXPECT_EQ(link->closes, 1);
    read.release();
    ASSERT_TRUE(bmtest::runUntil([&] { return !form->supervisionPaused(); }));
    EXPECT_TRUE(refresh(*form)->isActive());
}

// A real history window over its own link: its read pauses supervision, the read's end lets it go.
TEST_F(MainFormTest, HistoryWindowsRead_PausesSupervisionUntilItEnds)
{
    writeGroups();
    form->sweep().load();
    refresh(*form)->start();
    // The history window has a link of its own, separate from the one of the sweep.
    auto station = std::make_unique<bmtest::FakeDeviceLink>();
    auto* s = station.get();
    std::vector<bool> pausedAtWrite;
    std::vector<QString> statusAtWrite;
    s->onWrite = [&, s](const bmtest::FakeDeviceLink::Written& w) {
        // Noted at each write, because the pause has to be in force before the first request
        // leaves and must last to the final one.
        pausedAtWrite.push_back(form->supervisionPaused());
        statusAtWrite.push_back(label(*form, "sbPanel3")->text());
        // The start address is sent high byte first. The reply is built from it, so its contents
        // differ from request to request.
        const int addr = w.bytes[2] << 8 | w.bytes[3];
        const Bytes reply = bmtest::extendedReadReply(w.bytes[0], addr, {static_cast<std::uint16_t>(addr + 2), 0});
        QTimer::singleShot(0, [s, reply, w] { s->feedDatagram(reply, w.target.TS_Addr, w.target.Port); });
    };
    TBatGroupRecord g;
    // This station is not among the written ones, so the window's traffic cannot be confused with
    // the sweep's.
    g.TS_Addr = "127.0.0.9";
    g.Port = 4099;
    g.CTRLM_Addr = 1;
    g.BatCount = 2;
    g.BatTemperatureCount = 2;
    // The addresses to read come from the active profile, so it is set before the window is made.
    ApplyProfile(0);
    auto w = makeHistoryWindow(LogKind::Tmpr, g, std::move(station), form.get());
    w->show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !dialogs.shown.empty(); }));  // "无可显示的记录": the log is empty
    // Guards the next two lines: an empty list would equal an empty expectation, and there would
    // be no first status.
    ASSERT_FALSE(pausedAtWrite.empty());
    EXPECT_EQ(pausedAtWrite, std::vector<bool>(pausedAtWrite.size(), true));
    EXPECT_EQ(statusAtWrite[0], QStringLiteral("监控已暂停: 读取历史数据"));
    ASSERT_TRUE(bmtest::runUntil([&] { return !form->supervisionPaused(); }));
    EXPECT_TRUE(refresh(*form)->isActive());
    EXPECT_TRUE(w->isVisible());  // the idle window pauses nothing
}

TEST_F(MainFormTest, NoAlertSettings_AlarmChangesQueueNoText_NoQueueFullLines)
{
    ASSERT_TRUE(form->formCreateAfterSplash());  // the root has neither GSMConfig.ini nor SMTPConfig.ini
    ASSERT_FALSE(form->alerts()->hasSms());
    ASSERT_FALSE(form->alerts()->hasMail());
    // The journal has to be in use before the sweep, or the alarms would not be written to it.
    form->useJournal(root / "History.db");
    writeGroups();
    answerReads({{"127.0.0.2", 0x0011}});
    // The second sweep brings the same alarms again, so repeated reports are covered as well as
    // new ones.
    for (int sweep = 0; sweep < 2; ++sweep) {
        form->btnRefreshClick();
        runUntilIdle();
    }
    // Two alarms for each of the two groups. Waiting for them also makes sure that the journal's
    // worker is done before the empty queues are checked.
    ASSERT_TRUE(bmtest::runUntil([&] { return form->acks().waitingCount() == 4; }));  // journaled all the same
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);
    // Texts for a channel without settings are not offered to the queue at all, so no log line
    // about it may appear.
    EXPECT_EQ(bmtest::globalLogText().find("queue"), std::string::npos);
}

TEST_F(MainFormTest, SoundSwitch_StopsAndRestartsTheToneTimer)
{
    button(*form, "warningBtn")->click();
    // The caption names what the next click will do, not the present state.
    EXPECT_EQ(button(*form, "warningBtn")->text(), QStringLiteral("打开声音警报"));
    EXPECT_FALSE(timer(*form, "tmrVoiceWarning")->isActive());
    button(*form, "warningBtn")->click();
    EXPECT_EQ(button(*form, "warningBtn")->text(), QStringLiteral("关闭声音警报"));
    EXPECT_TRUE(timer(*form, "tmrVoiceWarning")->isActive());
}

TEST_F(MainFormTest, Journal_ANewAlarmSoundsEvenSwitchedOff_AcknowledgedGroupsFallSilent)
{
    form->useJournal(root / "History.db");
    writeGroups();
    answerReads({{"127.0.0.2", 0x0011}});
    button(*form, "warningBtn")->click();  // switched off before the alarms come
    form->FormShow();
    runUntilIdle();
    // 单体电压 and 组压 of both groups of 一号站.
    ASSERT_TRUE(bmtest::runUntil([&] { return form->acks().waitingCount() == 4; }));
    EXPECT_EQ(button(*form, "warningBtn")->text(), QStringLiteral("关闭声音警报"));
    EXPECT_TRUE(timer(*form, "tmrVoiceWarning")->isActive());
    // Four alarms wait in two groups and give two tones, so tones do not grow with the number of
    // alarms; when one group is left, a single tone remains.
    EXPECT_EQ(form->acks().tonesPerTick(form->alarmView().soundOn()), 2);
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 4u);  // queued by the journal's worker

    form->acknowledgeGroup(1, 1, "已派人检查");
    // An acknowledgement is written by the worker, so its effect is awaited. It covers both alarms
    // of the group: 4 - 2 = 2.
    ASSERT_TRUE(bmtest::runUntil([&] { return form->acks().waitingCount() == 2; }));
    EXPECT_EQ(form->acks().tonesPerTick(true), 1);
    form->acknowledgeGroup(1, 2, "");
    ASSERT_TRUE(bmtest::runUntil([&] { return form->acks().waitingCount() == 0; }));
    const int ticks = form->toneTicks();
    // The handler is called directly, which avoids waiting for the 2 s timer and makes the
    // comparison exact.
    form->tmrVoiceWarningTimer();
    EXPECT_EQ(form->toneTicks(), ticks);  // still in alarm, every alarm seen: no tone

    // The journal keeps who acknowledged.
    journal::AlarmJournal reader;
    ASSERT_TRUE(reader.open(root / "History.db"));
    auto rows = reader.query({}).value;
    ASSERT_EQ(rows.size(), 4u);
    // The name is taken from CurUser, which the fixture set.
    EXPECT_EQ(rows[0].ackedBy, "admin");
    EXPECT_EQ(rows[0].note, "已派人检查");
}

// A collection alarm goes through the form's collection store and the journal writer: it waits
// and sounds like an alarm, sends no text, and a restart finds it still raised.
TEST_F(MainFormTest, Journal_ACollectionFailingAsSet_WaitsAndSounds_NoText_StillSoundsAfterARestart)
{
    // Written before useJournal so that the store finds it: with a limit of 1 the first failure
    // already raises the alarm.
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\r\nfailures=1\r\n");
    form->useJournal(root / "History.db");
    ASSERT_NE(form->collectStore(), nullptr);
    collect::CollectEnd e;
    e.group = {1, 2, "一号站", "2#电池组"};
    e.kind = store::HistoryKind::Event;
    e.at = QDateTime::currentDateTime();
    e.error = "读取7次失败!";
    // Empty until the callback has run, which tells "not settled yet" from any result.
    std::optional<collect::CollectSettled> settled;
    form->collectStore()->settle(e, form.get(), [&](collect::CollectSettled s) { settled = std::move(s); });
    // Two answers arrive separately, the callback of the store and the journal's entry in the
    // waiting list, and both are needed below.
    ASSERT_TRUE(bmtest::runUntil([&] { return settled && form->acks().waitingCount() == 1; }));
    EXPECT_EQ(settled->failures, 1);
    EXPECT_EQ(form->acks().tonesPerTick(true), 1);
    EXPECT_EQ(pendingCount(SmsQueue, SmsQueueLock), 0u);
    EXPECT_EQ(pendingCount(MailQueue, MailQueueLock), 0u);

    // The restart: the old form must let go of the database before a new one opens the same file.
    form.reset();
    auto fake = std::make_unique<bmtest::FakeDeviceLink>();
    // The old link was destroyed with its form, so both plain pointers are set to the new one.
    windows.link = link = fake.get();
    form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(std::move(fake)));
    form->useJournal(root / "History.db");
    // Checked without waiting: the waiting alarms are loaded while useJournal runs, so sounding
    // does not depend on a first sweep.
    EXPECT_EQ(form->acks().waitingCount(), 1);
    EXPECT_EQ(form->acks().tonesPerTick(true), 1);
}

TEST(ExceptionHandler, UnhandledException_OneGlobalLogLineWithClassNameAndMessage)
{
    bmtest::TempRoot root;
    QTimer sender;
    // With a sender the line carries its class name before the message; with a null sender only
    // the message is written.
    logUnhandledException(&sender, std::make_exception_ptr(std::runtime_error("boom")));
    logUnhandledException(nullptr, std::make_exception_ptr(std::runtime_error("alone")));
    std::string log;
    // The bytes need no conversion from GBK because the texts searched for are plain ASCII.
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) log += bmtest::readFileBytes(f.path());
    EXPECT_NE(log.find(" ClassName:QTimer,boom\r\n"), std::string::npos) << log;
    // The leading blank shows that the message follows the time directly, with no empty class name
    // in between.
    EXPECT_NE(log.find(" alone\r\n"), std::string::npos) << log;
    EXPECT_EQ(unhandledExceptionText("TfrmMainForm", "x"), "ClassName:TfrmMainForm,x");
}
