// The two test windows offscreen, on a fake link that plays the unit: what they show, the cancel
// question, the close rule, and the link closed with the window. With BATTMON_SHOTS naming a
// folder the windows are saved there as PNG for a person to look at.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "batterytest/CapTestChain.h"
#include "batterytest/TestTexts.h"
#include "batterytest/UCapMonitor.h"
#include "batterytest/UMonitor.h"
#include "protocol/uConst.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// Address and port are the ones Station names as the sender of its datagrams, so they have to be
// changed together. The profile is applied for the same type as the record's EquiType.
TBatGroupRecord Group(int type)
{
    ApplyProfile(static_cast<std::uint8_t>(type));
    TBatGroupRecord g;
    g.TS_Name = "一号变电站";
    g.TS_Addr = "127.0.0.2";
    g.Port = 4002;
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatGroupName = "1#电池组";
    g.BatCount = 24;
    return g;
}

// Builds the extended echo: the request, its register address again, then 7E E7. The request must
// hold at least four bytes.
Bytes echo(const Bytes& request)
{
    Bytes b = request;
    for (std::uint8_t x : {request[2], request[3], std::uint8_t(0x7E), std::uint8_t(0xE7)}) b.push_back(x);
    return b;
}

// Makes a block of n zero words and fills in the given positions, so a test names just the words
// it cares about. Positions are not checked and must be below n.
std::vector<std::uint16_t> Words(std::size_t n, std::initializer_list<std::pair<std::size_t, std::uint16_t>> set)
{
    std::vector<std::uint16_t> w(n, 0);
    for (auto [i, v] : set) w[i] = v;
    return w;
}

// Plays a type-0 unit over UDP: echoes writes, answers reads from `words`, a moment later.
struct Station {
    bmtest::FakeDeviceLink* link;
    // Given the register and word count of a read, returns the words to answer with. It must be
    // set before the first read arrives, since calling an empty std::function throws.
    std::function<std::vector<std::uint16_t>(int addr, int count)> words;
    bool silent = false;
    bool corruptReads = false;
    bool corruptEchoes = false;
    explicit Station(bmtest::FakeDeviceLink* l) : link(l)
    {
        // The handler keeps this, so a Station must stay where it was built. The tests declare it
        // before the window, so it outlives the window that writes through the link.
        link->onWrite = [this](const bmtest::FakeDeviceLink::Written& w) {
            if (silent) return;
            const Bytes req = w.bytes;
            // Answering from a timer lets the write return first, so the reply comes in through
            // the event loop and not inside the call that sent the request.
            QTimer::singleShot(1, [this, req] {
                // Function byte 06 is a write and gets its echo; anything else is answered as a
                // read.
                if (req[1] == 0x06) {
                    link->feedDatagram(corruptEchoes ? bmtest::corrupted(echo(req)) : echo(req), "127.0.0.2", 4002);
                    return;
                }
                // Both fields are sent high byte first: 01 DC is 1 * 256 + 220 = 476.
                const int addr = req[2] << 8 | req[3];
                const int count = req[4] << 8 | req[5];
                const Bytes reply = bmtest::extendedReadReply(req[0], addr, words(addr, count));
                link->feedDatagram(corruptReads ? bmtest::corrupted(reply) : reply, "127.0.0.2", 4002);
            });
        };
    }
    // Hex text, so it can be compared directly with what writeRequest returns; empty when nothing
    // has been written.
    std::string lastWrite() const { return link->written.empty() ? "" : HexOfBytes(link->written.back().bytes); }
};

std::string Memo(const QPlainTextEdit* m) { return m->toPlainText().toStdString(); }

void shot(QWidget& w, const char* name)
{
    // The window is drawn even when no folder is named, so painting is exercised in every run.
    const QPixmap shot = w.grab();
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("BATTMON_SHOTS")) shot.save(QString("%1/%2.png").arg(dir, name));
}

}  // namespace

