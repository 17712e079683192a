// Renders the registry windows offscreen. With BATTMON_SHOTS naming a folder, the pictures
// are saved there as PNG for a person to look at.
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "registry/LoginForm.h"
#include "registry/PasswordEntry.h"
#include "registry/RunState.h"
#include "registry/UAddUser.h"
#include "registry/UBatGroupFrom.h"
#include "registry/UModifyPassWord.h"
#include "registry/USelectedBatteryGroup.h"
#include "registry/UTSBatteryGroup.h"
#include "registry/UTSFrom.h"
#include "registry/UTotalInfo.h"
#include "registry/UUserInfo.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Shows the widget, grabs it into a pixmap and hides it again, so that one window is finished
// before the next. The name labels a failure and also becomes the PNG's file name, so each call
// needs its own or a later picture replaces an earlier one.
void render(QWidget& w, const char* name)
{
    w.show();
    const QPixmap shot = w.grab();
    EXPECT_FALSE(shot.isNull()) << name;
    if (const char* dir = std::getenv("BATTMON_SHOTS")) shot.save(QString("%1/%2.png").arg(dir, name));
    w.hide();
}

}  // namespace

TEST(RegistryWindows, RenderOffscreen)
{
    // The root comes before the stores: they are given no path and keep their files in the Data
    // folder under it.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    setPasswordCost(PasswordCost::Minimal);
    RecordStore store;
    store.openEditorFiles();
    // One station on a COM port and one on an IP address give the editor a row of each kind.
    StationInput s{"1", "一号站", true, "COM3", "9600", "", "4002", "1", 0};
    ASSERT_EQ(store.AddStation(s), OpResult::Done);
    s = {"2", "二号站", false, "", "19200", "127.0.0.2", "4001", "2", 10};
    ASSERT_EQ(store.AddStation(s), OpResult::Done);
    GroupInput g;
    g.TS_ID = "1";
    g.TS_Name = "一号站";
    g.BatGroupID = "1";
    g.BatGroupName = "1#电池组";
    g.Brand = "双登";
    g.Model = "GFM-300";
    g.BatCount = "108";
    g.BatCap = "300";
    g.GoUseDate = 41208;
    g.RemarkLines = {"无"};
    ASSERT_EQ(store.AddGroup(g), OpResult::Done);
    UserStore users;
    users.openUserFile();
    ASSERT_EQ(users.AddUser("admin", "pw", "pw", "管理员"), UserOpResult::Done);
    ASSERT_EQ(users.AddUser("op", "pw", "pw", "操作员"), UserOpResult::Done);
    // Login fills CurUser, which TfrmUserInfo goes by when it picks the rows to list.
    ASSERT_EQ(users.Login("admin", "pw"), LoginResult::LoggedIn);

    TfrmTSBatteryGroup editor;
    editor.setWindowState(Qt::WindowNoState);
    editor.resize(900, 420);
    render(editor, "TfrmTSBatteryGroup");
    // render left the editor hidden. It is shown again and the first station node selected, so the
    // second picture differs from the first.
    editor.show();
    editor.tvTS->setCurrentItem(editor.rootNode()->child(0));
    render(editor, "TfrmTSBatteryGroup_groups");

    TfrmTS station;
    render(station, "TfrmTS");
    TfrmBatGroup group;
    // The dereference relies on the ASSERT above having stored group 1 of station 1.
    group.fillForModify(1, "一号站", *store.GetGroup(1, 1));
    render(group, "TfrmBatGroup");
    TfrmTotalInfo title;
    render(title, "TfrmTotalInfo");
    TfrmLogin login;
    login.edtUserName->setText("admin");
    login.edtPassWord->setText("secret");
    render(login, "TfrmLogin");
    TfrmUserInfo userInfo;
    render(userInfo, "TfrmUserInfo");
    TfrmAddUser addUser;
    render(addUser, "TfrmAddUser");
    TfrmModifyPassWord modify;
    render(modify, "TfrmModifyPassWord");
    // Empty hooks will do, because no button of the picker is pressed here.
    TfrmSelectBatteryGroup picker(nullptr, store, PickerHooks{});
    render(picker, "TfrmSelectBatteryGroup");
    setPasswordCost(PasswordCost::Interactive);
}
