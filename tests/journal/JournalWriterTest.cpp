// The writer journals on its own thread and queues a text only after its row is committed; a
// journal that cannot be written is logged and never keeps a text from being queued.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QThread>
#include <mutex>

#include "journal/JournalWriter.h"
#include "store/HistoryStoreWriter.h"
#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::journal;

namespace {

const GroupRef kG1{1, 1, "一号站", "1#电池组"};

// What the queue saw, and whether each text's row was already in the file when it was queued.
struct QueueProbe {
    // Must be set before the first text is queued, because the queue function opens it anew for
    // each text.
    std::filesystem::path file;
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<bool> rowThere;
    std::vector<bool> onCallerThread;
    // Taken when the probe is constructed, so the probe has to be made on the thread that will
    // call the writer.
    QThread* caller = QThread::currentThread();

    // The returned function keeps a pointer to this probe. Declare the probe before the writer, so
    // that the writer is destroyed first.
    JournalWriter::TextQueue queue()
    {
        return [this](const std::string& text) {
            AlarmJournal reader;  // another connection, as another program would read
            bool there = false;
            if (reader.open(file)) {
                // If the file cannot be opened, there stays false and the test fails on rowThere
                // instead of passing unnoticed.
                for (const auto& r : reader.query({}).value) there = there || r.text == text;
            }
            std::lock_guard<std::mutex> lock(m);
            texts.push_back(text);
            rowThere.push_back(there);
            onCallerThread.push_back(QThread::currentThread() == caller);
        };
    }
};

TEST(JournalWriter, TextsAreQueuedOffTheCallersThreadAfterTheirRowsAreCommitted)
{
    bmtest::TempRoot root;
    QueueProbe probe;
    probe.file = root / "History.db";
    JournalWriter w(probe.file, probe.queue());
    int journaled = 0;
    QObject::connect(&w, &JournalWriter::journaled,
                     [&](const std::vector<JournalRow>& rows) { journaled += static_cast<int>(rows.size()); });
    // Four rows come of this: 0x0011 raises bits 0 and 4 (two rows), the lost link adds one, and
    // 0x0001 drops bit 4 (one recovery row). The link change brings no text, so the queue sees
    // three.
    const QDateTime t = QDateTime::currentDateTime();
    w.alarmWord(kG1, 0x0011, t, {"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警"});
    w.linkState(kG1, false, t);
    w.alarmWord(kG1, 0x0001, t, {"一号站-1#电池组 组压 恢复"});
    w.flush();
    EXPECT_EQ(w.pending(), 0);
    // The signal is waited for separately, as flush alone is not relied on to have delivered it.
    ASSERT_TRUE(bmtest::runUntil([&] { return journaled == 4; }));
    EXPECT_EQ(probe.texts, (std::vector<std::string>{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警",
                                                     "一号站-1#电池组 组压 恢复"}));
    EXPECT_EQ(probe.rowThere, std::vector<bool>(3, true));
    EXPECT_EQ(probe.onCallerThread, std::vector<bool>(3, false));
}

TEST(JournalWriter, WorkOfAnotherPartOnTheWorker_ItsTextsQueuedAfterItsRowsAndReportedAsJournaled)
{
    bmtest::TempRoot root;
    QueueProbe probe;
    probe.file = root / "History.db";
    JournalWriter w(probe.file, probe.queue());
    std::vector<std::string> journaled;
    QObject::connect(&w, &JournalWriter::journaled, [&](const std::vector<JournalRow>& rows) {
        for (const auto& r : rows) journaled.push_back(r.text);
    });
    const std::string text = "一号站-1#电池组 健康 第5节 告警: 内阻超基准 +52.0%";
    // Called from the test's own thread, journalOnWorker must answer with an error.
    EXPECT_FALSE(w.journalOnWorker([](AlarmJournal&) { return JournalWork{}; }).error.empty())
        << "only on the worker";
    // Filled in by the posted job through a reference. It may be read only after the flush below,
    // which waits for that job.
    JournalWork done;
    w.worker().post([&] {
        done = w.journalOnWorker([&](AlarmJournal& j) {
            JournalRow r;
            r.time = QDateTime::currentDateTime();
            r.group = kG1;
            r.bit = healthBit(5);
            r.text = text;
            // recordRows hands over the last rows known and journals what the function returns.
            // This one ignores them and returns its row unconditionally.
            auto rows = j.recordRows(kHealthKind, [&](const LastRows&) { return std::vector<JournalRow>{r}; });
            return JournalWork{rows.value, {text}, rows.error};
        });
    });
    w.flush();
    EXPECT_TRUE(done.error.empty()) << done.error;
    ASSERT_EQ(done.rows.size(), 1u);
    EXPECT_EQ(probe.texts, std::vector<std::string>{text});
    EXPECT_EQ(probe.rowThere, std::vector<bool>{true});
    ASSERT_TRUE(bmtest::runUntil([&] { return !journaled.empty(); }));
    EXPECT_EQ(journaled, std::vector<std::string>{text});
}

TEST(JournalWriter, UnwritableJournal_TextsStillQueued_LoggedOncePerStreakAndPerText)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    bmtest::writeFileBytes(file, std::string(4096, 'x'));  // no database
    std::vector<std::string> queued;
    std::mutex m;
    // Runs on the worker, hence the lock. The test reads queued after the flush, when no further
    // job has been handed over.
    JournalWriter w(file, [&](const std::string& t) {
        std::lock_guard<std::mutex> lock(m);
        queued.push_back(t);
    });
    QStringList failures;
    QObject::connect(&w, &JournalWriter::failed, [&](const QString& e) { failures << e; });
    const QDateTime t = QDateTime::currentDateTime();
    // One job here and two in each of five passes make the 11 failed signals awaited below. The
    // log gets a single line for the whole streak, and the text appears there once because the
    // later words carry none.
    w.alarmWord(kG1, 0x0001, t, {"一号站-1#电池组 单体电压 告警"});
    for (int i = 0; i < 5; ++i) {
        w.alarmWord(kG1, 0x0001, t, {});  // the same word, sweep after sweep
        w.linkState(kG1, true, t);
    }
    w.flush();
    EXPECT_EQ(queued, std::vector<std::string>{"一号站-1#电池组 单体电压 告警"});
    ASSERT_TRUE(bmtest::runUntil([&] { return failures.size() == 11; }));
    EXPECT_TRUE(failures[0].contains("History.db")) << failures[0].toStdString();

