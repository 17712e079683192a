// Login, user window and its dialogs, and the group picker, offscreen.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "WindowTestSupport.h"
#include "protocol/uConst.h"
#include "registry/LoginForm.h"
#include "registry/PasswordEntry.h"
#include "registry/RunState.h"
#include "registry/UAddUser.h"
#include "registry/UModifyPassWord.h"
#include "registry/USelectedBatteryGroup.h"
#include "registry/UUserInfo.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Fixture for the login and user windows. The tests click real buttons; dialogs records the
// message boxes and script drives the modal dialogs that open during a click. The windows are
// given no store, and share the user file under root and the global CurUser with the fixture's own
// users.
class UserWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPasswordCost(PasswordCost::Minimal);
        CurUser = {};
    }
    void TearDown() override { setPasswordCost(PasswordCost::Interactive); }

    // The order matters: admin becomes row 0 and op row 1 in the lists the tests select from.
    void addUsers()
    {
        users.openUserFile();
        ASSERT_EQ(users.AddUser("admin", "adminpw", "adminpw", "管理员"), UserOpResult::Done);
        ASSERT_EQ(users.AddUser("op", "oppw", "oppw", "操作员"), UserOpResult::Done);
    }
    // Must run before TfrmUserInfo is built, because rows and enabled buttons depend on who is in
    // CurUser.
    void logIn(const std::string& name, const std::string& pw) { ASSERT_EQ(users.Login(name, pw), LoginResult::LoggedIn); }
    void expectBoxes(const std::vector<std::string>& texts)
    {
        EXPECT_EQ(dialogs.texts(), texts);
        dialogs.shown.clear();
    }
    // Joins name and type as "admin|管理员", so a whole list can be compared in one step, order
    // included.
    static QStringList rows(const QTreeWidget* list)
    {
        QStringList r;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
        return r;
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::DialogScript script;
    UserStore users;
};

}  // namespace

TEST_F(UserWindowTest, Login_WithoutUserFileStaysOpen)
{
    TfrmLogin login;
    EXPECT_EQ(login.windowTitle(), "登录");
    EXPECT_EQ(login.lblRev->text(), "A6.1");
    EXPECT_EQ(login.btnCancel->text(), "退出");
    EXPECT_TRUE(login.btnLogin->isDefault());
    EXPECT_EQ(login.edtPassWord->echoMode(), QLineEdit::Password);
    login.edtUserName->setText("admin");
    login.btnLogin->click();
    expectBoxes({"用户验证信息不存在"});
    EXPECT_FALSE(login.LoggedIn());
    // A dialog that has not been closed has result 0, the same as Rejected, so the check can say
    // no more than that it was not accepted.
    EXPECT_NE(login.result(), QDialog::Accepted);
}

TEST_F(UserWindowTest, Login_WrongThenRightClosesWithTheUserCurrent)
{
    addUsers();
    TfrmLogin login;
    // The name is typed with blanks: login trims it for the comparison, while the field keeps what
    // was typed.
    login.edtUserName->setText(" admin ");
    login.edtPassWord->setText("wrong");
    login.btnLogin->click();
    expectBoxes({"用户名或密码错误"});
    EXPECT_EQ(login.edtUserName->text(), " admin ");  // contents stay
    EXPECT_FALSE(login.LoggedIn());
    // Just the password is typed again; the second attempt relies on the name still standing in
    // its field.
    login.edtPassWord->setText("adminpw");
    login.btnLogin->click();
    expectBoxes({});
    EXPECT_TRUE(login.LoggedIn());
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(CurUser.UserName, "admin");
}

