/*
 * Checks the day logs on a temporary root: the bytes of a line, the file a line goes to, and what
 * happens to lines that can't be written. Tests go either through the global write functions,
 * whose time comes from a clock set by the test, or through a DayLog of their own that takes the
 * time with each append and hands its loss notes to a callback. Failures are staged in several
 * ways: a file, a folder or a link where something else belongs, or an append fault. A run of
 * failed appends is counted, and the next append that succeeds brings out one note.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DayLog.h"
#include "platform/Gbk.h"
#include "platform/OperationLogs.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;

namespace {

QDateTime itemAt(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The comm log switch, the log clock and the append fault are set through free functions, so they
// outlast the test object. TearDown puts all three back, even after a failed ASSERT, or the next
// test would run with a frozen clock or a fault still in place.
class OperationLogsTest : public ::testing::Test {
protected:
    void SetUp() override { setCommLogEnabled(true); }
    void TearDown() override
    {
        setCommLogEnabled(false);
        setLogClock(nullptr);
        setAppendFault(nullptr);
    }
    void setNow(const QDateTime& t)
    {
        setLogClock([t] { return t; });
    }
    std::string expectedLine(const QDateTime& t, const std::string& text)
    {
        // The format puts one blank between time and text. A text that starts with a blank of its
        // own, such as " Send:A", therefore stands two blanks after the time. The whole line is
        // converted to code page 936, so it compares byte for byte with the file.
        return toGbk(shortDateText(t.date()) + " " + longTimeText(t.time()) + " " + text + "\r\n");
    }
    bmtest::TempRoot root;
};

}  // namespace

TEST_F(OperationLogsTest, SendLineReadsDateTimeTwoBlanksSendAndTheRequestInANewDayFile)
{
    const auto t = itemAt(2026, 12, 15, 9, 5, 7);
    setNow(t);
    // No folder yet, so the write below has to make both the folder and the day file.
    ASSERT_FALSE(fs::exists(root / "Log"));
    WriteCommLog(" Send:120301C8000106AB");
    const auto file = root / "Log" / "Commlog2026-12-15.log";
    const std::string content = bmtest::readFileBytes(file);
    EXPECT_EQ(content, expectedLine(t, " Send:120301C8000106AB"));
    EXPECT_NE(content.find(longTimeText(t.time()) + "  Send:"), std::string::npos);
}

TEST_F(OperationLogsTest, LinesAppendAndChineseTextIsWrittenInCodePage936)
{
    const auto t = itemAt(2026, 1, 2, 10, 0, 0);
    setNow(t);
    WriteGlobalLog("ClassName:EAccessViolation,访问违例");
    WriteGlobalLog("second");
    const std::string content = bmtest::readFileBytes(root / "Log" / "GlobalLog_2026-01-02.log");
    EXPECT_EQ(content, expectedLine(t, "ClassName:EAccessViolation,访问违例") + expectedLine(t, "second"));
    EXPECT_NE(content.find(toGbk("访问违例")), std::string::npos);
}

// The two writes are 200 ms apart on the test clock, yet the date of each line alone picks its
// file.
TEST_F(OperationLogsTest, ASendBeforeMidnightAndItsReplyAfterLandInTwoDayFiles)
{
    setNow(itemAt(2026, 3, 1, 23, 59, 59, 900));
    WriteCommLog(" Send:A");
    setNow(itemAt(2026, 3, 2, 0, 0, 0, 100));
    WriteCommLog(" RevData:B");
    EXPECT_NE(bmtest::readFileBytes(root / "Log" / "Commlog2026-03-01.log").find("Send:A"), std::string::npos);
    EXPECT_NE(bmtest::readFileBytes(root / "Log" / "Commlog2026-03-02.log").find("RevData:B"), std::string::npos);
}

TEST_F(OperationLogsTest, CommLogSwitchedOffTouchesNoFile)
{
    // SetUp has switched the log on, so this has to come first. Not even the folder may appear.
    setCommLogEnabled(false);
    WriteCommLog(" Send:X");
    EXPECT_FALSE(fs::exists(root / "Log"));
}

TEST_F(OperationLogsTest, GsmLogHasItsOwnFileName)
{
    setNow(itemAt(2026, 5, 6, 7, 8, 9));
    writeGsmLog("Send:AT");
    EXPECT_TRUE(fs::exists(root / "Log" / "GSMLog_2026-05-06.log"));
}

TEST_F(OperationLogsTest, AFailedWriteReturnsFalseAndThrowsNothing)
{
    // "Log" is a file here, so the day file cannot be made.
    bmtest::writeFileBytes(root / "Log", "not a folder");
    TCriticalSectionDefined lock;
    // Same folder and prefix as the global log, so fileFor() below gives the path of the global
    // log's file. It counts its own losses, though: "text" fails once here and once through
    // WriteGlobalLog, and the global note still says 1 line. Its own notes are dropped by the
    // empty callback.
    DayLog log([&] { return root / "Log"; }, "GlobalLog_", lock, [](const std::string&) {});
    EXPECT_FALSE(log.append("text"));
    EXPECT_NO_THROW(WriteGlobalLog("text"));

    // Once "Log" can be a folder again, the global log says what it lost and goes on.
    fs::remove(root / "Log");
    WriteGlobalLog("back");
    const std::string content = bmtest::readFileBytes(log.fileFor(logNow().date()));
    EXPECT_NE(content.find("1 line lost: could not append to "), std::string::npos);
    EXPECT_NE(content.find("back"), std::string::npos);
}

namespace {

// Stands a folder where a day file is, so appending fails even for root; unblock() puts the
// file back as it was.
class BlockedFile {
public:
    explicit BlockedFile(fs::path file) : file_(std::move(file)), kept_(file_.string() + ".kept")
    {
        // A file that is already there is moved aside rather than deleted, so its lines can be
        // compared after unblocking. A day without a file yet just gets the folder.
        if (fs::exists(file_))
            fs::rename(file_, kept_);
        fs::create_directories(file_);
    }
    ~BlockedFile() { unblock(); }
    void unblock()
    {
        // A test may call unblock() itself before the destructor does. By then a real log file may
        // stand at this path, and remove_all would delete it, so anything that is not a folder is
        // left alone.
        if (!fs::is_directory(file_))
            return;
        fs::remove_all(file_);
        if (fs::exists(kept_))
            fs::rename(kept_, file_);
    }

private:
    fs::path file_;
    fs::path kept_;
};

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search goes on one byte after the last match, so overlapping matches would count too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One global write function and the file it fills on 2026-04-07, the day the test sets.
struct LossCase {
    const char* name;
    void (*write)(std::string_view);
    const char* fileName;
};

const LossCase kLossCases[] = {
    {"Comm", WriteCommLog, "Commlog2026-04-07.log"},
    {"Global", WriteGlobalLog, "GlobalLog_2026-04-07.log"},
    {"Gsm", writeGsmLog, "GSMLog_2026-04-07.log"},
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in Test a second time.
class LostLinesTest : public OperationLogsTest, public ::testing::WithParamInterface<LossCase> {};

}  // namespace

TEST_P(LostLinesTest, AnUnwritableDayFileKeepsItsLinesAndOneNoteCountsWhatWasLost)
{
    const auto t = itemAt(2026, 4, 7, 8, 30, 0);
    setNow(t);
    const LossCase& c = GetParam();
    const fs::path file = root / "Log" / c.fileName;
    const fs::path globalFile = root / "Log" / "GlobalLog_2026-04-07.log";
    c.write("one");
    c.write("two");
    {
        // The block ends before "three" is written. That line is then the first to succeed, which
        // closes the run of three losses.
        BlockedFile blocked(file);
        c.write("lost a");
        c.write("lost b");
        c.write("lost c");
        // In the global log's own case this path is the blocking folder at the moment, so there is
        // no file to read.
        if (file != globalFile) {
            EXPECT_EQ(countOf(bmtest::readFileBytes(globalFile), "lost:"), 0u) << "no note while the run goes on";
        }
    }
    c.write("three");
    c.write("four");

    const std::string note = expectedLine(t, lostLinesText(file, 3));
    // The note always goes to the global log. When that is the log that failed, the note stands in
    // its own file between "two" and "three"; for the other two logs the failed file holds just
    // the four lines that got through.
    const bool noteInItself = file == globalFile;
    EXPECT_EQ(bmtest::readFileBytes(file), expectedLine(t, "one") + expectedLine(t, "two") +
                                               (noteInItself ? note : std::string()) + expectedLine(t, "three") +
                                               expectedLine(t, "four"));
    const std::string global = bmtest::readFileBytes(globalFile);
    EXPECT_EQ(countOf(global, "lost:"), 1u);
    EXPECT_NE(global.find(note), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachDayLog, LostLinesTest, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationLogsTest, EachRunOfFailuresGetsItsOwnNoteNamingTheFileThatFailedFirst)
{
    TCriticalSectionDefined lock;
    std::vector<std::string> notes;
    DayLog log([&] { return root / "Log"; }, "Commlog", lock, [&](const std::string& n) { notes.push_back(n); });
    const auto day1 = itemAt(2026, 6, 1, 23, 59, 58);
    const auto day2 = itemAt(2026, 6, 2, 0, 0, 1);
    ASSERT_TRUE(log.append("first", day1));
    {
        BlockedFile blocked(log.fileFor(day1.date()));
        EXPECT_FALSE(log.append("lost", day1));
        // Unblocked early so that "again" succeeds and closes the first run with a count of 1. The
        // destructor's second call then finds a file and does nothing.
        blocked.unblock();
        EXPECT_TRUE(log.append("again", day1));
    }
    {
        // Both days are blocked, so one run of failures spans two files: "lost 1" fails on the
        // first day's file, "lost 2" on the second's.
        BlockedFile blocked1(log.fileFor(day1.date()));
        BlockedFile blocked2(log.fileFor(day2.date()));
        EXPECT_FALSE(log.append("lost 1", day1));
        EXPECT_FALSE(log.append("lost 2", day2));
    }
    EXPECT_TRUE(log.append("next day", day2));

    // The second note counts both lines but names the first day's file only, because that is where
    // the run began.
    EXPECT_EQ(notes, (std::vector<std::string>{lostLinesText(log.fileFor(day1.date()), 1),
                                               lostLinesText(log.fileFor(day1.date()), 2)}));
    EXPECT_EQ(bmtest::readFileBytes(log.fileFor(day1.date())), expectedLine(day1, "first") + expectedLine(day1, "again"));
    EXPECT_EQ(bmtest::readFileBytes(log.fileFor(day2.date())), expectedLine(day2, "next day"));
}

TEST_F(OperationLogsTest, AFileThatCannotBeOpenedForAppendingIsNeverEmptied)
{
    const auto t = itemAt(2026, 8, 9, 10, 11, 12);
    setNow(t);
    const fs::path file = root / "Log" / "GlobalLog_2026-08-09.log";
    WriteGlobalLog("kept 1");
    WriteGlobalLog("kept 2");
    // Unlike BlockedFile, the fault leaves the real file in place, so its content can be checked
    // while appending still fails.
    setAppendFault([&](const fs::path& p) { return p == file; });
    WriteGlobalLog("lost");
    EXPECT_EQ(bmtest::readFileBytes(file), expectedLine(t, "kept 1") + expectedLine(t, "kept 2"));
    setAppendFault(nullptr);
    WriteGlobalLog("after");
    EXPECT_EQ(bmtest::readFileBytes(file), expectedLine(t, "kept 1") + expectedLine(t, "kept 2") +
                                               expectedLine(t, lostLinesText(file, 1)) + expectedLine(t, "after"));
}

TEST_F(OperationLogsTest, ARunStillFailingAtTheEndIsToldOnStderr)
{
    const auto t = itemAt(2026, 6, 1, 12, 0, 0);
    TCriticalSectionDefined lock;
    std::vector<std::string> notes;
    fs::path file;
    ::testing::internal::CaptureStderr();
    {
        // The log lives in an inner scope because its destructor is what reports an unfinished
        // run, and that has to happen before the captured stderr is read.
        DayLog log([&] { return root / "Log"; }, "GSMLog_", lock, [&](const std::string& n) { notes.push_back(n); });
        file = log.fileFor(t.date());
        ASSERT_TRUE(log.append("kept", t));
        // Declared after the log, so destroyed before it: the file is back when the log goes. The
        // loss still goes to stderr and not to the callback, since no append succeeded after it.
        BlockedFile blocked(file);
        EXPECT_FALSE(log.append("lost", t));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(err, lostLinesText(file, 1) + "\n");
    EXPECT_EQ(bmtest::readFileBytes(file), expectedLine(t, "kept"));
}

// Someone who can write to Log plants a link to a file of ours: nothing may be appended to it.
TEST_F(OperationLogsTest, ALinkPlantedInTheLogFolderIsNotFollowed)
{
    const auto t = itemAt(2026, 8, 9, 10, 11, 12);
    setNow(t);
    fs::create_directories(root / "Log");
    const fs::path victim = root / "victim.txt";
    bmtest::writeFileBytes(victim, "precious\n");
    const char* names[] = {"GlobalLog_2026-08-09.log", "Commlog2026-08-09.log", "GSMLog_2026-08-09.log"};
    // Each log finds a link under the very name it would open today, all leading to the same file.
    for (const char* n : names) fs::create_symlink(victim, root / "Log" / n);
    WriteGlobalLog("to the global log");
    WriteCommLog("to the comm log");
    writeGsmLog("to the GSM log");
    EXPECT_EQ(bmtest::readFileBytes(victim), "precious\n");
    for (const char* n : names) EXPECT_TRUE(fs::is_symlink(root / "Log" / n)) << n;

    // Once the links are gone the logs go on and say what they lost.
    for (const char* n : names) fs::remove(root / "Log" / n);
    // Each log lost one line, so three notes are expected, each naming its own file and all of
    // them in the global log, names[0].
    WriteCommLog("after");
    writeGsmLog("after");
    WriteGlobalLog("after");
    const std::string global = bmtest::readFileBytes(root / "Log" / names[0]);
    for (const char* n : names)
        EXPECT_NE(global.find("1 line lost: could not append to " + (root / "Log" / n).string()), std::string::npos) << global;
}
