// The monthly, event and alarm windows offscreen, fed rows as a walk delivers them: the texts
// and colours they show, and the copies they print from.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "history/UAlarmRecord.h"
#include "history/UEventOrderRecord.h"
#include "history/UMonthAnalyseReport.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "TitleRowCheck.h"

using namespace bm;

namespace {

// The address is only filled in; the windows here talk to a FakeDeviceLink and get their rows
// through present().
TBatGroupRecord Group(int type)
{
    TBatGroupRecord g;
    g.TS_Name = "站";
    g.BatGroupName = "组";
    g.TS_Addr = "127.0.0.2";
    g.Port = 4002;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatCount = 24;
    return g;
}

// One month's log row of 38 words, zero except where a test needs a value. `ym` packs year and
// month in its two bytes: 0x1803 is year 24, month 3.
std::vector<std::uint16_t> Month(std::uint16_t ym, std::uint16_t condition, std::uint16_t activate0)
{
    std::vector<std::uint16_t> w(38, 0);
    w[0] = ym;
    w[1] = condition;
    w[4] = 2;  // only 1 counts
    // Cell numbers are packed two to a word, high byte first: 0x0305 and 0x0C00 hold 3, 5, 12 and
    // an empty 0, shown as "  003  005  012".
    w[6] = 0x0305;
    w[7] = 0x0C00;
    w[10] = activate0;
    return w;
}

}  // namespace

TEST(MonthWindow, RowsOfTheSelectedMonthWithTheirColours)
{
    bmtest::RecordingDialogs dialogs;
    TfrmMonthReport w(Group(0), std::make_unique<bmtest::FakeDeviceLink>());
    // Nothing has been clicked yet, so the details checked first are those of the first month: its
    // 0x0007 gives the single cell "  007".
    w.present({Month(0x1803, 1, 0x0007), Month(0x1804, 5, 0)});
    EXPECT_TRUE(w.btnPrint->isEnabled());
    EXPECT_EQ(w.recordGrid->rowCount(), 3);
    EXPECT_EQ(w.recordGrid->item(0, 1)->text(), "年-月");
    EXPECT_EQ(w.recordGrid->item(2, 1)->text(), "24--04");
    EXPECT_EQ(w.detailGrid->item(1, 1)->text(), "良好");
    EXPECT_EQ(w.detailGrid->item(6, 1)->text(), "否");
    EXPECT_EQ(w.detailGrid->item(8, 1)->text(), "  003  005  012");
    EXPECT_EQ(w.detailGrid->item(9, 1)->text(), "  007");
    // Row 2 is the second month, as row 0 holds the titles. Its zero cell list has to replace the
    // "  007" of the first month with "无".
    w.StringGrid1Click(2);
    EXPECT_EQ(w.detailGrid->item(1, 1)->text(), "") << "no condition text for code 5";
    EXPECT_EQ(w.detailGrid->item(9, 1)->text(), "无");
    EXPECT_EQ(w.detailGrid->item(9, 1)->background().color(), QColor(Qt::yellow));
    EXPECT_EQ(w.detailGrid->item(10, 1)->background().color(), QColor(Qt::red));
    // Taken after the click, so it has to carry the second month and not the first.
    const RecordReportInput in = w.reportInput();
    EXPECT_EQ(in.row.at(0), "24--04");
    ASSERT_EQ(in.table.size(), 10u);
    EXPECT_EQ(in.table[9], (std::vector<std::string>{"需更换电池编号", "无"}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(EventAlarmWindows, TitleRowStaysInViewWhileTheRowsScroll)
{
    bmtest::RecordingDialogs dialogs;
    TfrmEventOrder w(Group(0), std::make_unique<bmtest::FakeDeviceLink>());
    // Shown before the rows arrive, since the scroll bar and the header can only be checked on a
    // laid out, visible grid.
    w.show();
    LogRows rows;
    // 60 equal rows; only their number matters, as the check needs more rows than the grid can
    // show.
    for (int i = 0; i < 60; ++i) rows.push_back({0x1804, 0x1108, 0x1E05, 0x8011});
    w.present(rows);
    EXPECT_EQ(w.recordGrid->rowCount(), 61);
    bmtest::expectTitleRowStaysInView(w.recordGrid);
}

TEST(EventAlarmWindows, TextsOfTheGroupsFamily)
{
    bmtest::RecordingDialogs dialogs;
    // The first three words are the time, one byte a field: 0x18 04, 0x11 08, 0x1E 05 is 24-04-17
    // 08:30:05. The low byte of the last word, 0x13, is event code 19.
    const std::vector<std::uint16_t> code19{0x1804, 0x1108, 0x1E05, 0x4013};
    // The same code 19 has to read differently for types 0 and 1.
    for (const auto& [type, text] : std::vector<std::pair<int, std::string>>{{0, "内阻测试数据上传异常"}, {1, "内阻测试回路电压异常"}}) {
        TfrmEventOrder w(Group(type), std::make_unique<bmtest::FakeDeviceLink>());
        w.present({code19, {0x1804, 0x1108, 0x1E06, 0x8011}});
        EXPECT_EQ(w.recordGrid->rowCount(), 3);
        EXPECT_EQ(w.recordGrid->item(1, 1)->text(), "24-04-17 08:30:05");
        EXPECT_EQ(w.recordGrid->item(1, 2)->text().toStdString(), text);
        EXPECT_EQ(w.recordGrid->item(1, 3)->text(), "重要");
        EXPECT_EQ(w.recordGrid->item(2, 2)->text(), "内阻测试结束");
        // The print table leaves out the title row that the grid counts.
        EXPECT_EQ(w.reportInput().table.size(), 2u);
    }
    TfrmAlarmRecord a(Group(2), std::make_unique<bmtest::FakeDeviceLink>());
    // The second row's fourth word, 0x0003, has a zero high byte, hence no level text. Its last
    // word 0x8032 is a sign bit and 0x32 = 50 tenths, shown as "-5.0A".
    a.present({{0x1804, 0x1108, 0x1E05, 0x0301, 0, 5, 2}, {0x1804, 0x1108, 0x1E05, 0x0003, 7, 0x800D, 0x8032}});
    EXPECT_EQ(a.recordGrid->item(0, 6)->text(), "报警值");
    EXPECT_EQ(a.recordGrid->item(1, 2)->text(), "一般");
    EXPECT_EQ(a.recordGrid->item(1, 5)->text(), "电池温度传感器报警");
    EXPECT_EQ(a.recordGrid->item(1, 6)->text(), "2");
    EXPECT_EQ(a.recordGrid->item(2, 2)->text(), "") << "level 0 leaves the cell empty";
    EXPECT_EQ(a.recordGrid->item(2, 4)->text(), "007");
    EXPECT_EQ(a.recordGrid->item(2, 6)->text(), "-5.0A");
    EXPECT_TRUE(dialogs.shown.empty());
}
