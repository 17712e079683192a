// The station editor and its dialogs, offscreen, with recorded message boxes.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "registry/UBatGroupFrom.h"
#include "registry/UTSBatteryGroup.h"
#include "registry/UTSFrom.h"
#include "registry/UTotalInfo.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Drives the station editor window and its three dialogs through their public widgets and click
// handlers, and compares what they show with what the record store holds afterwards. The fixture
// opens the store's files, adds one serial and one UDP station, and shows the editor. A test then
// selects a tree node or list row, queues a script for the dialog it expects, and calls the
// command that opens it. Message boxes land in a shared recorder whose list grows until it is
// cleared, so the order of checks and clears matters.
QStringList textsOf(const QTreeWidgetItem* item, int columns)
{
    QStringList t;
    for (int i = 0; i < columns; ++i) t << item->text(i);
    return t;
}

// Header texts are read through the same helper as rows, with the widget's own column count, so an
// extra or lost column fails the comparison too.
QStringList headers(const QTreeWidget* list)
{
    return textsOf(list->headerItem(), list->columnCount());
}

// Separators appear as "-", which lets one string list check both the items and the grouping of a
// menu.
QStringList menuTexts(const QMenu* menu)
{
    QStringList t;
    for (const QAction* a : menu->actions()) t << (a->isSeparator() ? "-" : a->text());
    return t;
}

class EditorTest : public ::testing::Test {
protected:
    // The order matters: the editor files are opened before stations are added, and the stations
    // exist before show(), so the first display already has two rows. ASSERT stops a test here if
    // the data it builds on could not be stored.
    void SetUp() override
    {
        store.openEditorFiles();
        ASSERT_EQ(store.AddStation(Station("1", "一号站", true, "COM5")), OpResult::Done);
        ASSERT_EQ(store.AddStation(Station("2", "二号站", false, "127.0.0.2")), OpResult::Done);
        editor.show();
    }

    static StationInput Station(const std::string& id, const std::string& name, bool serial, const std::string& addr)
    {
        StationInput in;
        in.TS_ID = id;
        in.TS_Name = name;
        in.serial = serial;
        in.COM = serial ? addr : "COM1";
        in.IP = serial ? "10.0.0.1" : addr;
        in.BPS = "9600";
        in.Port = "4001";
        in.CTRLM_Addr = "2";
        // The two stations differ in type as well: the serial one is type 0, the UDP one type 10.
        // The station dialog has a name for both, the group dialog shows none for type 10.
        in.EquiType = serial ? 0 : 10;
        return in;
    }

    // Searches the root's direct children by exact text on each call, so tests hold no item
    // pointer across an operation that may rebuild the tree. Null means the station is not shown,
    // which the delete test uses as its evidence.
    QTreeWidgetItem* stationNode(const QString& name)
    {
        QTreeWidgetItem* root = editor.rootNode();
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name) return root->child(i);
        return nullptr;
    }
    // Makes the row current as a user's click would; the meaning of the row depends on the tree,
    // stations under the root and groups under a station.
    void selectRow(int row) { editor.lvTSBattery->setCurrentItem(editor.lvTSBattery->topLevelItem(row)); }
    // Compares the whole list in order, so an unexpected additional box fails as well as a missing
    // one.
    void expectBoxes(const std::vector<std::string>& texts)
    {
        EXPECT_EQ(dialogs.texts(), texts);
        // Emptied so that the next check covers just the boxes shown after this one.
        dialogs.shown.clear();
    }

    // Members are built in this order and destroyed in reverse, so the temporary root and the
    // dialog recorder exist before the store and the editor and outlive them.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::DialogScript script;
    RecordStore store;
    TfrmTSBatteryGroup editor;
};

}  // namespace

TEST_F(EditorTest, Activation_ShowsRootWithStationsAndTheirLinkColumn)
{
    EXPECT_EQ(editor.windowTitle(), "站点电池组信息");
    EXPECT_TRUE(editor.windowState() & Qt::WindowMaximized);
    QTreeWidgetItem* root = editor.rootNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), "站点名称");
    EXPECT_TRUE(root->isSelected());
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->text(0), "二号站");
    EXPECT_EQ(headers(editor.lvTSBattery), (QStringList{"站点编号", "站点名称", "IP地址/串口号", "端口号/波特率", "控制单元地址"}));
    ASSERT_EQ(editor.lvTSBattery->topLevelItemCount(), 2);
    EXPECT_EQ(textsOf(editor.lvTSBattery->topLevelItem(0), 5), (QStringList{"1", "一号站", "COM5", "9600", "2"}));
    EXPECT_EQ(textsOf(editor.lvTSBattery->topLevelItem(1), 5), (QStringList{"2", "二号站", "127.0.0.2", "4001", "2"}));
    EXPECT_EQ(editor.lvTSBattery->columnWidth(1), 250);
}