TEST_F(UserWindowTest, Login_ExitLeavesTheRunNotLoggedIn)
{
    addUsers();
    TfrmLogin login;
    // Even with users on file, closing by this button must leave LoggedIn false, which is how the
    // caller tells the two endings apart.
    login.btnCancel->click();
    EXPECT_FALSE(login.LoggedIn());
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST_F(UserWindowTest, UserWindow_AdministratorSeesAllAndAddsAUser)
{
    addUsers();
    logIn("admin", "adminpw");
    TfrmUserInfo w;
    EXPECT_EQ(w.windowTitle(), "用户信息");
    EXPECT_EQ(rows(w.lvUserInfo), (QStringList{"admin|管理员", "op|操作员"}));
    EXPECT_TRUE(w.btnAddUser->isEnabled());
    EXPECT_TRUE(w.btnDelUser->isEnabled());
    // Queued before the click that opens the dialog: click() returns once the dialog has closed,
    // so the steps inside it have to be ready beforehand.
    script.then<TfrmAddUser>([&](TfrmAddUser& d) {
        EXPECT_EQ(d.windowTitle(), "用户");
        EXPECT_EQ(d.cbUserType->currentText(), "管理员");
        // Pressed with nothing filled in, which gives the first of the three boxes expected below.
        d.btnApply->click();
        d.edtUserName->setText("op");
        d.edtPassWord->setText("a");
        d.edtPassWordConfirm->setText("a");
        d.btnApply->click();
        EXPECT_EQ(d.edtUserName->text(), "");  // cleared for a new name
        d.edtUserName->setText("new");
        // The password field still holds "a", since a refused name clears the name alone. Changing
        // just the repetition to "b" is thus enough for a mismatch, after which both password
        // fields are emptied.
        d.edtPassWordConfirm->setText("b");
        d.btnApply->click();
        EXPECT_EQ(d.edtPassWord->text(), "");
        EXPECT_EQ(d.edtPassWordConfirm->text(), "");
        d.edtPassWord->setText("pw");
        d.edtPassWordConfirm->setText("pw");
        // The type is typed into the editable box rather than picked from its list, and must still
        // be stored as operator.
        d.cbUserType->setEditText("操作员");
        d.btnApply->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    w.btnAddUser->click();
    expectBoxes({"请把用户的添加信息填写完整。", "用户名已存在,请重新输入用户名", "两次输入密码不一致，请重新输入密码!"});
    // The new row appears without reopening the window, so the list is read again after the dialog
    // is accepted.
    EXPECT_EQ(rows(w.lvUserInfo), (QStringList{"admin|管理员", "op|操作员", "new|操作员"}));
}

TEST_F(UserWindowTest, UserWindow_DeleteRules)
{
    addUsers();
    logIn("admin", "adminpw");
    TfrmUserInfo w;
    // A fresh window has no row selected, so this press gives the first box.
    w.btnDelUser->click();
    w.lvUserInfo->setCurrentItem(w.lvUserInfo->topLevelItem(0));
    w.btnDelUser->click();
    expectBoxes({"请选择要删除的用户", "只有一个管理员用户不可删除管理员用户"});
    w.lvUserInfo->setCurrentItem(w.lvUserInfo->topLevelItem(1));
    // One No for the first question. The second press finds no queued answer and goes through, so
    // the same question is recorded twice but the row is removed once.
    dialogs.answers = {DlgResult::No};
    w.btnDelUser->click();
    EXPECT_EQ(w.lvUserInfo->topLevelItemCount(), 2);
    w.btnDelUser->click();
    expectBoxes({"您将要删除该用户。确定要删除吗?", "您将要删除该用户。确定要删除吗?"});
    EXPECT_EQ(rows(w.lvUserInfo), (QStringList{"admin|管理员"}));
    w.lvUserInfo->setCurrentItem(w.lvUserInfo->topLevelItem(0));
    // The remaining user is also the last administrator, yet the box speaks of the only user: that
    // check comes first.
    w.btnDelUser->click();
    expectBoxes({"只有一个用户不可删除"});
}

TEST_F(UserWindowTest, UserWindow_OperatorSeesHimselfAndMayOnlyChangeHisPassword)
{
    addUsers();
    logIn("op", "oppw");
    TfrmUserInfo w;
    EXPECT_EQ(rows(w.lvUserInfo), (QStringList{"op|操作员"}));
    EXPECT_FALSE(w.btnAddUser->isEnabled());
    EXPECT_FALSE(w.btnDelUser->isEnabled());
    EXPECT_TRUE(w.btnModifyPassWord->isEnabled());
    script.then<TfrmModifyPassWord>([&](TfrmModifyPassWord& d) {
        EXPECT_EQ(d.windowTitle(), "修改密码");
        EXPECT_EQ(d.edtUserName->text(), "op");
        EXPECT_TRUE(d.edtUserName->isReadOnly());
        EXPECT_TRUE(d.btnApply->isDefault());
        d.edtOriginalPassWord->setText("bad");
        d.edtNewPassWord->setText("n");
        d.edtNewPassWordConfirm->setText("n");
        d.btnApply->click();
        // A wrong old password empties the fields, so all three have to be typed again.
        EXPECT_EQ(d.edtOriginalPassWord->text(), "");
        EXPECT_EQ(d.edtNewPassWord->text(), "");
        d.edtOriginalPassWord->setText("oppw");
        d.edtNewPassWord->setText("n1");
        d.edtNewPassWordConfirm->setText("n2");
        d.btnApply->click();
        // Here the old password was right and stays; a mismatch clears the new ones, which is why
        // the next attempt fills in just those two.
        EXPECT_EQ(d.edtOriginalPassWord->text(), "oppw");
        EXPECT_EQ(d.edtNewPassWord->text(), "");
        d.edtNewPassWord->setText("n1");
        d.edtNewPassWordConfirm->setText("n1");
        d.btnApply->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    w.btnModifyPassWord->click();
    expectBoxes({"原密码输入错误,请重新输入!", "两次输入密码不一致，请重新输入密码!", "确定修改密码？"});
    // Logs in through the fixture's own store, which shows that the change reached the file and
    // not merely the dialog.
    EXPECT_EQ(users.Login("op", "n1"), LoginResult::LoggedIn);
}

namespace {

// Fixture for the group picker. The hooks stand in for the main window and write what they are
// asked to do into calls, so a test can check both that a hook ran and in which order. The choice
// itself is read from the run state globals, which SetUp resets.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CurUser = {};
        CurTSID = CurGroupID = 0;
        CurGroup = {};
        // Starts from profile 0, so that a profile left by an earlier test cannot pass for one
        // applied by the picker.
        ApplyProfile(0);
        hooks.showHistorySelection = [this](const std::string& label, const HistoryButtonStates& b) {
            calls.push_back("history " + label);
            history = b;
        };
        hooks.setTestButtons = [this](const TestButtonStates& t) {
            // Two digits for the two buttons, the btnRstMonitor flag first: "tests 10" would mean
            // that one alone is enabled.
            calls.push_back(std::string("tests ") + (t.btnRstMonitor ? "1" : "0") + (t.btnCapMonitor ? "1" : "0"));
        };
        hooks.disableHistoryButtons = [this] { calls.push_back("disable"); };
        // picker is looked up when the hook runs, not when it is set here, since open() creates
        // the window later. The text records whether the picker was hidden at that moment.
        hooks.openRealTime = [this] { calls.push_back(std::string("realtime hidden=") + (picker->isVisible() ? "0" : "1")); };
        hooks.openFolderPicker = [this] { calls.push_back("folder"); };
    }
    void TearDown() override
    {
        ApplyProfile(0);
        SelectMode = PickerMode::None;
    }
    // Two stations with one group each, a COM port with type 3 and an IP address with type 6, so
    // the choice of row decides address and type.
    void writeGroups()
    {
        const fx::Station one{1, fx::kYiHaoZhanGbk, "COM1", 4002, 19200, 1, 3};
        const fx::Station two{2, "two", "127.0.0.2", 4002, 19200, 1, 6};
        bmtest::writeFileBytes(root / "Data/BatteryGroupFileData.dat",
                               fx::groupBytes(one, {1, fx::kDianChiZuGbk, 24, 0, 24, 0, 1, "", "", 0, ""}) +
                                   fx::groupBytes(two, {2, "g2", 24, 3, 0, 0, 1, "", "", 0, ""}));
    }
    void open()
    {
        // Opening again replaces the previous picker, whose window is destroyed once the new one
        // has been built.
        picker = std::make_unique<TfrmSelectBatteryGroup>(nullptr, RecordStore{}, hooks);
        picker->show();
    }
    // A row past the end yields a null item, which leaves nothing selected; tests must write the
    // groups first.
    void choose(int row) { picker->lvTSBattery->setCurrentItem(picker->lvTSBattery->topLevelItem(row)); }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    PickerHooks hooks;
    std::unique_ptr<TfrmSelectBatteryGroup> picker;
    std::vector<std::string> calls;
    HistoryButtonStates history{};
};

}  // namespace

TEST_F(PickerTest, MissingGroupFile_SaysSoAndOkAsksForASelection)
{
    // No group file is written here. Opening gives the first box and the press without a selection
    // the second, and neither may close the picker or reach a hook.
    SelectMode = PickerMode::HistoryDataView;
    open();
    EXPECT_EQ(picker->windowTitle(), "选择电池组");
    EXPECT_EQ(picker->lvTSBattery->headerItem()->text(2), "蓄电池组编号");
    EXPECT_EQ(picker->lvTSBattery->topLevelItemCount(), 0);
    picker->btnOK->click();
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"蓄电池组文件不存在!", "请选择电池组"}));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(PickerTest, History_MakesTheGroupCurrentAndSetsLabelAndButtons)
{
    writeGroups();
    SelectMode = PickerMode::HistoryDataView;
    open();
    ASSERT_EQ(picker->lvTSBattery->topLevelItemCount(), 2);
    EXPECT_EQ(picker->lvTSBattery->topLevelItem(0)->text(1), "一号站");
    choose(0);
    picker->btnOK->click();
    // The label is "-", the station name, a blank and the group name; "history " is added by the
    // hook above.
    EXPECT_EQ(calls, std::vector<std::string>{"history -一号站 1#电池组"});
    // Starts with every button off and turns on two, so the comparison also proves that the others
    // stay disabled for this type.
    HistoryButtonStates onlyEvents{};
    onlyEvents[btnEventOrderRecord] = onlyEvents[btnAlarmRecord] = true;
    EXPECT_EQ(history, onlyEvents);  // type 3
    EXPECT_EQ(CurTSID, 1);
    EXPECT_EQ(CurGroupID, 1);
    EXPECT_EQ(CurGroup.EquiType, 3);
    // Compared with the table's own entry for type 3, so the test holds if the address in the
    // table changes.
    EXPECT_EQ(profile().AlarmStateAddr, profileOf(3)->AlarmStateAddr);
    EXPECT_EQ(picker->result(), QDialog::Accepted);
}

TEST_F(PickerTest, BatteryMonitor_OperatorGetsNoTestButton)
{
    writeGroups();
    SelectMode = PickerMode::BatteryMonitor;
    open();
    // CurUser is still empty from SetUp, which counts as an operator; setting type 1 below makes
    // the same row give "tests 11".
    choose(1);
    picker->btnOK->click();
    CurUser.UserType = 1;
    open();
    choose(1);
    picker->btnOK->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"tests 00", "tests 11"}));
    EXPECT_EQ(CurGroup.TS_Addr, "127.0.0.2");
}

