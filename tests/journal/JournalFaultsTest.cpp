// The journal's file gone wrong: full, deleted while running, unreadable at a restart. Texts
// still go out, the fault is said on stderr and in the global log, and the raised bits kept
// beside the journal tell a restart what was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "journal/JournalWriter.h"
#include "journal/RaisedBitsFile.h"
#include "platform/Gbk.h"
#include "platform/ProgramRoot.h"
#include "support/TempRoot.h"

using namespace bm::journal;
namespace fs = std::filesystem;

namespace {

const GroupRef kG1{1, 1, "一号站", "1#电池组"};

// A missing file and an unreadable one both give an empty map, but the unreadable one also fails
// the test.
RaisedBits onDisk(const fs::path& journal)
{
    auto r = readRaisedBitsFile(raisedBitsFileOf(journal));
    EXPECT_TRUE(r) << r.error;
    return r && r.value ? *r.value : RaisedBits{};
}

// Records each text together with the raised bits file as it stood at that moment. `journal` has
// to be set before a writer uses the queue, and the sink has to outlive that writer, since the
// callback points to it.
struct TextSink {
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<RaisedBits> besideWhenQueued;  // the file beside the journal as each text went out
    fs::path journal;

    JournalWriter::TextQueue queue()
    {
        return [this](const std::string& t) {
            auto beside = readRaisedBitsFile(raisedBitsFileOf(journal));
            // The file is read before the lock is taken; the lock covers just the two vectors, so
            // that they stay the same length and index i means the same text in both.
            std::lock_guard lock(m);
            texts.push_back(t);
            besideWhenQueued.push_back(beside && beside.value ? *beside.value : RaisedBits{});
        };
    }
};

// The file may grow no further than it is now, as on a full disk, while the object lives.
class DiskFull {
public:
    // `file` closed by all, so that it holds every page: its size over the page size of its header.
    explicit DiskFull(const fs::path& file)
    {
        // An SQLite file starts with a 100 byte header whose bytes 16 and 17 hold the page size,
        // high byte first; the value 1 stands for 65536. With 0x10 0x00 the page size is 4096, so
        // a file of 20480 bytes gets a limit of 5 pages.
        const std::string bytes = bmtest::readFileBytes(file);
        EXPECT_GE(bytes.size(), 100u);
        const unsigned field = static_cast<unsigned char>(bytes.at(16)) << 8 | static_cast<unsigned char>(bytes.at(17));
        const std::size_t pageSize = field == 1 ? 65536 : field;
        setenv("BATTMON_TEST_STORE_MAX_PAGES", std::to_string(bytes.size() / pageSize).c_str(), 1);
    }
    // The limit is set for the whole process, so it has to go before the next test opens a
    // journal.
    ~DiskFull() { unsetenv("BATTMON_TEST_STORE_MAX_PAGES"); }
};

TEST(RaisedBitsFile, WrittenWholeAndReadBack_AnythingElseRefused)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db.raised";
    // No file is a normal first start: the read succeeds and holds no value. Damaged content,
    // further down, is an error.
    auto none = readRaisedBitsFile(file);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value);

    // Covers the edges: a word of 0 must stay as an entry, a station number may exceed 16 bits,
    // and 0xFFFF is the largest word.
    const RaisedBits bits{{{1, 1}, 0x0011}, {{1, 2}, 0}, {{70000, 3}, 0xFFFF}};
    ASSERT_TRUE(writeRaisedBitsFile(file, bits));
    EXPECT_EQ(onDisk(root / "History.db"), bits);
    // Only the file itself: no temporary file stays beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"History.db.raised"});

    struct Bad {
        const char* name;
        std::string bytes;
    };
    // 65536 is one above the largest 16 bit word. The length 30 in the last case is the 28 byte
    // header line and two bytes after it.
    for (const Bad& b : {Bad{"empty", ""}, Bad{"no header", "1 1 17\n"},
                         Bad{"bits too big", "battmon raised alarm bits 1\n1 1 65536\n"},
                         Bad{"extra field", "battmon raised alarm bits 1\n1 1 17 4\n"},
                         Bad{"garbage", std::string("battmon raised alarm bits 1\n\x01\xff", 30)}}) {
        SCOPED_TRACE(b.name);
        bmtest::writeFileBytes(file, b.bytes);
        auto r = readRaisedBitsFile(file);
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find("unreadable"), std::string::npos) << r.error;
    }

    // A link planted under the name is neither read nor written through.
    bmtest::writeFileBytes(root / "elsewhere", "keep");
    // The name has to be free before the link can be made.
    fs::remove(file);
    fs::create_symlink(root / "elsewhere", file);
    EXPECT_FALSE(readRaisedBitsFile(file));
    // Writing replaces the link by a real file; the file it pointed to must keep its content.
    ASSERT_TRUE(writeRaisedBitsFile(file, bits));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(bmtest::readFileBytes(root / "elsewhere"), "keep");
}

