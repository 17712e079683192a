// unittool's window against a real battsim process over loopback UDP: the demo catalogue, a
// query, a modify and a resistance test, each seen in both logs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdlib>

#include "Loopback.h"
#include "RecordingBoxes.h"
#include "support/TempRoot.h"
#include "unittool/uMain.h"

using namespace ut;
using uttest::testLoopback;
using uttest::waitUntil;

namespace {

std::string T(const QString& s) { return s.toStdString(); }

// Each test gets a battsim process of its own and a window with its port open, ready for clicks.
// Members are destroyed in reverse order, so the window goes before the dm and cm it was built
// from.
class UnittoolAgainstBattsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        unitIp = testLoopback(2).toString();
        sim.setProgram(QString::fromStdString((bmtest::binDir() / "battsim").string()));
        sim.setArguments({"--udp", unitIp + ":4002"});
        sim.start();
        ASSERT_TRUE(sim.waitForStarted()) << T(sim.errorString());
        // Output can arrive in pieces, so it is gathered in simOut until the ready line is whole.
        // A battsim that exits ends the wait too; if it never announced its address, the check
        // below fails with what it printed.
        ASSERT_TRUE(waitUntil([&] {
            simOut += sim.readAllStandardOutput();
            return simOut.contains("ready\n") || sim.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(simOut.contains("udp " + unitIp.toUtf8() + ":4002\n")) << simOut.toStdString();

        // The demo catalogue the build put beside the programs.
        ASSERT_TRUE(dm.connect());
        w.FormActivate();
        w.edtControlIP->setText(unitIp);
        w.btnOpenClick();
        ASSERT_TRUE(cm.isOpen());
    }

    // gtest calls this after a failed SetUp as well, when battsim may not be running; the calls
    // then have no effect. Otherwise SIGTERM gets five seconds before SIGKILL, and the last wait
    // sees the process gone before the next test starts its own.
    void TearDown() override
    {
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill();
        sim.waitForFinished();
    }

    // A name the catalogue lacks fails the test and leaves the selection as it was.
    void choose(const char* name)
    {
        const int i = w.cbbName->findText(QString::fromUtf8(name));
        ASSERT_GE(i, 0) << name;
        w.cbbName->setCurrentIndex(i);
    }

    // With $UNITTOOL_SHOT_DIR set, the page as it is now goes to a PNG there, for a look by eye.
    void shot(int page, const char* name)
    {
        const char* dir = std::getenv("UNITTOOL_SHOT_DIR");
        if (!dir) return;
        w.show();
        w.pgcMain->setCurrentIndex(page);
        w.grab().save(QString("%1/%2.png").arg(dir, name));
    }

    QString unitIp;
    QProcess sim;
    QByteArray simOut;
    uttest::RecordingBoxes boxes;
    TDM dm{bmtest::binDir()};
    TCM cm{testLoopback(1)};
    TfrmMain w{dm, cm};
};

}  // namespace

// One register read, followed from the name chosen to the value shown, with the same two bytes
// checked in the decimal fields, the hex fields and the logs.
TEST_F(UnittoolAgainstBattsim, Query_ReadsTheGroupVoltageByName)
{
    choose("组电压(0.1V)");
    EXPECT_EQ(T(w.edtAddr_Hex->text()), "01BC");
    w.btnSearchClick();
    ASSERT_TRUE(waitUntil([&] { return !w.edtSearchValue->text().isEmpty(); }));
    const int high = w.edtSearchValue_H->text().toInt();
    const int low = w.edtSearchValue_L->text().toInt();
    // High byte first: 482, for example, stands as 1 and 226.
    EXPECT_EQ(w.edtSearchValue->text().toInt(), high * 256 + low);
    EXPECT_GT(w.edtSearchValue->text().toInt(), 400);  // 24 cells of 2 V, in 0.1 V
    EXPECT_EQ(w.edtRecv_H->text().toInt(nullptr, 16), high);
    EXPECT_EQ(w.edtRecv_L->text().toInt(nullptr, 16), low);
    ASSERT_EQ(w.lvSend_Log->topLevelItemCount(), 1);
    // The first byte has the unit in its high four bits and the group in its low four, so 11 is
    // unit 1, group 1. Then come function 03, register 01BC, a count of one and the CRC, low byte
    // first.
    EXPECT_EQ(T(w.lvSend_Log->topLevelItem(0)->text(3)), "11 03 01 BC 00 01 46 82 ");
    ASSERT_EQ(w.lvReceive_Log->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvReceive_Log->topLevelItem(0)->text(1), unitIp);
    EXPECT_EQ(T(w.lvReceive_Log->topLevelItem(0)->text(2)), "11");
    EXPECT_TRUE(w.lvReceive_Log->topLevelItem(0)->text(3).endsWith("01 BC 7E E7 "));
    EXPECT_TRUE(boxes.shown.empty());
}

// The set fields take decimal bytes: 18 and 52 are 0x12 and 0x34, so the value written is 18 * 256
// + 52 = 4660, and the query must read the same number back.
TEST_F(UnittoolAgainstBattsim, Modify_WritesAValueThatTheNextQueryReadsBack)
{
    w.edtControlId->setEditText("2");
    w.edtBatGroupId->setEditText("3");
    choose("单体电压上限(mV)");
    w.edtSetvalue_H->setText("18");
    w.edtSetvalue_L->setText("52");
    w.btnModifyClick();
    ASSERT_EQ(boxes.texts(), std::vector<std::string>{"确定把\" 单体电压上限(mV) \"修改为 \"18 52\" 吗?"});
    ASSERT_TRUE(waitUntil([&] { return w.lvReceive_Log->topLevelItemCount() == 1; }));
    // Unit 2 and group 3 make the address byte 0x23. The frame comes from unittool's own
    // writeRequest, so this checks what the window passes to it; the resistance test spells out a
    // frame byte by byte.
    const Frame write = writeRequest(0x23, 0xEA, 0x8D, 0x12, 0x34);
    EXPECT_EQ(T(w.lvSend_Log->topLevelItem(0)->text(3)), hexBytesText(write.data(), write.size()));
    // The unit's echo: the request, its register address, 7E E7.
    EXPECT_EQ(T(w.lvReceive_Log->topLevelItem(0)->text(3)), hexBytesText(write.data(), write.size()) + "EA 8D 7E E7 ");
    // The echo has settled the write, so no request is pending when the query goes out.
    EXPECT_FALSE(cm.engine().armed());

    w.btnSearchClick();
    // The value field is still empty here, as the write does not fill it, so text in it means that
    // the query was answered.
    ASSERT_TRUE(waitUntil([&] { return !w.edtSearchValue->text().isEmpty(); }));
    EXPECT_EQ(T(w.edtSearchValue->text()), "4660");
    EXPECT_EQ(T(w.edtRecv_H->text()), "12");
    EXPECT_EQ(T(w.edtRecv_L->text()), "34");
    EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 2);
    EXPECT_EQ(w.lvReceive_Log->topLevelItemCount(), 2);
    shot(0, "unittool-modified");
    shot(2, "unittool-logs");
}