// The context menu is chosen from two selections, the tree node and the list row, so the second
// half changes one at a time.
TEST_F(EditorTest, Menus_HaveTheirItemsAndFollowTheSelections)
{
    QStringList top;
    for (QAction* a : editor.editorMenu->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"站点(&T)", "电池组(&B)", "信息(&I)"}));
    EXPECT_EQ(menuTexts(editor.pmAddTS), (QStringList{"添加站点(&T)", "刷新(&R)", "-", "帮助(&H)"}));
    EXPECT_EQ(menuTexts(editor.pmModDelTS), (QStringList{"修改站点(&M)", "删除站点(&D)", "刷新(&R)", "-", "帮助(&H)"}));
    EXPECT_EQ(menuTexts(editor.pmAddBatGroup), (QStringList{"添加电池组(&A)", "刷新(&R)", "-", "帮助(&H)"}));
    EXPECT_EQ(menuTexts(editor.pmModDelBatGroup), (QStringList{"修改电池组(&M)", "删除电池组(&D)", "刷新(&R)", "-", "帮助(&H)"}));

    // At the root with no row selected, both places offer adding a station.
    EXPECT_EQ(editor.treeContextMenu(), editor.pmAddTS);
    EXPECT_EQ(editor.listContextMenu(), editor.pmAddTS);
    // A row under the root is a station, so the list's menu changes to modify and delete while the
    // tree stays at the root.
    selectRow(0);
    EXPECT_EQ(editor.listContextMenu(), editor.pmModDelTS);
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    EXPECT_EQ(editor.treeContextMenu(), editor.pmModDelTS);
    // With a station current in the tree and no group row selected, the list offers adding a
    // group.
    EXPECT_EQ(editor.listContextMenu(), editor.pmAddBatGroup);
}

// No dialog script is queued, since these commands have to stop at a message box. At the root with
// no row, all five ask for a station; with a station current, modifying and deleting a group ask
// for the group instead.
TEST_F(EditorTest, CommandsWithoutASelection_AskForOne)
{
    editor.modifyTSClick();
    editor.deleteTSClick();
    editor.addBatGroupClick();
    editor.modifyBatGroupClick();
    editor.deleteBatGroupClick();
    expectBoxes({"请选择要修改的站点!", "请选择要删除的站点!", "请选择要添加蓄电池组的站点!", "请选择要修改蓄电池组的站点!",
                 "请选择要删除蓄电池组的站点!"});
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    editor.modifyBatGroupClick();
    editor.deleteBatGroupClick();
    expectBoxes({"请选择要修改的蓄电池组!", "请选择要删除的蓄电池组!"});
    for (const auto& b : dialogs.shown) EXPECT_EQ(b.caption, "提示");
}

// The script is queued before addTSClick because the dialog is driven from inside that call; the
// store is read after it returns. One dialog is taken through its defaults, a refused OK, a change
// of link kind and an accepted OK.
TEST_F(EditorTest, AddStation_DialogDefaultsCompletenessAndAdd)
{
    script.then<TfrmTS>([&](TfrmTS& d) {
        EXPECT_EQ(d.windowTitle(), "站点");
        EXPECT_EQ(d.btnOK->text(), "添加");
        EXPECT_TRUE(d.rbCOM->isChecked());
        EXPECT_EQ(d.cbCOM->currentText(), "COM1");
        EXPECT_EQ(d.cbCOM->count(), 30);
        EXPECT_EQ(d.cbBPS->currentText(), "19200");
        EXPECT_EQ(d.cbPort->currentText(), "4002");
        EXPECT_FALSE(d.edtTS_IP->isEnabled());
        EXPECT_FALSE(d.cbPort->isEnabled());
        EXPECT_EQ(d.cbEquiType->currentText(), "Q7N");
        EXPECT_EQ(d.cbEquiType->count(), 7);
        d.btnOK->click();  // number, name and address are empty
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"请把站点的添加信息填写完整。"});
        // The refusal leaves the dialog open with its entries, which is why the same object can be
        // filled in further below.
        EXPECT_NE(d.result(), QDialog::Accepted);
        // A real click rather than setChecked, so the handler that swaps the enabled fields runs:
        // the IP box opens and the COM box closes.
        d.rbUDP->click();
        EXPECT_TRUE(d.edtTS_IP->isEnabled());
        EXPECT_FALSE(d.cbCOM->isEnabled());
        d.edtTS_ID->setText("3");
        d.edtTS_Name->setText("三号站");
        d.edtTS_IP->setText("127.0.0.3");
        d.edtCTRLM_Addr->setText("1");
        d.cbEquiType->setCurrentIndex(d.cbEquiType->findText("Q7N_380新"));
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    editor.addTSClick();
    dialogs.shown.clear();
    ASSERT_TRUE(stationNode("三号站"));
    const auto s = *store.GetStation(3);
    // The single address field takes the IP because UDP was chosen; "COM1", still in the other
    // box, is not stored.
    EXPECT_EQ(s.TS_Addr, "127.0.0.3");
    EXPECT_EQ(s.Port, 4002);
    // The rate box was left at its default, and its value is stored for a UDP station as well.
    EXPECT_EQ(s.BPS, 19200);
    // The chosen name is stored as a type number. That number is not in general a place in the
    // list: the list has 7 entries, yet type 10 is among the stations' types.
    EXPECT_EQ(s.EquiType, 5);
}