// Each case builds a journal in which kG1 has 0x0011 raised, then damages it or puts a file beside
// it, and compares the merged result and the lines reported.
TEST(LastRaised, FileBesideOutranksTheJournal_EachUnreadablePartSaid)
{
    struct Case {
        const char* name;
        bool journalDamaged;
        std::optional<RaisedBits> beside;  // none: no file; {{-1,-1}}: garbage
        RaisedBits expected;
        std::vector<std::string> problems;  // parts of each line, in order
    };
    const RaisedBits garbage{{{-1, -1}, 0}};
    // In the second case the file's 0x0001 for group {1, 1} wins over the journal's 0x0011, and
    // {2, 1}, which the journal does not know, is added from the file.
    const Case cases[] = {
        {"journal only", false, std::nullopt, {{{1, 1}, 0x0011}}, {}},
        {"file newer for its group", false, RaisedBits{{{1, 1}, 0x0001}, {{2, 1}, 0x0008}},
         {{{1, 1}, 0x0001}, {{2, 1}, 0x0008}}, {}},
        {"journal damaged, file there", true, RaisedBits{{{1, 1}, 0x0011}}, {{{1, 1}, 0x0011}},
         {"last alarm states unreadable: ", "; taken from "}},
        {"journal damaged, no file", true, std::nullopt, {},
         {"last alarm states unreadable: ", "alarms still raised are sent again"}},
        {"file unreadable", false, garbage, {{{1, 1}, 0x0011}}, {"last alarm states: ", "unreadable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmtest::TempRoot root;
        const auto file = root / "History.db";
        {
            // The inner block closes the journal before its file is overwritten below.
            AlarmJournal j;
            ASSERT_TRUE(j.open(file));
            ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0011, QDateTime::currentDateTime()));
        }
        if (c.journalDamaged) bmtest::writeFileBytes(file, std::string(8192, 'x'));
        // The marker stands for a file with unreadable content; it is never written as bits
        // itself.
        if (c.beside == garbage) {
            bmtest::writeFileBytes(raisedBitsFileOf(file), "not ours");
        } else if (c.beside) {
            ASSERT_TRUE(writeRaisedBitsFile(raisedBitsFileOf(file), *c.beside));
        }

        const auto last = readLastRaised(file, std::chrono::milliseconds(250));
        EXPECT_EQ(last.bits, c.expected);
        if (c.problems.empty()) {
            EXPECT_TRUE(last.problems.empty()) << last.problems.front();
        } else {
            // One line only, and it has to contain each of the parts.
            ASSERT_EQ(last.problems.size(), 1u);
            for (const auto& part : c.problems) EXPECT_NE(last.problems[0].find(part), std::string::npos) << last.problems[0];
        }
    }
}

// The order matters for a restart: were a text queued before its bits were saved, a stop in
// between would send it again. Both runs must give the same result, with the journal working or
// damaged.
TEST(JournalWriter, RaisedBitsKeptBesideBeforeTheTextsAreQueued_EvenWhenTheJournalFails)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged journal" : "journal written");
        bmtest::TempRoot root;
        TextSink sink;
        sink.journal = root / "History.db";
        if (damaged) bmtest::writeFileBytes(sink.journal, std::string(8192, 'x'));
        const GroupRef g2{1, 2, "一号站", "2#电池组"};
        {
            JournalWriter w(sink.journal, sink.queue());
            const QDateTime t = QDateTime::currentDateTime();
            w.alarmWord(kG1, 0x0011, t, {"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警"});
            w.alarmWord(g2, 0x0000, t, {});  // seen, nothing raised: kept too
            w.alarmWord(kG1, 0x0001, t, {"一号站-1#电池组 组压 恢复"});
            w.flush();
        }
        ASSERT_EQ(sink.texts.size(), 3u);
        const RaisedBits first{{{1, 1}, 0x0011}};
        // Both texts of the first word already see its 0x0011, and not yet the entry of the second
        // group.
        EXPECT_EQ(sink.besideWhenQueued[0], first);
        EXPECT_EQ(sink.besideWhenQueued[1], first);
        // The second word had no texts, so its entry is first seen here, beside kG1's new 0x0001.
        EXPECT_EQ(sink.besideWhenQueued[2], (RaisedBits{{{1, 1}, 0x0001}, {{1, 2}, 0}}));
        EXPECT_EQ(onDisk(sink.journal), (RaisedBits{{{1, 1}, 0x0001}, {{1, 2}, 0}}));
    }
}

