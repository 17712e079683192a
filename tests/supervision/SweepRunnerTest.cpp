// The sweep runner over a fake link: each group asked with its own type's profile while the
// profile in force stays the window's, and the sweep's changes routed to the text queues or,
// with a journal, to the journal first.
#include <gtest/gtest.h>

#include <QTimer>
#include <mutex>

#include "journal/JournalWriter.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "supervision/SweepRunner.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm;
using Lines = std::vector<std::string>;

namespace {

// Texts as the queues would get them (the journal's worker calls from its own thread).
std::mutex textsLock;
// Shared by the tests of this file, so the fixture empties it before each one.
Lines texts;
void recordText(const std::string& text)
{
    std::lock_guard<std::mutex> l(textsLock);
    texts.push_back(text);
}
// Returns a copy made under the lock, so a test can compare it while the worker may still add
// texts.
Lines textsOf()
{
    std::lock_guard<std::mutex> l(textsLock);
    return texts;
}

// Sets up a site, a runner over a fake link that answers from the event loop, and told, which
// keeps the runner's signals as text in the order they arrive.
class SweepRunnerTest : public ::testing::Test {
protected:
    SweepRunnerTest()
    {
        {
            std::lock_guard<std::mutex> l(textsLock);
            texts.clear();
        }
        bmtest::writeSite("4002", 10);  // 二号站 is of type 10
        auto fake = std::make_unique<bmtest::FakeDeviceLink>();
        // The runner takes ownership on the next line; this plain pointer stays for the test and
        // is valid only as long as the runner lives.
        link = fake.get();
        runner = std::make_unique<SweepRunner>(std::move(fake));
        runner->setTextSink(&recordText);
        // Every group answers; 二号站's alarm word raises 单体电压 and 组压.
        link->onWrite = [this](const bmtest::FakeDeviceLink::Written& w) {
            // Two hex characters make a byte: "110300640001" reads as slave 17, address 100, count
            // 1.
            const auto req = HexOfBytes(w.bytes);
            const int slave = std::stoi(req.substr(0, 2), nullptr, 16);
            const int addr = std::stoi(req.substr(4, 4), nullptr, 16);
            const int count = std::stoi(req.substr(8, 4), nullptr, 16);
            asked.push_back(addr);
            using Words = std::vector<std::uint16_t>;
            // 0x0011 has two bits set, hence the two texts in kAlarmTexts.
            const std::uint16_t word = w.target.TS_Addr == "127.0.0.3" ? 0x0011 : 0;
            // A one-word read is taken as the alarm word; any other count gets the six words of
            // the collection read.
            const Words words = count == 1 ? Words{word} : Words{0x180C, 0x0F0A, 0x2D07, 0, 0, 0};
            const auto reply = usesPlainReadOverUdp(w.target.EquiType) ? bmtest::plainReadReply(slave, words)
                                                                       : bmtest::extendedReadReply(slave, addr, words);
            const auto target = w.target;
            // Posted to the event loop so that the reply arrives after send() has returned, not in
            // the middle of it. The reply and target are copied, since w is gone by then.
            QTimer::singleShot(0, [this, reply, target] { link->feedDatagram(reply, target.TS_Addr, target.Port); });
        };
        auto add = [this](std::string line) { told.push_back(std::move(line)); };
        QObject::connect(runner.get(), &SweepRunner::alarmQueued, [add](const QString& t) { add("alarm " + t.toStdString()); });
        QObject::connect(runner.get(), &SweepRunner::groupChecked, [add](int i) { add("checked " + std::to_string(i)); });
        QObject::connect(runner.get(), &SweepRunner::entryCollected, [add](int i) { add("collected " + std::to_string(i)); });
        QObject::connect(runner.get(), &SweepRunner::sweepEnded, [add](bool ok, int) { add(ok ? "ended" : "failed"); });
    }
    // The profile in force outlives a test, so type 0 is put back for the next one.
    ~SweepRunnerTest() override { ApplyProfile(0); }

    // A sweep that fails ends with "failed" and never meets the condition. The ASSERT leaves only
    // this helper; the test body goes on to its own checks.
    void sweep()
    {
        runner->load();
        runner->startSweep();
        ASSERT_TRUE(bmtest::runUntil([&] { return !told.empty() && told.back() == "ended"; }));
    }

    // Declared before runner and so destroyed after it: the folder is still there while the runner
    // and its journal shut down.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::FakeDeviceLink* link = nullptr;
    std::unique_ptr<SweepRunner> runner;
    std::vector<int> asked;  // register addresses, in order
    Lines told;
};

const Lines kAlarmTexts{"二号站-1#电池组 单体电压 告警", "二号站-1#电池组 组压 告警"};

}  // namespace

TEST_F(SweepRunnerTest, TwoTypes_EachAskedWithItsOwnProfile_TheProfileInForceStays_TextsGoToTheQueues)
{
    // Type 6 is none of the types swept here, 0 and 10, so the checks below compare with a profile
    // the sweep has no reason to apply.
    ASSERT_TRUE(ApplyProfile(6));  // a window's current group
    const int inForceAlarm = profile().AlarmStateAddr, inForcePoll = profile().PollTimeAddr;
    sweep();
    const auto& p0 = *profileFor(0);
    const auto& p10 = *profileFor(10);
    // Two groups of type 0, then one of type 10, each asked for its alarm word first and its poll
    // time second.
    EXPECT_EQ(asked, (std::vector<int>{p0.AlarmStateAddr, p0.PollTimeAddr, p0.AlarmStateAddr, p0.PollTimeAddr,
                                       p10.AlarmStateAddr, p10.PollTimeAddr}));
    EXPECT_EQ(profile().AlarmStateAddr, inForceAlarm);
    EXPECT_EQ(profile().PollTimeAddr, inForcePoll);
    // The alarms of group 2 are told before its "checked 2", so they stand between "collected 1"
    // and that line.
    EXPECT_EQ(told, (Lines{"checked 0", "collected 0", "checked 1", "collected 1", "alarm " + kAlarmTexts[0],
                              "alarm " + kAlarmTexts[1], "checked 2", "collected 2", "ended"}));
    EXPECT_EQ(textsOf(), kAlarmTexts);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SweepRunnerTest, WithAJournal_TheAlarmsAreJournaledAndTheirTextsQueuedThroughIt)
{
    // Has to come before journal() is used below and before the sweep makes its first change.
    runner->enableJournal(root / "History.db");
    std::mutex rowsLock;
    Lines rows;
    QObject::connect(runner->journal(), &journal::JournalWriter::journaled,
                     [&](const std::vector<journal::JournalRow>& added) {
                         // The slot has no receiver object, so it runs in whichever thread emits
                         // the signal; rows needs a lock of its own.
                         std::lock_guard<std::mutex> l(rowsLock);
                         for (const auto& r : added) rows.push_back(r.text);
                     });
    sweep();
    // The sweep can end while the journal's worker still has rows to write, so they are flushed
    // before rows and texts are compared.
    runner->journal()->flush();
    {
        std::lock_guard<std::mutex> l(rowsLock);
        EXPECT_EQ(rows, kAlarmTexts);
    }
    EXPECT_EQ(textsOf(), kAlarmTexts);
    // Three "checked", three "collected", two alarms and one "ended" make nine.
    EXPECT_EQ(told.size(), 9u) << "the same told as without a journal";
}