TEST(RSTMonitorWindow, SendsTheCommandSaysItWasTakenAndFollowsTheTest)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    int reads = 0;
    unit.words = [&](int addr, int) {
        EXPECT_EQ(addr, 476);
        // The first two reads report cycle 4 and the third the normal end, which leaves a stretch
        // of testing to look at before the test is over.
        return std::vector<std::uint16_t>{++reads < 3 ? std::uint16_t(0x0400) : std::uint16_t(0xF000)};
    };
    // The window takes over the link, so this plain pointer is kept to inspect it; it is good for
    // as long as the window lives.
    auto* raw = link.get();
    TfrmRSTMonitor w(Group(0), std::move(link));
    EXPECT_EQ(w.windowTitle(), "内阻测试");
    w.show();
    EXPECT_FALSE(w.lbl1->isVisible());
    EXPECT_FALSE(w.btnCancelMonitor->isVisible());
    EXPECT_FALSE(w.replyMemo->isVisible());
    // The second line appears with the first state word, so at this point the command has been
    // taken and a read answered.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().memo.size() == 2; }));
    EXPECT_EQ(HexOfBytes(raw->written.front().bytes), writeRequest(1, 1, 476));
    EXPECT_EQ(Memo(w.progressMemo), "测试命令已发送!\n正常...正在测试第4个循环...");
    EXPECT_TRUE(w.lbl1->isVisible());
    EXPECT_TRUE(w.btnCancelMonitor->isVisible());
    shot(w, "rst_monitor_following");
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome != TestOutcome::Running; }));
    EXPECT_EQ(Memo(w.progressMemo), "测试命令已发送!\n正常...内阻测试正常结束...");
    EXPECT_FALSE(w.btnCancelMonitor->isVisible());
    shot(w, "rst_monitor_ended");
    EXPECT_TRUE(w.close());
    EXPECT_EQ(raw->closes, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(RSTMonitorWindow, CancelAsksFirstThenSendsTheCancelCommand)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    unit.words = [](int, int) { return std::vector<std::uint16_t>{0x0100}; };
    TfrmRSTMonitor w(Group(0), std::move(link));
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().memo.size() == 2; }));
    // Answers are used in order: the first click is refused and must send nothing, the second is
    // confirmed.
    dialogs.answers = {DlgResult::No, DlgResult::Yes};
    w.btnCancelMonitor->click();
    EXPECT_NE(unit.lastWrite(), writeRequest(1, 1, 477));
    w.btnCancelMonitor->click();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome == TestOutcome::Cancelled; }));
    EXPECT_EQ(unit.lastWrite(), writeRequest(1, 1, 477));
    EXPECT_EQ(w.view().memo.back(), "内阻测试被取消");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].text, "正在测试,确定要取消测试吗?");
}

TEST(CapMonitorWindow, FollowsTheTestCancelsItAndOnlyThenCloses)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // The flag is shared by all capacity windows and outlives each of them, so a test sets it
    // first rather than inherit what the one before left.
    capMonitorMayClose() = false;  // as at program start
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    int stateReads = 0;
    // Plays the three reads of a cycle. Block 462 holds the state in word 0, capacity in 18 and
    // time in 19; block 444 holds group voltage in word 0, current in 1 and the lowest cell's
    // number in 6. Cell 17 is then read by itself from register 16, as registers count from zero.
    unit.words = [&](int addr, int count) {
        if (addr == 462) return Words(20, {{0, ++stateReads < 2 ? 0x0000 : 0x8000}, {18, 125}, {19, 42}});
        if (addr == 444) return Words(10, {{0, 528}, {1, 0x8064}, {6, 17}});
        EXPECT_EQ(addr, 16);
        EXPECT_EQ(count, 1);
        return std::vector<std::uint16_t>{2015};
    };
    auto* raw = link.get();
    CapTestTiming timing;
    // A pause of a minute keeps a new cycle from changing the memo while closing and cancelling
    // are checked.
    timing.cyclePauseMs = 60000;
    TfrmCapMonitor w(Group(0), std::move(link), nullptr, timing);
    EXPECT_EQ(w.windowTitle(), "容量测试");
    w.show();
    EXPECT_TRUE(w.lbl1->isVisible());
    EXPECT_EQ(w.lbl1->text(), "正在测试请稍候............");
    EXPECT_FALSE(w.btnCancelMonitor->isEnabled());
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().memo.size() == 6; }));
    EXPECT_EQ(Memo(w.progressMemo), "正在测试...\n已放容量:12.5AH\n已放时间:42分\n组压:52.8V\n电流:-10A\n最低电压:17--2.015V");
    EXPECT_TRUE(w.btnCancelMonitor->isEnabled());
    shot(w, "cap_monitor_testing");

    // A refused close must leave everything running: the box is shown, the window stays visible
    // and the link is not closed, so the cancel below can still be sent.
    EXPECT_FALSE(w.close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "提示");
    EXPECT_EQ(dialogs.shown[0].text, "正在测试,请先取消测试再关闭窗体");
    EXPECT_EQ(dialogs.shown[0].icon, DlgIcon::Error);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(raw->closes, 0);

    dialogs.answers = {DlgResult::Yes};
    w.btnCancelMonitor->click();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome == TestOutcome::Cancelled; }));
    EXPECT_EQ(unit.lastWrite(), writeRequest(1, 1, 479));
    // The cancel text replaces the six reading lines, unlike the resistance window, which keeps
    // its earlier line.
    EXPECT_EQ(Memo(w.progressMemo), "容量测试被取消");
    EXPECT_FALSE(w.btnCancelMonitor->isEnabled());
    shot(w, "cap_monitor_cancelled");
    EXPECT_TRUE(w.close());
    EXPECT_EQ(raw->closes, 1);
    EXPECT_TRUE(capMonitorMayClose());  // the next window starts from here
}

// However the test ends, the red "正在测试请稍候" goes with it.
struct CapEndCase {
    const char* name;
    std::uint16_t endState;  // the unit's state word after testing (state in the high byte); 0: it keeps testing
    bool cancel;
    bool echoesCorrupt;      // the start command is never taken
    TestOutcome outcome;
    std::string memo;
};
void PrintTo(const CapEndCase& c, std::ostream* os) { *os << c.name; }
class CapMonitorEnd : public ::testing::TestWithParam<CapEndCase> {};