// The test is started by a register write: F0 F0 to 01DC of unit 1, group 2, hence the address
// byte 12.
TEST_F(UnittoolAgainstBattsim, ResistanceTest_EchoFillsTheRegisterFieldsAndAnnouncesTheStart)
{
    w.edtBatGroupId->setEditText("2");
    w.btnTestRstClick();
    // The question comes with the click, the announcement with the unit's echo. Once both are
    // there, the fields and logs below can be checked without another wait.
    ASSERT_TRUE(waitUntil([&] { return boxes.shown.size() == 2; }));
    EXPECT_EQ(boxes.shown[0].text, "确定测试第2组电池组内阻吗?");
    EXPECT_EQ(boxes.shown[1].caption, "内阻测试");
    EXPECT_EQ(boxes.shown[1].text, "内阻准备开始测试，请等待内阻测试完成。");
    EXPECT_EQ(T(w.edtRst_H->text()), "F0");
    EXPECT_EQ(T(w.edtRst_L->text()), "F0");
    EXPECT_EQ(T(w.lvSend_Log->topLevelItem(0)->text(3)), "12 06 01 DC F0 F0 0F 2B ");
    ASSERT_EQ(w.lvReceive_Log->topLevelItemCount(), 1);
    // The echo repeats all eight bytes sent, CRC included, then adds the register address and 7E
    // E7.
    EXPECT_EQ(T(w.lvReceive_Log->topLevelItem(0)->text(3)), "12 06 01 DC F0 F0 0F 2B 01 DC 7E E7 ");
    shot(1, "unittool-test");
}