    const std::string log = bmtest::globalLogText();
    EXPECT_EQ(bmtest::occurrences(log, "AlarmJournal: not journaled"), 1u) << log;
    EXPECT_EQ(bmtest::occurrences(log, "单体电压 告警"), 1u) << log;

    // The file is repaired: the next job journals again and says so once.
    std::filesystem::remove(file);
    // The new file knows no raised bits, so bits 0 and 4 both count as changes: two rows, although
    // just one text is handed over.
    w.alarmWord(kG1, 0x0011, t, {"一号站-1#电池组 组压 告警"});
    w.flush();
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), "is written again"), 1u);
    AlarmJournal reader;
    ASSERT_TRUE(reader.open(file));
    EXPECT_EQ(reader.query({}).value.size(), 2u);  // the word as a whole is journaled now
}

}  // namespace

namespace {

TEST(JournalWriter, AcknowledgementsRunOnTheWorker_OneOrAllOfAGroup)
{
    bmtest::TempRoot root;
    JournalWriter w(root / "History.db", {});
    std::vector<std::vector<std::int64_t>> acked;
    QObject::connect(&w, &JournalWriter::acknowledged, [&](const std::vector<std::int64_t>& ids) { acked.push_back(ids); });
    const QDateTime t = QDateTime::currentDateTime();
    // 0x0091 has bits 0, 4 and 7 set, which gives the three rows.
    w.alarmWord(kG1, 0x0091, t, {});  // rows 1, 2, 3
    w.acknowledge({2}, "operator1", "已处理");
    // Must follow the acknowledgement of row 2: the group call takes the rows still waiting, so it
    // reports 1 and 3 and leaves operator1's entry as it was.
    w.acknowledgeGroup(1, 1, "admin", "");
    ASSERT_TRUE(bmtest::runUntil([&] { return acked.size() == 2; }));
    EXPECT_EQ(acked[0], std::vector<std::int64_t>{2});
    EXPECT_EQ(acked[1], (std::vector<std::int64_t>{1, 3}));
    AlarmJournal reader;
    ASSERT_TRUE(reader.open(root / "History.db"));
    auto row2 = reader.row(2).value;
    // The value is optional, so it is checked before the two reads through it.
    ASSERT_TRUE(row2);
    EXPECT_EQ(row2->ackedBy, "operator1");
    EXPECT_EQ(row2->note, "已处理");
    EXPECT_EQ(reader.row(3).value->ackedBy, "admin");
}

}  // namespace

namespace {

// The history writer and the journal writer of one file run on its one store worker: a text goes
// out after the puts handed over before its word and before those handed over after it.
TEST(JournalWriter, SharesTheStoreWorkerWithTheHistoryWriter_TheirJobsInTheOrderHandedOver)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    using bm::store::HistoryKind;
    bm::store::HistoryStoreWriter history(file);
    std::vector<std::size_t> keptWhenQueued;  // written on the worker, read after a flush
    JournalWriter journal(file, [&](const std::string&) {
        bm::store::HistoryStore reader;
        // Counts the records already stored for station 1, group 1 at the moment a text goes out,
        // or 0 if the store cannot be opened, which would fail the comparison below.
        keptWhenQueued.push_back(reader.open(file) ? reader.range(HistoryKind::Vol, 1, 1).value.size() : 0);
    });
    // The order tested below rests on this: two workers could interleave their jobs freely.
    ASSERT_EQ(&history.worker(), &journal.worker());

    const QDateTime t = QDateTime::currentDateTime();
    // Record i lies 600 * i seconds after midnight, so records(3, 2) gives 00:30 and 00:40. The
    // batches share no time, and their counts simply add up.
    auto records = [](int first, int count) {
        std::vector<bm::store::StoredRecord> out;
        const QDateTime start(QDate(2026, 12, 14), QTime(0, 0));
        for (int i = first; i < first + count; ++i) out.push_back({start.addSecs(600 * i), QJsonObject{{"i", i}}});
        return out;
    };
    history.submit(HistoryKind::Vol, 1, 1, records(0, 3));
    journal.alarmWord(kG1, 0x0001, t, {"一号站-1#电池组 单体电压 告警"});
    history.submit(HistoryKind::Vol, 1, 1, records(3, 2));
    journal.alarmWord(kG1, 0x0000, t, {"一号站-1#电池组 单体电压 恢复"});
    history.submit(HistoryKind::Vol, 1, 1, records(5, 4));
    journal.flush();
    // The first text sees the batch of 3, the second sees 3 + 2 = 5. The last four records are
    // handed over after both words and must not show up in either count.
    EXPECT_EQ(keptWhenQueued, (std::vector<std::size_t>{3, 5}));
    // Flushing the journal also finished the history writer's last batch, as both use one queue.
    EXPECT_EQ(history.worker().queued(), 0);
}

}  // namespace
