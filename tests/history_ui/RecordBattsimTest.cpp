// The capacity, monthly, event and alarm windows against battsim over loopback UDP: each reads
// its log and fills its grids; the capacity window in both layouts with its two pages. With
// BATTMON_SHOTS each window is saved as a picture beside its report (PDF).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <cstdlib>

#include "history/HistoryWindow.h"
#include "history/UBatCapRecord.h"
#include "history/UAlarmRecord.h"
#include "history/UEventOrderRecord.h"
#include "history/UMonthAnalyseReport.h"
#include "protocol/uConst.h"
#include "report/ReportPrinter.h"
#include "support/BattsimProcess.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;

namespace {

// The simulator's side of the group. Its counts have to agree with the record from groupAt: 24
// cells, 6 temperatures, and 5 tie bars, or none for types 2 and 5.
std::string Scenario(int type)
{
    return "[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = " + std::to_string(type) +
           "\ncells = 24\ntemps = 6\ntiebars = " + (type == 2 || type == 5 ? "0" : "5") + "\n";
}

TBatGroupRecord groupAt(const std::string& udp, int type)
{
    ApplyProfile(0);
    TBatGroupRecord g;
    g.TS_ID = 1;
    g.TS_Name = "一号变电站";
    g.TS_Addr = udp.substr(0, udp.rfind(':'));
    g.Port = std::stoi(udp.substr(udp.rfind(':') + 1));
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.BatGroupName = "1#组";
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatCount = 24;
    g.BatTemperatureCount = 6;
    g.TieBarRSTCount = type == 2 || type == 5 ? 0 : 5;
    return g;
}

// Does nothing unless BATTMON_SHOTS names a directory. The results of the two writes are not
// checked, so a picture that cannot be saved does not fail the test.
void shoot(QWidget& w, const std::string& name, const RecordReportInput& in)
{
    const char* dir = std::getenv("BATTMON_SHOTS");
    if (!dir) return;
    // Pending layout and paint events are delivered first, so that the grab shows the filled
    // grids.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    report::writeReportPdf(prepareRecordReport(in), std::string(dir) + "/" + name + ".pdf");
}

}  // namespace

// Reads the first page, turns to the second, which starts its own read, then turns back and forth
// to show that both pages stay as read.
TEST(RecordBattsim, RowWiseCapacity_TwoPagesSecondReadOnce)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the port in use is
    // read back from sim.udp().
    bmtest::BattsimProcess sim(Scenario(0), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    int sunk = 0;
    // Adds up the rows over all calls, so the final 2 covers both pages together, not one call.
    capSink() = [&](int, int, const std::vector<TimedRecordJson>& r) { sunk += static_cast<int>(r.size()); };
    auto w = makeCapRecordWindow(groupAt(sim.udp().at(0), 0));
    // The global sink is emptied as soon as the window exists, because the lambda refers to a
    // local of this test. The count of 2 below therefore needs the window to have taken its own
    // copy while it was made.
    capSink() = {};
    ASSERT_NE(dynamic_cast<TfrmBatCapRecord*>(w.get()), nullptr);
    w->show();
    // The print button is the sign that a page has been read; it goes off again when an unread
    // page is opened.
    ASSERT_TRUE(bmtest::runUntil([&] { return w->btnPrint->isEnabled(); }, 30000));
    EXPECT_TRUE(w->btnNextPage->isEnabled());
    EXPECT_EQ(w->btnNextPage->text(), "下一页");
    EXPECT_EQ(w->page[0].samples->table()->rowCount(), 34);
    EXPECT_EQ(w->page[0].cells->table()->rowCount(), 25);
    EXPECT_TRUE(w->page[0].labels[0]->text().startsWith("开始时间：24-"));
    // Kept to show later that reading the second page leaves the first page's labels alone.
    const QString firstCap = w->page[0].labels[2]->text();
    shoot(*w, "TfrmBatCapRecord", w->reportInput());

    w->btnNextPage->click();
    EXPECT_EQ(w->btnNextPage->text(), "上一页");
    EXPECT_EQ(w->PageControlBatCap->currentIndex(), 1);
    EXPECT_FALSE(w->btnPrint->isEnabled()) << "the second page is not read yet";
    ASSERT_TRUE(bmtest::runUntil([&] { return w->btnPrint->isEnabled(); }, 30000));
    EXPECT_TRUE(w->page[1].labels[2]->text().startsWith("容量："));
    // Different start times show that the second page holds another record and not a copy of the
    // first.
    EXPECT_NE(w->page[1].labels[0]->text(), w->page[0].labels[0]->text());
    EXPECT_EQ(w->page[0].labels[2]->text(), firstCap);
    EXPECT_EQ(sunk, 2);

    // Another sample of the second page: its cells, and the print copies of that sample.
    w->sampleClick(1, 5);
    // The print input has to follow the click: its first value is column 1 of sample row 5 on page
    // 1, and its labels are those of the page in view.
    EXPECT_EQ(w->reportInput().row.at(0), w->page[1].samples->table()->item(5, 1)->text().toStdString());
    EXPECT_EQ(w->reportInput().labels[0], w->page[1].labels[0]->text().toStdString());

    w->btnNextPage->click();
    EXPECT_EQ(w->PageControlBatCap->currentIndex(), 0);
    w->btnNextPage->click();
    EXPECT_FALSE(w->reader().running()) << "back and forth again sends nothing";
    EXPECT_TRUE(w->btnPrint->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty());
}

