// unittool's window against a battsim whose replies fail their CRC or come from another port:
// shown marked, or recorded, never taken silently for the unit's registers nor lost.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "Loopback.h"
#include "RecordingBoxes.h"
#include "support/BattsimProcess.h"
#include "support/TempRoot.h"
#include "unittool/uMain.h"

using namespace ut;
using uttest::testLoopback;
using uttest::waitUntil;

namespace {

// Converts to UTF-8 text so that comparisons and failure messages show the Chinese readably.
std::string T(const QString& s) { return s.toStdString(); }

const char* const kReadCrcNote = "CRC校验失败：所示数值未经校验（标※），不可当作控制单元的寄存器值。";

// Runs the real window, link and catalogue in this process against a simulator in a process of its
// own. Each test calls start() with a fault, triggers a request through the window's handlers and
// waits for the reply in the event loop.
class ReplyFault : public ::testing::Test {
protected:
    void start(const char* fault)
    {
        // The simulator takes the unit's loopback address on port 4002, where the window will
        // send.
        sim = std::make_unique<bmtest::BattsimProcess>(std::string("[group 1.1-2]\nfault = ") + fault + "\n",
                                                       std::vector<std::string>{"--udp", T(unit.toString()) + ":4002"});
        // The simulator has to be ready before anything is sent, and the catalogue connected
        // before the window is activated, since query() picks registers by their catalogue names.
        ASSERT_TRUE(sim->ready()) << sim->errors();
        ASSERT_TRUE(dm.connect());
        w.FormActivate();
        w.edtControlIP->setText(unit.toString());
        w.btnOpenClick();
        ASSERT_TRUE(cm.isOpen());
    }

    void query(const char* name)
    {
        w.cbbName->setCurrentIndex(w.cbbName->findText(QString::fromUtf8(name)));
        // findText gives -1 for an unknown name, so a register missing from the catalogue stops
        // here and is not mistaken for a lost reply.
        ASSERT_GE(w.cbbName->currentIndex(), 0) << name;
        w.btnSearchClick();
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

    // The five fields that a read reply fills, checked together for marks and for emptiness.
    std::vector<QLineEdit*> readFields() const
    {
        return {w.edtSearchValue, w.edtSearchValue_H, w.edtSearchValue_L, w.edtRecv_H, w.edtRecv_L};
    }

    QHostAddress unit = testLoopback(10);
    std::unique_ptr<bmtest::BattsimProcess> sim;
    uttest::RecordingBoxes boxes;
    TDM dm{bmtest::binDir()};
    TCM cm{testLoopback(1)};
    // Declared last, so the window is destroyed before the dm and cm it was built from.
    TfrmMain w{dm, cm};
};

}  // namespace

TEST_F(ReplyFault, BadCrc_ReadValuesAreShownMarked_AndTheStatusSaysTheCrcFailed)
{
    start("badcrc:1");
    query("组电压(0.1V)");
    ASSERT_TRUE(waitUntil([&] { return !w.edtSearchValue->text().isEmpty(); }));
    // The unit is 0.1 V, so this asks for more than 40 V: the value is shown although its CRC
    // failed.
    EXPECT_GT(w.edtSearchValue->text().toInt(), 400);
    // The window is normally never shown, so isVisible() would be false; isVisibleTo() tells
    // whether the label would appear with it.
    EXPECT_TRUE(w.lblReadMark->isVisibleTo(&w));
    EXPECT_TRUE(w.lblReadMark->text().startsWith("※"));
    for (QLineEdit* e : readFields()) EXPECT_FALSE(e->toolTip().isEmpty()) << T(e->objectName());
    EXPECT_EQ(T(w.lblStatus->text()), kReadCrcNote);
    ASSERT_EQ(w.lvReceive_Log->topLevelItemCount(), 1);
    EXPECT_EQ(T(w.lvReceive_Log->topLevelItem(0)->toolTip(3)), kReadCrcNote);
    EXPECT_FALSE(cm.engine().armed());
    EXPECT_TRUE(boxes.shown.empty());
    shot(0, "unittool-badcrc");

    // The next query starts clean: marks and status go with the values they were about.
    query("告警状态字");
    // Checked straight after the click, with no event loop in between, so the click itself must
    // clear the marks and not the next reply.
    EXPECT_FALSE(w.lblReadMark->isVisibleTo(&w));
    for (QLineEdit* e : readFields()) EXPECT_TRUE(e->toolTip().isEmpty());
    EXPECT_TRUE(w.lblStatus->text().isEmpty());
}

TEST_F(ReplyFault, BadCrc_TheTestEchoIsShownMarked_AndNoStartIsAnnounced)
{
    start("badcrc:1");
    // The click asks a Yes/No question, which RecordingBoxes answers with Yes because no answers
    // are queued.
    w.btnTestRstClick();
    ASSERT_TRUE(waitUntil([&] { return !w.edtRst_H->text().isEmpty(); }));
    EXPECT_EQ(T(w.edtRst_H->text()), "F0");
    EXPECT_EQ(T(w.edtRst_L->text()), "F0");
    EXPECT_FALSE(w.lblRstMark->isHidden());  // its page is not the one shown
    EXPECT_EQ(T(w.lblStatus->text()), "CRC校验失败：所示回复未经校验（标※），内阻测试是否已开始无法确认。");
    // Only the question: a start the unit never confirmed is not announced.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"确定测试第1组电池组内阻吗?"});
    shot(1, "unittool-badcrc-test");
}

TEST_F(ReplyFault, WrongPort_TheDatagramIsRecordedWithItsPort_NotUsed_AndTheToolStillListens)
{
    start("wrongport");
    query("组电压(0.1V)");
    // Waits for the log row, because the value fields stay empty in this case.
    ASSERT_TRUE(waitUntil([&] { return w.lvReceive_Log->topLevelItemCount() == 1; }));
    QTreeWidgetItem* row = w.lvReceive_Log->topLevelItem(0);
    const QString ip = row->text(1);
    ASSERT_TRUE(ip.startsWith(unit.toString() + ":")) << T(ip);
    // Takes what follows the address and its colon. The port is not known beforehand, so the
    // expected note below is built from it.
    const QString port = ip.mid(unit.toString().size() + 1);
    EXPECT_NE(port.toInt(), 4002);
    // toInt() gives 0 for text that is no number, so this also proves that a real port was logged.
    EXPECT_GT(port.toInt(), 0);
    EXPECT_EQ(T(row->text(2)), "11");
    // The reply is logged whole, up to its register address 01 BC and the ending; the final blank
    // belongs to the log format.
    EXPECT_TRUE(row->text(3).endsWith("01 BC 7E E7 "));
    const std::string note = "收到来自端口 " + T(port) + " 的数据（控制单元的端口为 4002），未作为回复采用，已记入通讯记录。";
    EXPECT_EQ(T(row->toolTip(1)), note);
    EXPECT_EQ(T(w.lblStatus->text()), note);
    for (QLineEdit* e : readFields()) EXPECT_TRUE(e->text().isEmpty());
    // The wait goes on, so the unit's proper reply could still be taken.
    EXPECT_TRUE(cm.engine().armed());
    EXPECT_TRUE(boxes.shown.empty());
    shot(2, "unittool-wrongport");
}