TEST(JournalWriter, DiskFull_SaidOnceOnStderrAndInTheGlobalLog_TextsStillQueued_BitsKeptBeside)
{
    bmtest::TempRoot root;
    TextSink sink;
    sink.journal = root / "History.db";
    {
        AlarmJournal j;
        // Makes the journal and closes it at once, so that its size is final when DiskFull
        // measures it.
        ASSERT_TRUE(j.open(sink.journal));
    }
    DiskFull full(sink.journal);
    // 40 groups with two new bits each are meant to outgrow the pages the file has; the texts must
    // still come to 80.
    constexpr int kGroups = 40;
    testing::internal::CaptureStderr();
    {
        JournalWriter w(sink.journal, sink.queue());
        for (int i = 1; i <= kGroups; ++i) {
            const GroupRef g{1, i, "一号站", std::to_string(i) + "#电池组"};
            w.alarmWord(g, 0x0011, QDateTime::currentDateTime(), {g.group + " 单体电压 告警", g.group + " 组压 告警"});
        }
        w.flush();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.texts.size(), std::size_t(2 * kGroups));
    // Many writes fail, but the message comes once and not for each word.
    EXPECT_EQ(bmtest::occurrences(err, "the journal is not being written"), 1u) << err;
    EXPECT_NE(err.find("database or disk is full"), std::string::npos) << err;
    EXPECT_EQ(bmtest::occurrences(bmtest::globalLogText(), "the journal is not being written"), 1u);
    EXPECT_EQ(bmtest::globalLogText().find("opening it again"), std::string::npos) << "a full disk taken for a lost file";
    const RaisedBits beside = onDisk(sink.journal);
    // One entry for each group, including those whose rows no longer fitted into the journal.
    EXPECT_EQ(beside.size(), std::size_t(kGroups));
    for (const auto& [group, bits] : beside) EXPECT_EQ(bits, 0x0011) << group.second;
}

TEST(JournalWriter, JournalDeletedWhileRunning_MadeAnewWithALogLine_LaterRowsKept)
{
    bmtest::TempRoot root;
    const auto file = root / "History.db";
    // No text queue is given; this test looks at the journal's rows and the log alone.
    JournalWriter w(file, {});
    const QDateTime t = QDateTime::currentDateTime();
    w.alarmWord(kG1, 0x0001, t, {"一号站-1#电池组 单体电压 告警"});
    w.flush();
    // The write-ahead log and its shared memory file belong to the database and go with it. A file
    // that is not there is no error for fs::remove.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(file.string() + s);

    // Against the old file only bit 4 would be new. The file made anew has no bits yet, so 0x0011
    // gives two raised rows.
    w.alarmWord(kG1, 0x0011, t, {"一号站-1#电池组 组压 告警"});
    w.flush();
    AlarmJournal reader;
    ASSERT_TRUE(reader.open(file));
    std::vector<std::string> kinds;
    for (const auto& r : reader.query({}).value) kinds.push_back(r.kind + " " + stateName(r.state));
    // The new file knows nothing of before: what is raised now is journaled as raised.
    EXPECT_EQ(kinds, (std::vector<std::string>{"单体电压 raised", "组压 raised"}));
    EXPECT_NE(bmtest::globalLogText().find(file.string() + ": it was deleted; opening it again"), std::string::npos) << bmtest::globalLogText();
    EXPECT_NE(bmtest::globalLogText().find("made anew"), std::string::npos) << bmtest::globalLogText();
}

}  // namespace