// Type 10 gets the column-wise window. With a single record slot there is no second page to turn
// to, so the button has to stay off even after the read is done.
TEST(RecordBattsim, ColumnWiseCapacity_OneSlotLeavesNextPageDisabled)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::BattsimProcess sim(Scenario(10), {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    auto w = makeCapRecordWindow(groupAt(sim.udp().at(0), 10));
    ASSERT_NE(dynamic_cast<TfrmBatCapRecordVtl*>(w.get()), nullptr);
    w->show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w->btnPrint->isEnabled(); }, 30000));
    EXPECT_FALSE(w->btnNextPage->isEnabled());
    EXPECT_EQ(w->page[0].samples->table()->rowCount(), 98);
    // The colon is the ASCII one here, while the row-wise layout shows the full-width one.
    EXPECT_TRUE(w->page[0].labels[0]->text().startsWith("开始时间:24-"));
    // The group has 24 cells, so a filled row 24 means the cell grid is filled to its end.
    EXPECT_FALSE(w->page[0].cells->table()->item(24, 2)->text().isEmpty());
    shoot(*w, "TfrmBatCapRecordVtl", w->reportInput());
    EXPECT_TRUE(dialogs.shown.empty());
}

namespace {

// A type 2 station (the family that words alarm content 5 as its sensor) and its group.
struct Type2Station {
    // Members are destroyed in reverse order, so the simulator is gone before the dialogs and the
    // temporary root it was started under.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bmtest::BattsimProcess sim{Scenario(2), {"--udp", "127.0.0.2:0"}};
    std::vector<std::pair<LogKind, int>> sunk;
    Type2Station()
    {
        // The sink keeps a pointer to this object, so a station must stay where it was made. Each
        // call adds one entry with the log's kind and its row count, which lets a test tell one
        // delivery of 12 rows from several smaller ones.
        historySink() = [this](LogKind k, int, int, const std::vector<TimedHistoryRecord>& r) {
            sunk.push_back({k, static_cast<int>(r.size())});
        };
    }
    // Runs before `sunk` is destroyed, so the global sink never points at a dead vector. The tests
    // declare their window after the station, so the window goes first.
    ~Type2Station() { historySink() = {}; }
    TBatGroupRecord group() { return groupAt(sim.udp().at(0), 2); }
};

}  // namespace

TEST(RecordBattsim, MonthWindowFillsItsGridsAndColours)
{
    Type2Station st;
    ASSERT_TRUE(st.sim.ready()) << st.sim.errors();
    TfrmMonthReport w(st.group());
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.btnPrint->isEnabled(); }, 30000));
    // One title row and the 12 months that the sink receives below.
    EXPECT_EQ(w.recordGrid->rowCount(), 13);
    EXPECT_EQ(w.detailGrid->item(9, 1)->background().color(), QColor(Qt::yellow));
    EXPECT_EQ(w.detailGrid->item(10, 1)->background().color(), QColor(Qt::red));
    // Grid rows count from 1 below the titles, so 12 picks the last month, and the print input has
    // to change with it.
    w.StringGrid1Click(12);
    EXPECT_EQ(w.reportInput().row.at(0), "24--11");
    shoot(w, "TfrmMonthReport", w.reportInput());
    EXPECT_EQ(st.sunk, (std::vector<std::pair<LogKind, int>>{{LogKind::Month, 12}}));
    EXPECT_TRUE(st.dialogs.shown.empty());
}

TEST(RecordBattsim, EventWindowFillsItsGrid)
{
    Type2Station st;
    ASSERT_TRUE(st.sim.ready()) << st.sim.errors();
    TfrmEventOrder w(st.group());
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.btnPrint->isEnabled(); }, 30000));
    // 37 events and the title row.
    EXPECT_EQ(w.recordGrid->rowCount(), 38);
    EXPECT_EQ(w.recordGrid->item(0, 2)->text(), "对象号");
    shoot(w, "TfrmEventOrder", w.reportInput());
    EXPECT_EQ(st.sunk, (std::vector<std::pair<LogKind, int>>{{LogKind::Event, 37}}));
    EXPECT_TRUE(st.dialogs.shown.empty());
}

TEST(RecordBattsim, AlarmWindowFillsItsGridWithTheFamilysTexts)
{
    Type2Station st;
    ASSERT_TRUE(st.sim.ready()) << st.sim.errors();
    TfrmAlarmRecord w(st.group());
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.btnPrint->isEnabled(); }, 30000));
    // The expected count comes from the type's profile: a full log of that capacity and the title
    // row.
    EXPECT_EQ(w.recordGrid->rowCount(), profileOf(2)->AlarmLog.Capacity + 1);
    bool sensor = false;
    // Starts below the title row. One matching row anywhere is enough, since the order of the
    // simulated alarms does not matter here.
    for (int r = 1; r < w.recordGrid->rowCount(); ++r) sensor |= w.recordGrid->item(r, 5)->text() == "电池温度传感器报警";
    EXPECT_TRUE(sensor) << "type 2 words content 5 as its sensor";
    shoot(w, "TfrmAlarmRecord", w.reportInput());
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(st.sunk.size(), 1u);
    EXPECT_EQ(st.sunk[0].first, LogKind::Alarm);
    EXPECT_TRUE(st.dialogs.shown.empty());
}