// Runs one window to each kind of end and checks that the label's text is emptied, whichever way
// the test finished.
TEST_P(CapMonitorEnd, TestingLabelIsClearedWhenTheTestEnds)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    capMonitorMayClose() = false;
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    unit.corruptEchoes = c.echoesCorrupt;
    int stateReads = 0;
    unit.words = [&](int addr, int count) {
        if (addr == 462) {
            ++stateReads;
            // The first read always says testing, so the window is seen running before the end
            // state comes with the second. An endState of 0 keeps 0x80 in the high byte for good,
            // leaving the end to the cancel.
            const std::uint16_t st = stateReads < 2 || c.endState == 0 ? 0x8000 : c.endState;
            return Words(20, {{0, st}, {18, 125}, {19, 42}});
        }
        // The other blocks can be all zero because the memo is compared after the end, when the
        // readings are gone.
        return std::vector<std::uint16_t>(static_cast<std::size_t>(count), 0);
    };
    CapTestTiming timing;
    timing.cyclePauseMs = 10;
    // Short delays let NeverTaken work through its repeated sends, and the others their cycles, in
    // little real time.
    timing.udpRetryDelayMs = 1;
    TfrmCapMonitor w(Group(0), std::move(link), nullptr, timing);
    w.show();
    EXPECT_EQ(w.lbl1->text(), "正在测试请稍候............");
    if (c.cancel) {
        // click() on a disabled button does nothing, so the test must wait until the cancel is
        // allowed.
        ASSERT_TRUE(bmtest::runUntil([&] { return w.btnCancelMonitor->isEnabled(); }));
        EXPECT_EQ(w.lbl1->text(), "正在测试请稍候............");
        dialogs.answers = {DlgResult::Yes};
        w.btnCancelMonitor->click();
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome != TestOutcome::Running; }));
    EXPECT_EQ(w.view().outcome, c.outcome);
    EXPECT_EQ(Memo(w.progressMemo), c.memo);
    EXPECT_TRUE(w.lbl1->text().isEmpty());
    shot(w, (std::string("cap_monitor_end_") + c.name).c_str());
    EXPECT_TRUE(w.close());
}

// The high byte decides the outcome: 0xF4 is a normal stop and gives Over, 0xF6 is a fault.
// NeverTaken fails before any state is read, so its memo stays empty.
INSTANTIATE_TEST_SUITE_P(
    Ends, CapMonitorEnd,
    ::testing::Values(CapEndCase{"Cancelled", 0, true, false, TestOutcome::Cancelled, "容量测试被取消"},
                      CapEndCase{"StoppedByTime", 0xF400, false, false, TestOutcome::Over, "时间停止..."},
                      CapEndCase{"StoppedByFault", 0xF600, false, false, TestOutcome::Fault, "通讯故障..."},
                      CapEndCase{"NeverTaken", 0, false, true, TestOutcome::Failed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapMonitorWindow, UnitThatTookTheTestButCannotBeReadKeepsTheCancelAndTheWindow)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    capMonitorMayClose() = false;
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    unit.words = [](int, int count) { return std::vector<std::uint16_t>(static_cast<std::size_t>(count), 0x8000); };
    // Only reads are spoiled; write echoes stay good, so the unit is known to have taken the start
    // and can still confirm the cancel.
    unit.corruptReads = true;
    TfrmCapMonitor w(Group(0), std::move(link));
    w.show();
    // Reads that keep failing do not end the test, since the unit may still be discharging: the
    // window says so, keeps the cancel enabled and refuses to close.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().unanswered; }));
    EXPECT_EQ(Memo(w.progressMemo), "通讯中断,容量测试可能仍在进行...");
    EXPECT_TRUE(w.btnCancelMonitor->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty());  // neither "读取7次失败!" nor "CRC检验失败!"
    EXPECT_FALSE(w.close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "正在测试,请先取消测试再关闭窗体");

    dialogs.answers = {DlgResult::Yes};
    w.btnCancelMonitor->click();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.view().outcome == TestOutcome::Cancelled; }));
    EXPECT_EQ(unit.lastWrite(), writeRequest(1, 1, 479));
    EXPECT_EQ(Memo(w.progressMemo), "容量测试被取消");
    EXPECT_TRUE(w.close());
}

TEST(CapMonitorWindow, SilentUnitLetsTheWindowCloseAfterTheTimeOut)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // The opposite start value to the other capacity tests: nothing from the silent unit takes the
    // permission away, so closing is allowed without a box.
    capMonitorMayClose() = true;  // a window before this one ended its test
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    Station unit(link.get());
    unit.silent = true;
    TfrmCapMonitor w(Group(0), std::move(link));
    w.show();
    // Waiting for the first write makes sure a conversation is under way when the window closes.
    ASSERT_TRUE(bmtest::runUntil([&] { return !unit.link->written.empty(); }));
    // Nothing answered yet: it may be closed, and closing stops the conversation.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(unit.link->closes, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}