// A single space counts as filled in, so the completeness check lets it pass. The number is
// trimmed before conversion, hence the empty quotes in the message, and the dialog is not
// accepted. The one expected box also shows that the completeness message did not appear.
TEST_F(EditorTest, AddStation_BlankNumberPassesTheDialogAndFailsInTheOperation)
{
    script.then<TfrmTS>([&](TfrmTS& d) {
        d.edtTS_ID->setText(" ");
        d.edtTS_Name->setText("x");
        d.edtCTRLM_Addr->setText("1");
        d.btnOK->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
    });
    editor.addTSClick();
    expectBoxes({"添加站点信息异常。异常信息：'' is not a valid integer value"});
}

// The UDP radio button and enabled fields must follow from the stored record without a click. The
// number is locked because it identifies the record being rewritten.
TEST_F(EditorTest, ModifyStation_UdpStationOpensWithItsLinkAndRewritesIt)
{
    editor.tvTS->setCurrentItem(stationNode("二号站"));
    script.then<TfrmTS>([&](TfrmTS& d) {
        EXPECT_EQ(d.btnOK->text(), "修改");
        EXPECT_EQ(d.edtTS_ID->text(), "2");
        EXPECT_FALSE(d.edtTS_ID->isEnabled());
        EXPECT_TRUE(d.rbUDP->isChecked());
        EXPECT_TRUE(d.edtTS_IP->isEnabled());
        EXPECT_TRUE(d.cbPort->isEnabled());
        EXPECT_FALSE(d.cbCOM->isEnabled());
        EXPECT_EQ(d.edtTS_IP->text(), "127.0.0.2");
        EXPECT_EQ(d.cbPort->currentText(), "4001");
        // Type 10 is translated back to its name here, unlike in the group dialog.
        EXPECT_EQ(d.cbEquiType->currentText(), "Q7N_TA新");
        d.edtTS_IP->setText("127.0.0.8");
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    editor.modifyTSClick();
    EXPECT_EQ(store.GetStation(2)->TS_Addr, "127.0.0.8");
    // The dialog closed: the editor is back at the root.
    EXPECT_TRUE(editor.rootNode()->isSelected());
}

// The tree stays at the root, so the station comes from the selected list row. Together with the
// previous test this covers both ways modifyTSClick finds its station.
TEST_F(EditorTest, ModifyStation_FromTheRootsRowOfASerialStation)
{
    selectRow(0);
    script.then<TfrmTS>([&](TfrmTS& d) {
        EXPECT_TRUE(d.rbCOM->isChecked());
        EXPECT_TRUE(d.cbCOM->isEnabled());
        EXPECT_FALSE(d.edtTS_IP->isEnabled());
        EXPECT_EQ(d.cbCOM->currentText(), "COM5");
        EXPECT_EQ(d.cbBPS->currentText(), "9600");
        EXPECT_EQ(d.edtTS_Name->text(), "一号站");
        // Ends the dialog without accepting it, so the click handler can return.
        d.btnCancel->click();
    });
    editor.modifyTSClick();
}

// One answer is queued for two questions. The first deletion takes No and the station stays; the
// second finds no queued answer, and the recorder's default lets it go ahead.
TEST_F(EditorTest, DeleteStation_AsksAndOnYesRemovesIt)
{
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    dialogs.answers = {DlgResult::No};
    editor.deleteTSClick();
    EXPECT_TRUE(store.GetStation(1));
    // Selected again so the second attempt does not depend on where the refused one left the
    // selection.
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    editor.deleteTSClick();
    EXPECT_FALSE(store.GetStation(1));
    EXPECT_FALSE(stationNode("一号站"));
    const std::string ask = "您将要删除该站点,如果删除该站点也将删除该站点中相关电池组。确定要删除吗?";
    // Both attempts asked, and neither the refusal nor the successful deletion showed a further
    // box.
    expectBoxes({ask, ask});
}

// One group is taken through its whole life, and each stage needs the record left by the stage
// before.
TEST_F(EditorTest, Groups_AddThroughDialogThenModifyByDoubleClickThenDelete)
{
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    // Making a station current replaces the list's columns, so the same widget now describes
    // groups.
    EXPECT_EQ(headers(editor.lvTSBattery), (QStringList{"电池组编号", "电池组名称", "服务", "蓄电池型号", "蓄电池厂家"}));
    script.then<TfrmBatGroup>([&](TfrmBatGroup& d) {
        EXPECT_EQ(d.windowTitle(), "电池组");
        EXPECT_EQ(d.btnOK->text(), "添加");
        EXPECT_EQ(d.edtTS_ID->text(), "1");
        EXPECT_EQ(d.edtTS_Name->text(), "一号站");
        // The address box shows the COM name for a serial station; it is disabled, like a display
        // of the parent's data.
        EXPECT_EQ(d.edtTS_IP->text(), "COM5");
        EXPECT_FALSE(d.edtTS_IP->isEnabled());
        EXPECT_EQ(d.cbEquiType->currentText(), "Q7N");
        EXPECT_EQ(d.edtBatTemperatureCount->text(), "0");
        EXPECT_EQ(d.mmoRemark->toPlainText(), "无");
        d.edtBatGroupID->setText("1");
        d.edtBatGroupName->setText("1#电池组");
        // Number and name alone are not enough; brand, model, cell count and capacity are still
        // empty here.
        d.btnOK->click();
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"请把蓄电池组添加信息填写完整!"});
        d.edtBrand->setText("双登");
        d.edtModel->setText("GFM-300");
        d.edtBatCount->setText("24");
        d.edtBatCap->setText("300");
        // The time of day is set on purpose: 2012-10-26 14:30 has to be stored as the whole day
        // 41208, without the fraction.
        d.depGoUseDate->setDateTime(QDateTime(QDate(2012, 10, 26), QTime(14, 30)));
        // Two conversions are checked with this text: line breaks are stored as CR LF, and the
        // final break is dropped. On reopening, the box shows plain LF again.
        d.mmoRemark->setPlainText("第一行\n第二行\n");
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    editor.addBatGroupClick();
    dialogs.shown.clear();
    auto g = *store.GetGroup(1, 1);
    EXPECT_EQ(g.Brand, "双登");
    EXPECT_EQ(g.GoUseDate, 41208);
    EXPECT_EQ(g.Remark, "第一行\r\n第二行");

    // Closing a dialog can leave the editor at the root, so the station is made current again
    // before its groups are read.
    editor.tvTS->setCurrentItem(stationNode("一号站"));
    ASSERT_EQ(editor.lvTSBattery->topLevelItemCount(), 1);
    EXPECT_EQ(textsOf(editor.lvTSBattery->topLevelItem(0), 5), (QStringList{"1", "1#电池组", "蓄电池监测", "GFM-300", "双登"}));
    selectRow(0);
    script.then<TfrmBatGroup>([&](TfrmBatGroup& d) {
        EXPECT_EQ(d.btnOK->text(), "修改");
        EXPECT_FALSE(d.edtBatGroupID->isEnabled());
        EXPECT_EQ(d.edtBatGroupName->text(), "1#电池组");
        EXPECT_EQ(d.edtBatCap->text(), "300");
        EXPECT_EQ(d.depGoUseDate->date(), QDate(2012, 10, 26));
        EXPECT_EQ(d.mmoRemark->toPlainText(), "第一行\n第二行");
        // The modify path has its own completeness message. The list was cleared after adding, so
        // exactly one text is expected here.
        d.edtBatCount->setText("");
        d.btnOK->click();
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"请把蓄电池组修改信息填写完整!"});
        d.edtBatCount->setText("48");
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    // With a station current, a double click on a row opens the group for modification; under the
    // root the same handler moves the tree.
    editor.lvTSBatteryDblClick();
    dialogs.shown.clear();
    EXPECT_EQ(store.GetGroup(1, 1)->BatCount, 48);

    editor.tvTS->setCurrentItem(stationNode("一号站"));
    selectRow(0);
    editor.deleteBatGroupClick();
    expectBoxes({"您将要删除该蓄电池组。确定要删除吗?"});
    EXPECT_FALSE(store.GetGroup(1, 1));
    // Zero rows also shows that the list still belongs to the station, since at the root it would
    // hold two station rows.
    EXPECT_EQ(editor.lvTSBattery->topLevelItemCount(), 0);
}

// The row under the root serves as the station for adding a group, as it does for modifying one.
TEST_F(EditorTest, GroupDialogOfAType10Station_ShowsNoType)
{
    selectRow(1);  // 二号站 is type 10; the root's row names the station
    script.then<TfrmBatGroup>([&](TfrmBatGroup& d) {
        EXPECT_EQ(d.edtTS_Name->text(), "二号站");
        // Index -1 is Qt's "nothing selected": type 10 leaves the box empty instead of falling
        // back to the first name.
        EXPECT_EQ(d.cbEquiType->currentIndex(), -1);
        EXPECT_EQ(d.cbEquiType->currentText(), "");
        // The group dialog spells this type differently from the station dialog, which lists
        // "Q7N_380新".
        EXPECT_EQ(d.cbEquiType->findText("Q7N_380_New"), 4);
        d.btnCancel->click();
    });
    editor.addBatGroupClick();
}

// The tree's current node and the column headers are both checked, because the move has to refill
// the list with groups as well.
TEST_F(EditorTest, DoubleClickOnAStationRow_MovesTheTreeToThatStation)
{
    selectRow(1);
    editor.lvTSBatteryDblClick();
    EXPECT_EQ(editor.tvTS->currentItem(), stationNode("二号站"));
    EXPECT_EQ(headers(editor.lvTSBattery).front(), "电池组编号");
}

// Two spaces are refused, so the blank check here ignores whitespace, unlike the station number's
// completeness check. The dialog stays open and the next text is written.
TEST_F(EditorTest, TitleDialog_ShowsTheTitleRefusesBlankAndWrites)
{
    ASSERT_TRUE(store.WriteTitle("旧标题"));
    script.then<TfrmTotalInfo>([&](TfrmTotalInfo& d) {
        EXPECT_EQ(d.windowTitle(), "总体信息");
        EXPECT_EQ(d.edtTitle->text(), "旧标题");
        d.edtTitle->setText("  ");
        d.btnOK->click();
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"标题不能为空。"});
        d.edtTitle->setText("新标题");
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    editor.totalInfoClick();
    EXPECT_EQ(store.ReadTitle(), "新标题");
}

// Values on both sides of a limit are tried: unit address 16 is refused and 15 taken, port 70000
// is refused and 4002 taken, group number 16 is refused. The port is typed as free text because
// the box is editable.
TEST_F(EditorTest, DialogsStayOpenOnValuesARequestCannotCarry)
{
    script.then<TfrmTS>([&](TfrmTS& d) {
        d.edtTS_ID->setText("3");
        d.edtTS_Name->setText("三号站");
        d.edtCTRLM_Addr->setText("16");
        d.btnOK->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.edtCTRLM_Addr->setText("15");
        d.setSerialChoice(false);
        d.cbPort->setEditText("70000");
        d.btnOK->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        // Two refusals gave two boxes in this order; once the unit address was corrected, the
        // second click complained of the port alone.
        EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{kUnitAddrRange, kPortRange}));
        d.cbPort->setEditText("4002");
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    editor.addTSClick();
    dialogs.shown.clear();
    EXPECT_EQ(store.GetStation(3)->CTRLM_Addr, 15);

    editor.tvTS->setCurrentItem(stationNode("三号站"));
    script.then<TfrmBatGroup>([&](TfrmBatGroup& d) {
        d.edtBatGroupID->setText("16");
        d.edtBatGroupName->setText("g");
        d.edtBrand->setText("b");
        d.edtModel->setText("m");
        d.edtBatCount->setText("24");
        d.edtBatCap->setText("300");
        d.btnOK->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kGroupIdRange});
        d.btnCancel->click();
    });
    editor.addBatGroupClick();
    // Neither the refused OK nor the Cancel after it left a group behind.
    EXPECT_TRUE(store.ListGroups(3).empty());
}
