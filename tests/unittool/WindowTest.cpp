/*
 * Runs the main window against a real TDM, a real TCM on loopback and a catalogue file in a
 * temporary folder, with the tool's message boxes recorded. Tests fill the edits, call the click
 * handlers directly and then read the widgets, the recorded boxes and the log lists. Choosing a
 * name in the catalogue list sets the address that a query or a write then uses; commands also
 * need btnOpenClick to have opened the link. FormActivate reloads the catalogue, so a test can
 * rewrite DB.csv and activate again to see the change.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QGuiApplication>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUdpSocket>
#include <cstdlib>

#include "Loopback.h"
#include "RecordingBoxes.h"
#include "support/PortHolder.h"
#include "support/TempRoot.h"
#include "unittool/uMain.h"

using namespace ut;
using uttest::testLoopback;
using uttest::waitUntil;

namespace {

std::string T(const QString& s) { return s.toStdString(); }

// Every test starts from a connected TDM and a window that was activated once, with the link
// closed. Members are built in order of declaration and destroyed in reverse: dm needs the folder
// of root, and w refers to dm and cm, so it comes last and goes first.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows are not in address order, which lets a test tell the sorted lists from the
        // order in the file.
        bmtest::writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n"
                                                "\"01\",\"DC\",\"内阻测试命令\"\n"
                                                "\"01\",\"C8\",\"告警状态字\"\n"
                                                "\"00\",\"00\",\"第1节电池电压\"\n");
        ASSERT_TRUE(dm.connect());
        w.FormActivate();
    }

    int indexOf(const char* name) const { return w.cbbName->findText(QString::fromUtf8(name)); }

    bmtest::TempRoot root;
    uttest::RecordingBoxes boxes;
    TDM dm{root.path()};
    TCM cm{testLoopback(1)};
    TfrmMain w{dm, cm};
};

}  // namespace

TEST_F(Window, StartsWithItsCaptionsDefaultsAndDisabledButtons)
{
    EXPECT_EQ(T(w.windowTitle()), "控制单元管理器");
    // The default address has to lie in one of the three private ranges; its exact value is left
    // open, and printed if the check fails.
    const QHostAddress ip(w.edtControlIP->text());
    EXPECT_TRUE(ip.isInSubnet(QHostAddress::parseSubnet("192.168.0.0/16")) ||
                ip.isInSubnet(QHostAddress::parseSubnet("10.0.0.0/8")) ||
                ip.isInSubnet(QHostAddress::parseSubnet("172.16.0.0/12")))
        << T(w.edtControlIP->text());
    EXPECT_EQ(T(w.edtControlId->currentText()), "1");
    EXPECT_EQ(T(w.edtBatGroupId->currentText()), "1");
    ASSERT_EQ(w.edtControlId->count(), 9);
    EXPECT_EQ(T(w.edtControlId->itemText(8)), "9");
    EXPECT_EQ(T(w.btnOpen->text()), "打开端口(&O)");
    EXPECT_EQ(T(w.btnClose->text()), "关闭端口(&C)");
    EXPECT_TRUE(w.btnOpen->isEnabled());
    EXPECT_FALSE(w.btnClose->isEnabled());
    EXPECT_FALSE(w.btnModify->isEnabled());
    EXPECT_EQ(T(w.btnSearch->text()), "查询(&S)");
    EXPECT_EQ(T(w.btnModify->text()), "修改(&M)");
    EXPECT_EQ(T(w.btnTestRst->text()), "测试内阻(&R)");
    EXPECT_EQ(T(w.clearLogButton->text()), "清空记录(&C)");
    EXPECT_EQ(T(w.closeButton->text()), "关闭(&C)");
    EXPECT_EQ(T(w.lblRevision->text()), "Rev.2.0.General");
    ASSERT_EQ(w.pgcMain->count(), 3);
    EXPECT_EQ(T(w.pgcMain->tabText(0)), "参数设置");
    EXPECT_EQ(T(w.pgcMain->tabText(1)), "内阻测试");
    EXPECT_EQ(T(w.pgcMain->tabText(2)), "通讯记录");
    EXPECT_EQ(w.pgcMain->currentIndex(), 0);
    for (QLineEdit* e : {w.edtAddr_Hex, w.edtAddr_DEC, w.edtSetvalue_H_Hex, w.edtSetvalue_L_Hex, w.edtRst_H, w.edtRst_L})
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_FALSE(w.edtSetvalue_H->isReadOnly());
    for (QTreeWidget* l : {w.lvReceive_Log, w.lvSend_Log}) {
        ASSERT_EQ(l->columnCount(), 4);
        EXPECT_EQ(T(l->headerItem()->text(0)), "时间");
        EXPECT_EQ(T(l->headerItem()->text(1)), "控制单元IP");
        EXPECT_EQ(T(l->headerItem()->text(2)), "长度");
        EXPECT_EQ(T(l->headerItem()->text(3)), "内容");
        EXPECT_EQ(l->columnWidth(0), 120);
        EXPECT_EQ(l->columnWidth(1), 120);
    }
    EXPECT_FALSE(w.cbbAddr_H->isVisibleTo(&w));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Window, ActivationLoadsTheCatalogueInAddressOrderWithNothingChosen)
{
    ASSERT_EQ(w.cbbName->count(), 3);
    // File order is 01DC, 01C8, 0000; the lists show 0000, 01C8, 01DC, with the address lists in
    // step with the names.
    EXPECT_EQ(T(w.cbbName->itemText(0)), "第1节电池电压");
    EXPECT_EQ(T(w.cbbName->itemText(1)), "告警状态字");
    EXPECT_EQ(T(w.cbbName->itemText(2)), "内阻测试命令");
    EXPECT_EQ(T(w.cbbAddr_L->itemText(1)), "C8");
    EXPECT_EQ(w.cbbName->currentIndex(), -1);
    EXPECT_TRUE(w.edtAddr_Hex->text().isEmpty());
}

TEST_F(Window, ChoosingRegister01DC_Shows01DCAnd477)
{
    w.cbbName->setCurrentIndex(indexOf("内阻测试命令"));
    // The name and the two address bytes sit in parallel lists, so one index has to select the
    // same register in each of them.
    EXPECT_EQ(w.cbbAddr_H->currentIndex(), w.cbbName->currentIndex());
    EXPECT_EQ(T(w.edtAddr_Hex->text()), "01DC");
    EXPECT_EQ(T(w.edtAddr_DEC->text()), "477");
}

TEST_F(Window, ReactivationReloads_KeepsTheRegisterShownChosen_AndShowsTheFirstPage)
{
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.pgcMain->setCurrentIndex(2);
    bmtest::writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n"
                                            "\"00\",\"01\",\"第2节电池电压\"\n"
                                            "\"01\",\"C8\",\"告警状态字\"\n");
    w.FormActivate();
    ASSERT_EQ(w.cbbName->count(), 2);
    EXPECT_EQ(T(w.cbbName->currentText()), "告警状态字");
    EXPECT_EQ(w.cbbAddr_H->currentIndex(), 1);
    EXPECT_EQ(T(w.cbbAddr_L->currentText()), "C8");
    EXPECT_EQ(T(w.edtAddr_Hex->text()), "01C8");
    EXPECT_EQ(w.pgcMain->currentIndex(), 0);
}

TEST_F(Window, ARegisterGoneFromTheCatalogueAtReactivation_IsNoLongerShownNorSent)
{
    w.btnOpenClick();
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    bmtest::writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n\"01\",\"DC\",\"内阻测试命令\"\n");
    w.FormActivate();
    EXPECT_EQ(w.cbbName->currentIndex(), -1);
    EXPECT_TRUE(w.edtAddr_Hex->text().isEmpty());
    EXPECT_TRUE(w.edtAddr_DEC->text().isEmpty());
    // The link is open here, so the empty send log comes from the missing register and not from a
    // closed port.
    w.btnSearchClick();
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
}

TEST_F(Window, AfterAnyBox_QueryAndModifyWorkOnTheRegisterShown)
{
    // Plays what happens on screen: when a box closes, the window becomes active again and reloads
    // the catalogue. The chosen register must survive that, even between the question and the
    // write.
    boxes.closed = [this] { w.FormActivate(); };
    w.edtControlIP->setText(testLoopback(2).toString());
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.btnSearchClick();  // link closed: a box, and the window is activated again
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"请打开端口。"});
    w.btnOpenClick();
    w.btnSearchClick();
    w.edtSetvalue_H->setText("18");
    w.edtSetvalue_L->setText("52");
    w.btnModifyClick();  // the question is a box too
    w.btnModifyClick();
    w.btnSearchClick();
    // 18 and 52 are typed in decimal and go out as 0x12 and 0x34. The first byte 0x11 comes from
    // control unit 1 and group 1, the defaults.
    const Frame read = readRequest(0x11, 0x01, 0xC8), write = writeRequest(0x11, 0x01, 0xC8, 0x12, 0x34);
    const std::string r = hexBytesText(read.data(), read.size()), m = hexBytesText(write.data(), write.size());
    std::vector<std::string> sent;
    for (int i = 0; i < w.lvSend_Log->topLevelItemCount(); ++i) sent.push_back(T(w.lvSend_Log->topLevelItem(i)->text(3)));
    // One row per click after the port was opened: read, write, write, read. The query on the
    // closed link left none.
    EXPECT_EQ(sent, (std::vector<std::string>{r, m, m, r}));
    EXPECT_EQ(T(w.edtAddr_Hex->text()), "01C8");
}

TEST_F(Window, OpenBesideAnotherProgramOfOursOnPort4002_NamesItInTheOpenBox)
{
    bmtest::PortHolder battmon(4002);
    ASSERT_TRUE(battmon.holding());
    w.btnOpenClick();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"UDP 打开异常.\n端口 4002 已被 porthold (pid " +
                                                      std::to_string(battmon.pid()) + ") 占用。"});
    EXPECT_FALSE(cm.isOpen());
    // A failed open still switches the buttons as if the link were open, so Close is the one that
    // can be clicked next.
    EXPECT_FALSE(w.btnOpen->isEnabled());
    EXPECT_TRUE(w.btnClose->isEnabled());
}

TEST_F(Window, ValueEditsAreNormalisedAndModifyNeedsBoth)
{
    w.edtSetvalue_H->setText("300");
    EXPECT_EQ(T(w.edtSetvalue_H->text()), "255");
    EXPECT_EQ(T(w.edtSetvalue_H_Hex->text()), "FF");
    // One valid value is not enough; the button is enabled once the low byte has been entered too.
    EXPECT_FALSE(w.btnModify->isEnabled());
    w.edtSetvalue_L->setText("-5");
    EXPECT_EQ(T(w.edtSetvalue_L->text()), "00");
    EXPECT_EQ(T(w.edtSetvalue_L_Hex->text()), "00");
    EXPECT_TRUE(w.btnModify->isEnabled());
    w.edtSetvalue_H->setText("-5");
    EXPECT_EQ(T(w.edtSetvalue_H->text()), "0");
    // An emptied edit is filled with 00 at once, so its value stays complete and Modify stays
    // enabled.
    w.edtSetvalue_H->setText("");
    EXPECT_EQ(T(w.edtSetvalue_H->text()), "00");
    EXPECT_EQ(T(w.edtSetvalue_H_Hex->text()), "00");
    EXPECT_TRUE(w.btnModify->isEnabled());
    w.edtSetvalue_L->setText("26");
    EXPECT_EQ(T(w.edtSetvalue_L_Hex->text()), "1A");
}

TEST_F(Window, CommandsWithTheLinkClosed_SayOpenThePortAndSendNothing)
{
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.edtSetvalue_H->setText("1");
    w.edtSetvalue_L->setText("2");
    w.btnSearchClick();
    w.btnModifyClick();
    w.btnTestRstClick();
    // Three boxes for three clicks: the link is checked before the question, so neither Modify nor
    // the resistance test asks for a confirmation.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>(3, "请打开端口。"));
    EXPECT_EQ(boxes.shown[0].caption, "");
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
    EXPECT_FALSE(cm.engine().armed());
}

TEST_F(Window, OpenWithoutLinkData_AsksForIt)
{
    // Blanks alone count as no address. The second attempt has an address but no battery group,
    // and gets the same message; in both cases the click ends before the open, so the Open button
    // stays enabled.
    w.edtControlIP->setText("  ");
    w.btnOpenClick();
    w.edtControlIP->setText("10.0.0.5");
    w.edtBatGroupId->setEditText("");
    w.btnOpenClick();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>(2, "请输入控制单元信息。"));
    EXPECT_TRUE(w.btnOpen->isEnabled());
    EXPECT_FALSE(cm.isOpen());
}

TEST_F(Window, OpenAndCloseSwitchTheButtons_EvenWhenOpeningFails)
{
    w.btnOpenClick();
    EXPECT_TRUE(cm.isOpen());
    EXPECT_FALSE(w.btnOpen->isEnabled());
    EXPECT_TRUE(w.btnClose->isEnabled());
    w.btnCloseClick();
    EXPECT_FALSE(cm.isOpen());
    EXPECT_TRUE(w.btnOpen->isEnabled());
    EXPECT_FALSE(w.btnClose->isEnabled());

    QUdpSocket holder;
    // The close in the first half freed the port, which lets this holder take it without sharing
    // and makes the next open fail.
    ASSERT_TRUE(holder.bind(testLoopback(1), 4002, QUdpSocket::DontShareAddress));
    w.btnOpenClick();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"UDP 打开异常."});
    EXPECT_FALSE(w.btnOpen->isEnabled());
    EXPECT_TRUE(w.btnClose->isEnabled());
    // The link counts as open, but a send on it fails with its own message.
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.btnSearchClick();
    EXPECT_EQ(boxes.texts().back(), "发送命令失败。");
}

TEST_F(Window, ModifyAsksWithTheRegisterAndTheValuesAsTyped_AndNoSendsNothing)
{
    w.edtControlIP->setText(testLoopback(2).toString());
    w.btnOpenClick();
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.edtSetvalue_H->setText("18");
    w.edtSetvalue_L->setText("52");
    boxes.answers = {BoxResult::No};
    w.btnModifyClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "修改");
    // The question quotes the decimal text as typed, not the hex mirrors that go into the frame.
    EXPECT_EQ(boxes.shown[0].text, "确定把\" 告警状态字 \"修改为 \"18 52\" 吗?");
    EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Question);
    EXPECT_EQ(boxes.shown[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
}

TEST_F(Window, ModifyOnYes_SendsTheWriteOfTheMirrorsToTheChosenRegister)
{
    // The blanks around the address must not reach the send: the log row below shows it trimmed.
    w.edtControlIP->setText(" " + testLoopback(2).toString() + " ");
    w.edtControlId->setEditText("2");
    w.edtBatGroupId->setEditText("3");
    w.btnOpenClick();
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.edtSetvalue_H->setText("18");
    w.edtSetvalue_L->setText("52");
    w.btnModifyClick();
    ASSERT_EQ(w.lvSend_Log->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = w.lvSend_Log->topLevelItem(0);
    EXPECT_EQ(row->text(1), testLoopback(2).toString());
    EXPECT_EQ(T(row->text(2)), "8");
    // Control unit 2 and group 3 make the first byte 0x23: unit in the high four bits, group in
    // the low four. 18 and 52 become 0x12 and 0x34.
    const Frame f = writeRequest(0x23, 0x01, 0xC8, 0x12, 0x34);
    EXPECT_EQ(T(row->text(3)), hexBytesText(f.data(), f.size()));
}

TEST_F(Window, ResistanceTestAsksForTheGroupClearsItsFieldsAndOnNoSendsNothing)
{
    w.edtControlIP->setText(testLoopback(2).toString());
    w.edtBatGroupId->setCurrentIndex(3);
    w.btnOpenClick();
    w.edtRst_H->setText("F0");
    boxes.answers = {BoxResult::No};
    w.btnTestRstClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "内阻测试");
    EXPECT_EQ(boxes.shown[0].text, "确定测试第4组电池组内阻吗?");
    EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Question);
    // The old result is cleared whatever the answer, so it is gone even though the test was
    // refused.
    EXPECT_TRUE(w.edtRst_H->text().isEmpty());
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
}

TEST_F(Window, QueryWithoutAChosenRegisterClearsTheResultsAndSendsNothing)
{
    w.btnOpenClick();
    w.edtSearchValue->setText("4660");
    w.btnSearchClick();
    // The old value is cleared even when nothing can be asked, so it cannot be taken for the
    // answer to this query.
    EXPECT_TRUE(w.edtSearchValue->text().isEmpty());
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Window, QueryOverLoopback_FillsTheResultFieldsAndBothLogs_ClearLogEmptiesThem)
{
    QUdpSocket unit;
    ASSERT_TRUE(unit.bind(testLoopback(2), 4002));
    QObject::connect(&unit, &QUdpSocket::readyRead, [&] {
        const QNetworkDatagram d = unit.receiveDatagram();
        // The casts are needed where a value is above 0x7F: with a signed char, a braced list
        // would reject it as narrowing.
        const char reply[] = {0x11, 0x03, 0x02, 0x12, 0x34, 0x74, char(0xF0), 0x01, char(0xC8), 0x7E, char(0xE7)};
        unit.writeDatagram(QByteArray(reply, sizeof reply), d.senderAddress(), d.senderPort());
    });
    w.edtControlIP->setText(testLoopback(2).toString());
    w.btnOpenClick();
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.btnSearchClick();
    ASSERT_TRUE(waitUntil([&] { return !w.edtSearchValue->text().isEmpty(); }));
    // The value bytes 12 34 give 0x1234, that is 18 * 256 + 52 = 4660. The H and L edits show each
    // byte in decimal, the Recv edits in hex.
    EXPECT_EQ(T(w.edtSearchValue->text()), "4660");
    EXPECT_EQ(T(w.edtSearchValue_H->text()), "18");
    EXPECT_EQ(T(w.edtSearchValue_L->text()), "52");
    EXPECT_EQ(T(w.edtRecv_H->text()), "12");
    EXPECT_EQ(T(w.edtRecv_L->text()), "34");
    ASSERT_EQ(w.lvReceive_Log->topLevelItemCount(), 1);
    EXPECT_EQ(T(w.lvReceive_Log->topLevelItem(0)->text(3)), "11 03 02 12 34 74 F0 01 C8 7E E7 ");
    EXPECT_EQ(T(w.lvSend_Log->topLevelItem(0)->text(3)), "11 03 01 C8 00 01 06 98 ");
    // A reply whose CRC holds: nothing marked, nothing said.
    EXPECT_FALSE(w.lblReadMark->isVisibleTo(&w));
    EXPECT_TRUE(w.lblStatus->text().isEmpty());
    w.speedButton1Click();
    EXPECT_EQ(w.lvReceive_Log->topLevelItemCount(), 0);
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

// Renders every page to PNG files in $UNITTOOL_SHOT_DIR when it is set, for a look by eye.
TEST_F(Window, RendersEveryPage)
{
    w.show();
    w.cbbName->setCurrentIndex(indexOf("内阻测试命令"));
    w.edtSetvalue_H->setText("240");
    w.edtSetvalue_L->setText("240");
    const char* dir = std::getenv("UNITTOOL_SHOT_DIR");
    for (int page = 0; page < w.pgcMain->count(); ++page) {
        w.pgcMain->setCurrentIndex(page);
        // The page is rendered and checked for a null picture whether or not the folder is set;
        // the variable decides just about saving.
        const QPixmap shot = w.grab();
        EXPECT_FALSE(shot.isNull());
        if (dir) shot.save(QString("%1/unittool-page%2.png").arg(dir).arg(page));
    }
}

TEST_F(Window, ClosingABoxOfTheToolActivatesTheWindowAgain_ThePopupOfTheNameListDoesNot)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }));
    // A fourth register appears in the catalogue: the list shows it once the window reloads.
    bmtest::writeFileBytes(root / "DB.csv", "Addr_H,Addr_L,Name\n"
                                            "\"01\",\"DC\",\"内阻测试命令\"\n"
                                            "\"01\",\"C8\",\"告警状态字\"\n"
                                            "\"00\",\"01\",\"第2节电池电压\"\n"
                                            "\"00\",\"00\",\"第1节电池电压\"\n");
    w.cbbName->showPopup();
    // The result is ignored: the popup may or may not become the focus window, and the test goes
    // on either way.
    waitUntil([&] { return QGuiApplication::focusWindow() != w.windowHandle(); }, 500);
    w.cbbName->setCurrentIndex(indexOf("告警状态字"));
    w.cbbName->hidePopup();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }));
    EXPECT_EQ(T(w.cbbName->currentText()), "告警状态字");
    // The file already holds four registers; three here shows that closing the popup did not
    // reload the catalogue.
    EXPECT_EQ(w.cbbName->count(), 3);

    QMessageBox box(QMessageBox::NoIcon, "", "请打开端口。", QMessageBox::Ok, &w);
    box.setWindowModality(Qt::ApplicationModal);  // as exec() makes it
    box.open();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box.windowHandle(); }));
    box.accept();
    w.activateWindow();  // what the window system does when the box goes
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }));
    // The box did take the focus, so getting it back reloads the catalogue: the fourth register
    // appears and the choice is kept.
    EXPECT_EQ(w.cbbName->count(), 4);
    EXPECT_EQ(T(w.cbbName->currentText()), "告警状态字");
}