TEST_F(PickerTest, DeviceWindows_RunWhileThePickerIsHidden)
{
    writeGroups();
    SelectMode = PickerMode::RealTimeView;
    open();
    choose(1);
    picker->btnOK->click();
    SelectMode = PickerMode::DeviceDataBackupResume;
    open();
    choose(0);
    picker->btnOK->click();
    // The picker must already be hidden when the real-time window opens, hence hidden=1. Both
    // modes land in one list, so an extra call from either would fail the test.
    EXPECT_EQ(calls, (std::vector<std::string>{"realtime hidden=1", "folder"}));
    EXPECT_EQ(CurTSID, 1);
}

TEST_F(PickerTest, NoModeDoesNothingAndCancelDisablesHistory)
{
    writeGroups();
    // A group is selected, so the missing mode alone keeps OK from closing the picker or making
    // the group current.
    SelectMode = PickerMode::None;
    open();
    choose(1);
    picker->btnOK->click();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(CurTSID, 0);
    // The same picker is still open. Cancel calls the disable hook and rejects, leaving CurTSID at
    // 0.
    picker->btnCancel->click();
    EXPECT_EQ(calls, std::vector<std::string>{"disable"});
    EXPECT_EQ(picker->result(), QDialog::Rejected);
    EXPECT_EQ(CurTSID, 0);
}

TEST_F(PickerTest, NameColumnsShareTheWidthTheNumbersLeave)
{
    writeGroups();
    open();
    QTreeWidget* list = picker->lvTSBattery;
    for (int width : {560, 900}) {
        picker->resize(width, 380);
        // Lets the pending resize and layout events run before the widths are read; otherwise the
        // old widths could be measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(list->columnWidth(0), 80);
        EXPECT_EQ(list->columnWidth(2), 90);
        const int names = list->columnWidth(1) + list->columnWidth(3);
        // The two number columns take 170 and the names fill the rest of the viewport, leaving no
        // gap and needing no scroll bar. With a viewport of 531, 361 remain, and 180 and 181 pass:
        // an odd rest may differ by one pixel.
        EXPECT_EQ(80 + 90 + names, list->viewport()->width()) << width;
        EXPECT_LE(std::abs(list->columnWidth(1) - list->columnWidth(3)), 1) << width;
    }
}
