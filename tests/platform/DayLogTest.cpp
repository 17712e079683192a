#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>

#include "platform/DayLog.h"
#include "platform/Gbk.h"
#include "platform/OperationLogs.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;

namespace {

QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class OperationLogsTest : public ::testing::Test {
protected:
    void SetUp() override { SetCommLogEnabled(true); }
    void TearDown() override
    {
        SetCommLogEnabled(false);
        SetLogClock(nullptr);
    }
    void setNow(const QDateTime& t)
    {
        SetLogClock([t] { return t; });
    }
    std::string expectedLine(const QDateTime& t, const std::string& text)
    {
        return ToGbk(ShortDateText(t.date()) + " " + LongTimeText(t.time()) + " " + text + "\r\n");
    }
    bmtest::TempRoot root;
};

}  // namespace

TEST_F(OperationLogsTest, SendLineReadsDateTimeTwoBlanksSendAndTheRequestInANewDayFile)
{
    const auto t = At(2026, 12, 15, 9, 5, 7);
    setNow(t);
    ASSERT_FALSE(fs::exists(root / "Log"));
    WriteCommLog(" Send:120301C8000106AB");
    const auto file = root / "Log" / "Commlog2026-12-15.log";
    const std::string content = bmtest::ReadFileBytes(file);
    EXPECT_EQ(content, expectedLine(t, " Send:120301C8000106AB"));
    EXPECT_NE(content.find(LongTimeText(t.time()) + "  Send:"), std::string::npos);
}

TEST_F(OperationLogsTest, LinesAppendAndChineseTextIsWrittenInCodePage936)
{
    const auto t = At(2026, 1, 2, 10, 0, 0);
    setNow(t);
    WriteGlobalLog("ClassName:EAccessViolation,访问违例");
    WriteGlobalLog("second");
    const std::string content = bmtest::ReadFileBytes(root / "Log" / "GlobalLog_2026-01-02.log");
    EXPECT_EQ(content, expectedLine(t, "ClassName:EAccessViolation,访问违例") + expectedLine(t, "second"));
    EXPECT_NE(content.find(ToGbk("访问违例")), std::string::npos);
}

TEST_F(OperationLogsTest, ASendBeforeMidnightAndItsReplyAfterLandInTwoDayFiles)
{
    setNow(At(2026, 3, 1, 23, 59, 59, 900));
    WriteCommLog(" Send:A");
    setNow(At(2026, 3, 2, 0, 0, 0, 100));
    WriteCommLog(" RevData:B");
    EXPECT_NE(bmtest::ReadFileBytes(root / "Log" / "Commlog2026-03-01.log").find("Send:A"), std::string::npos);
    EXPECT_NE(bmtest::ReadFileBytes(root / "Log" / "Commlog2026-03-02.log").find("RevData:B"), std::string::npos);
}

TEST_F(OperationLogsTest, CommLogSwitchedOffTouchesNoFile)
{
    SetCommLogEnabled(false);
    WriteCommLog(" Send:X");
    EXPECT_FALSE(fs::exists(root / "Log"));
}

TEST_F(OperationLogsTest, GsmLogHasItsOwnFileName)
{
    setNow(At(2026, 5, 6, 7, 8, 9));
    WriteGsmLog("Send:AT");
    EXPECT_TRUE(fs::exists(root / "Log" / "GSMLog_2026-05-06.log"));
}

TEST_F(OperationLogsTest, AFailedWriteReturnsFalseAndThrowsNothing)
{
    // "Log" is a file here, so the day file cannot be made.
    bmtest::WriteFileBytes(root / "Log", "not a folder");
    TCriticalSectionDefined lock;
    DayLog log([&] { return root / "Log"; }, "GlobalLog_", lock);
    EXPECT_FALSE(log.append("text"));
    EXPECT_NO_THROW(WriteGlobalLog("text"));
}
