// The history windows offscreen, from presented records: grids, clicks, charts and read-outs,
// print and export through the report output, kept records from the store.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QDateEdit>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "history/HistoryKeeping.h"
#include "history/HistoryReader.h"
#include "history/HistoryWindows.h"
#include "history/KeptHistories.h"
#include "history/USingleRstHistory.h"
#include "platform/Gbk.h"
#include "protocol/StationTalk.h"
#include "platform/UProgress.h"
#include "protocol/uConst.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingReportOutput.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"
#include "TitleRowCheck.h"
#include "store/HistoryStoreWriter.h"

using namespace bm;

namespace {

// Address and port are those the fake station below answers from, and both ids are 1, which the
// tests of kept records expect to see handed to the hooks.
TBatGroupRecord Group(int cells)
{
    ApplyProfile(0);
    TBatGroupRecord g;
    g.TS_ID = 1;
    g.TS_Name = "站";
    g.TS_Addr = "127.0.0.9";
    g.Port = 4099;
    g.CTRLM_Addr = 1;
    g.BatGroupID = 1;
    g.BatGroupName = "1#组";
    g.BatCount = cells;
    g.BatTemperatureCount = 2;
    g.TieBarRSTCount = 2;
    return g;
}

// Every record is stamped 02:00 in December 2024, so tests tell records apart by day. `group`
// holds the words for the whole group, `values` one word per cell.
HistoryRecord Rec(LogKind kind, int day, std::vector<std::uint16_t> group, std::vector<std::uint16_t> values)
{
    HistoryRecord r;
    r.kind = kind;
    r.stamp = {24, 12, day, 2, 0, 0};
    r.group = std::move(group);
    r.values = std::move(values);
    return r;
}

// A QTableWidget has no item where none was set. Such a cell reads as empty here, so "" does not
// tell a blank cell from a missing one.
QString cell(const HistoryGridView* g, int row, int col)
{
    const auto* it = g->table()->item(row, col);
    return it ? it->text() : QString();
}

}  // namespace

TEST(HistoryWindow, CellVoltageWindowShowsRecordsAndFollowsRowClicks)
{
    bmtest::RecordingDialogs dlg;
    bmtest::RecordingReportOutput out;
    auto w = makeHistoryWindow(LogKind::Vol, Group(2));
    // Has to be cleared before show(), which would otherwise start reading from the device. Most
    // tests here do this and feed records through present().
    w->ReadOnShow = false;
    w->show();
    EXPECT_EQ(w->windowTitle(), "单体电压历史记录");
    EXPECT_FALSE(w->btnPrint->isEnabled());
    // Before any record arrives the grid has its full size: 24 records and the title row.
    EXPECT_EQ(w->recordGrid->table()->rowCount(), 25);
    EXPECT_TRUE(w->recordGrid->table()->isColumnHidden(3));
    w->StringGrid1Click(1);  // nothing read yet: nothing happens
    EXPECT_EQ(cell(w->detailGrid, 1, 2), "");

    // The last group word, 0x00FB, is 251 tenths and shows as 25.1 in column 5; cell words are
    // millivolts, so 2240 shows as 2.240.
    w->present({Rec(LogKind::Vol, 14, {535, 0x8005, 0x0064, 0x00FB}, {2235, 2240}),
                Rec(LogKind::Vol, 15, {536, 0, 0, 0}, {2100, 2101})});
    EXPECT_TRUE(w->btnPrint->isEnabled());
    EXPECT_TRUE(w->btnExportExcel->isEnabled());
    EXPECT_EQ(w->recordGrid->table()->rowCount(), 3);
    EXPECT_EQ(cell(w->recordGrid, 1, 1), "24-12-14    02:00:00");
    EXPECT_EQ(cell(w->recordGrid, 1, 5), "25.1");
    // No row has been clicked yet: present() itself selects the first record and fills the lower
    // grid from it.
    EXPECT_EQ(cell(w->detailGrid, 2, 2), "2.240");
    // Emits the table's signal directly, as a mouse click would. Row 0 is the title, so row 2 is
    // the second record, and the report input must follow it.
    w->recordGrid->table()->cellClicked(2, 1);
    EXPECT_EQ(cell(w->detailGrid, 2, 2), "2.101");
    EXPECT_EQ(w->reportInput().row[0], "24-12-15    02:00:00");

    w->btnPrint->click();
    w->btnExportExcel->click();
    ASSERT_EQ(out.previewed.size(), 1u);
    ASSERT_EQ(out.exported.size(), 1u);
    // The expected document is built from the window's own input after the click, so this proves
    // that the button passes on the selected record unchanged.
    EXPECT_EQ(bmtest::dumpDocument(out.previewed[0]), bmtest::dumpDocument(prepareHistoryReport(w->reportInput())));
    EXPECT_EQ(bmtest::dumpSheet(out.exported[0]), bmtest::dumpSheet(historySheet(w->reportInput())));
    EXPECT_TRUE(dlg.shown.empty());
}

TEST(HistoryWindow, TitleRowsOfBothGridsStayInViewWhileTheRowsScroll)
{
    bmtest::RecordingDialogs dlg;
    auto w = makeHistoryWindow(LogKind::Vol, Group(40));
    // 40 cells and 28 records give both grids more rows than fit, without which there would be
    // nothing to scroll.
    w->ReadOnShow = false;
    w->show();
    std::vector<HistoryRecord> records;
    for (int day = 1; day <= 28; ++day)
        records.push_back(Rec(LogKind::Vol, day, {535, 0, 0, 0}, std::vector<std::uint16_t>(40, 2230)));
    w->present(records);
    EXPECT_EQ(cell(w->recordGrid, 0, 1), "时间");
    bmtest::expectTitleRowStaysInView(w->recordGrid->table());
    bmtest::expectTitleRowStaysInView(w->detailGrid->table());
    // Row numbers are the grid's as before: a click on row 28 shows the 28th record.
    w->recordGrid->table()->cellClicked(28, 1);
    EXPECT_EQ(w->view().selectedRow(), 28);
}

TEST(HistoryLineChart, AxisLabels_EmptyAndAllZeroRunFromZeroToOne_FineStepsKeepApart_NoneCut)
{
    HistoryLineChart chart;
    chart.resize(500, 300);
    chart.show();
    // Runs the event loop so the chart lays itself out, then collects the texts visible in the
    // scene. categoriesLabels() tells what the axis was given, this what is really drawn.
    auto laidOut = [&] {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        QStringList texts;
        for (QGraphicsItem* it : chart.scene()->items())
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(it); t && t->isVisible()) texts << t->toPlainText();
        return texts;
    };
    EXPECT_EQ(chart.axisLeft->categoriesLabels(), (QStringList{"0", "1"}));  // nothing read
    HistoryChart zeros;
    // With every value zero the range would be 0 to 0, which has no height; the axis falls back to
    // 0 to 1 as for an empty chart.
    zeros.points = {{1, 0}, {2, 0}, {3, 0}};
    zeros.bottomMax = 3;
    chart.draw(zeros);
    laidOut();
    EXPECT_EQ(chart.axisLeft->categoriesLabels(), (QStringList{"0", "1"}));
    EXPECT_EQ(chart.axisBottom->categoriesLabels(), (QStringList{"1", "2", "3"}));
    // Resistances of 3 µΩ in steps of 0.3: a decimal, so that no two labels read alike.
    HistoryChart small;
    // One point with a top of 3.3 and steps of 0.3 makes eleven steps, more than the chart's
    // height can label.
    small.points = {{1, 3}};
    small.leftMax = 3.3;
    small.leftIncrement = 0.3;
    small.bottomMax = 1;
    chart.draw(small);
    const QStringList texts = laidOut();
    QStringList left = chart.axisLeft->categoriesLabels();
    ASSERT_GE(left.size(), 2);
    EXPECT_EQ(left.front(), "0.0");
    // removeDuplicates() returns how many entries it took out, so 0 means that all labels differ.
    // Without the decimal, 0.3 and 0.6 could round to a label already used.
    EXPECT_EQ(left.removeDuplicates(), 0);
    // A single record would leave the axis from 1 to 1, so it is stretched to 2.
    EXPECT_EQ(chart.axisBottom->categoriesLabels(), (QStringList{"1", "2"}));
    // Eleven steps do not fit 300 pixels: fewer, every label whole.
    for (const QString& label : chart.axisLeft->categoriesLabels())
        EXPECT_TRUE(texts.contains(label)) << label.toStdString() << " in " << texts.join(' ').toStdString();
}

TEST(HistoryWindow, ResistanceChartsFollowRecordAndCellClicks)
{
    bmtest::RecordingDialogs dlg;
    auto w = makeHistoryWindow(LogKind::Rst, Group(2));
    // The charts belong to the resistance window alone; the pointer only looks into the window
    // that `w` owns.
    auto* rst = dynamic_cast<TfrmSingleRSTHistory*>(w.get());
    ASSERT_NE(rst, nullptr);
    w->ReadOnShow = false;
    w->resize(1000, 680);
    w->show();
    w->present({Rec(LogKind::Rst, 1, {535, 0, 0, 0}, {400, 500}), Rec(LogKind::Rst, 8, {535, 0, 0, 0}, {410, 300}),
                Rec(LogKind::Rst, 15, {535, 0, 0, 0}, {420, 510})});
    // The horizontal chart draws the cells of one record, two points; the vertical one draws one
    // cell over all records, three points. At first they show record 1 and cell 1, hence 410 for
    // cell 1 in the second record.
    EXPECT_EQ(rst->chtHorizLine->line->count(), 2);
    EXPECT_EQ(rst->chtVerticLine->line->count(), 3);
    EXPECT_EQ(rst->chtVerticLine->line->at(1), QPointF(2, 410));

    // Cell 2 over the records is 500, 300, 510, so the second point drops to 300.
    w->detailGrid->table()->cellClicked(2, 1);  // cell 2
    EXPECT_EQ(rst->chtVerticLine->line->at(1), QPointF(2, 300));
    EXPECT_EQ(rst->chtHorizLine->line->at(1), QPointF(2, 500));  // the record chart stays
    // The third record holds 420 and 510, so the second point of the record chart moves from 500
    // to 510.
    w->recordGrid->table()->cellClicked(3, 1);
    EXPECT_EQ(rst->chtHorizLine->line->at(1), QPointF(2, 510));
    EXPECT_EQ(rst->chtVerticLine->line->at(1), QPointF(2, 300));  // the cell chart stays

    // Switches the read-out to the cell chart. Events are processed before positions are asked
    // for, since these depend on the finished layout.
    rst->btnVerticLine->click();
    QCoreApplication::processEvents();
    // Record 3 of cell 2 is 510. positionOf() answers in scene coordinates, while the mouse
    // handler takes those of the view, so the point is mapped back.
    const QPointF third = rst->chtVerticLine->positionOf({3, 510});
    rst->chtVerticLineMouseMove(rst->chtVerticLine->mapFromScene(third));
    EXPECT_EQ(rst->lblCurrentBatID->text(), "时间:24-12-15    02:00:00");
    EXPECT_EQ(rst->lblCurrentValue->text(), "内阻:510uΩ");
    // The corner is near no point: the read-out goes back to its bare label instead of keeping the
    // last record.
    rst->chtVerticLineMouseMove(QPointF(1, 1));
    EXPECT_EQ(rst->lblCurrentBatID->text(), "时间:");
    rst->btnHorizLine->click();
    EXPECT_EQ(rst->lblCurrentBatID->text(), "电池编号:");
}

TEST(HistoryWindow, KeptRecordsOfADateRangeAreShownBesideTheDevicesOnes)
{
    bmtest::RecordingDialogs dlg;
    std::vector<std::tuple<LogKind, int, int, QDate, QDate>> asked;
    // Stands in for the store: notes what it was asked and returns two records whatever the dates,
    // so the test sees both the request and how its answer is shown.
    historySource() = [&](LogKind k, int ts, int g, const QDate& from, const QDate& to) {
        asked.emplace_back(k, ts, g, from, to);
        return std::vector<QJsonObject>{
            historyRecordJson(Rec(LogKind::GroupVI, 10, {535, 0x8064}, {})),
            historyRecordJson(Rec(LogKind::GroupVI, 11, {536, 1}, {})),
        };
    };
    // The hook is global and its lambda refers to `asked`. Clearing it in a destructor also covers
    // a failed ASSERT, which leaves the test early; declared after `asked`, it runs before that
    // vector is gone.
    struct Reset {
        ~Reset() { historySource() = {}; }
    } reset;
    auto w = makeHistoryWindow(LogKind::GroupVI, Group(2));
    w->ReadOnShow = false;
    w->show();
    EXPECT_TRUE(w->pnlStored->isVisible());
    w->present({Rec(LogKind::GroupVI, 15, {540, 0}, {})});
    w->dtpFrom->setDate(QDate(2024, 12, 1));
    w->dtpTo->setDate(QDate(2024, 12, 31));
    w->btnStored->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(LogKind::GroupVI, 1, 1, QDate(2024, 12, 1), QDate(2024, 12, 31)));
    EXPECT_EQ(w->recordGrid->table()->rowCount(), 3);
    EXPECT_EQ(cell(w->recordGrid, 2, 1), "24-12-11");
    // The first day, the 10th, is selected: 0x8064 is the sign bit plus 100 tenths, so -10.0.
    EXPECT_EQ(cell(w->detailGrid, 1, 3), "-10.0");
    EXPECT_TRUE(w->btnDevice->isEnabled());
    // Going back needs no new read: the window still holds the device's record of the 15th while
    // the kept ones are shown.
    w->btnDevice->click();
    EXPECT_EQ(cell(w->recordGrid, 1, 1), "24-12-15");
    EXPECT_TRUE(dlg.shown.empty());
}

// battmon's wiring: a walk's records go through the writer into History.db and the window's
// "查看已存记录" reads them back; a walk read again is kept once.
TEST(HistoryWindow, WalksAreKeptInTheStoreAndOfferedAgain)
{
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dlg;
    int stored = 0;
    {
        // The inner scope ends the owner and the writer before the last two checks. The owner is
        // declared second, so it goes first and takes the hooks with it while the writer still
        // exists.
        store::HistoryStoreWriter writer(root / "History.db");
        QObject owner;
        keepHistories(writer, &owner);
        QObject::connect(&writer, &store::HistoryStoreWriter::finished, [&](quint64, int n) { stored += n; });
        const std::vector<HistoryRecord> walk{Rec(LogKind::GroupVI, 10, {535, 0x8064}, {}),
                                              Rec(LogKind::GroupVI, 11, {536, 1}, {})};
        // ASSERT, because calling an empty hook on the next line would throw.
        ASSERT_TRUE(historySink());
        historySink()(LogKind::GroupVI, 1, 1, timedRecordsOf(walk));
        historySink()(LogKind::GroupVI, 1, 1, timedRecordsOf(walk));
        // Writing is asynchronous. Each walk reports its two records, repeats included, so 2 + 2 =
        // 4 means both puts are done and the window may read.
        ASSERT_TRUE(bmtest::runUntil([&] { return stored == 4; }));

        auto w = makeHistoryWindow(LogKind::GroupVI, Group(2));
        w->ReadOnShow = false;
        w->show();
        // The range starts on the 11th, which leaves out the record of the 10th and shows that the
        // first day itself counts. Moving the start to the 1st brings it in.
        w->dtpFrom->setDate(QDate(2024, 12, 11));
        w->dtpTo->setDate(QDate(2024, 12, 31));
        w->btnStored->click();
        EXPECT_EQ(w->recordGrid->table()->rowCount(), 2);  // a title row and the 11th
        EXPECT_EQ(cell(w->recordGrid, 1, 1), "24-12-11");
        w->dtpFrom->setDate(QDate(2024, 12, 1));
        w->btnStored->click();
        EXPECT_EQ(w->recordGrid->table()->rowCount(), 3);
        EXPECT_EQ(cell(w->detailGrid, 1, 3), "-10.0");
        EXPECT_TRUE(dlg.shown.empty());
    }
    EXPECT_FALSE(historySink()) << "the hooks go with their owner";
    EXPECT_FALSE(historySource());
}

// A History.db that is not a database: the walk's put fails into the global log, and asking for
// kept records says why in a box instead of showing none.
TEST(HistoryWindow, ADamagedStoreIsSaidNotHidden)
{
    bmtest::TempRoot root;
    // Written before the writer is made, so the bad file is already there whenever it opens its
    // store.
    bmtest::writeFileBytes(root / "History.db", std::string(8192, 'x'));
    bmtest::RecordingDialogs dlg;
    store::HistoryStoreWriter writer(root / "History.db");
    QObject owner;
    keepHistories(writer, &owner);
    bool failed = false;
    QObject::connect(&writer, &store::HistoryStoreWriter::failed, [&] { failed = true; });
    historySink()(LogKind::GroupVI, 1, 1, timedRecordsOf({Rec(LogKind::GroupVI, 10, {535, 0}, {})}));
    // The put runs in the background; waiting for its failure makes sure it was reported before
    // the log is searched.
    ASSERT_TRUE(bmtest::runUntil([&] { return failed; }));

    auto w = makeHistoryWindow(LogKind::GroupVI, Group(2));
    w->ReadOnShow = false;
    w->show();
    // The same damage met while reading was asked for by the user, so it must end in a box with
    // the reason, not in an empty grid.
    w->btnStored->click();
    ASSERT_FALSE(dlg.shown.empty());
    EXPECT_NE(dlg.shown[0].text.find("读取已存记录失败"), std::string::npos) << dlg.shown[0].text;
    bool logged = false;
    // The log is GBK text, so each file is converted before the search for the UTF-8 message. The
    // line has to name station, group and kind, to tell whose records were not kept.
    for (const auto& e : std::filesystem::directory_iterator(root / "Log"))
        if (e.path().filename().string().rfind("GlobalLog_", 0) == 0 &&
            bm::fromGbk(bmtest::readFileBytes(e.path())).find("历史记录保存失败: 站1 组1 groupvi") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
}

namespace {

// A station behind the fake link whose logs are all empty, or that never answers.
std::unique_ptr<bmtest::FakeDeviceLink> emptyStation(bool answers)
{
    auto link = std::make_unique<bmtest::FakeDeviceLink>();
    // A plain pointer for the callbacks: the link itself holds them, and the caller takes over its
    // ownership on return.
    auto* l = link.get();
    if (answers)
        link->onWrite = [l](const bmtest::FakeDeviceLink::Written& w) {
            // Bytes 2 and 3 of the request are the register address, high byte first: 0x10 and
            // 0x20 make 0x1020.
            const int addr = w.bytes[2] << 8 | w.bytes[3];
            // Two words answer every head read. The second is the record count, and zero there
            // makes the log empty.
            const Bytes reply = bmtest::extendedReadReply(w.bytes[0], addr, {static_cast<std::uint16_t>(addr + 2), 0});
            // The reply comes from the event loop, after the write has returned, as from a real
            // network; fed at once it would re-enter the code that is still sending. Its source
            // must match the address in Group().
            QTimer::singleShot(0, [l, reply] { l->feedDatagram(reply, "127.0.0.9", 4099); });
        };
    return link;
}

}  // namespace

TEST(HistoryWindow, EmptyLog_ShowsTheInformationBoxAndKeepsPrintDisabled)
{
    bmtest::RecordingDialogs dlg;
    // ReadOnShow keeps its default here, so show() alone starts the walk over the fake link.
    auto w = makeHistoryWindow(LogKind::Tmpr, Group(2), emptyStation(true));
    w->show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !dlg.shown.empty(); }));
    EXPECT_EQ(dlg.shown[0].text, "无可显示的记录");
    EXPECT_FALSE(w->btnPrint->isEnabled());
    EXPECT_FALSE(w->btnExportExcel->isEnabled());
    EXPECT_EQ(w->recordGrid->table()->rowCount(), 8);  // the grid as set up: capacity + 1
}

// The shared progress window stands above the window that reads (its transient child): opened
// behind a modal window it left the grids looking empty for the whole read.
TEST(HistoryWindow, ProgressWindowStandsAboveTheReadingWindow)
{
    // The parent is noted at the moment of the Show event, since by the end of the read the
    // progress window is hidden again. The cast holds because the filter is put on that widget
    // only, and returning false lets the event go on.
    struct ShowWatch : QObject {
        std::vector<QWindow*> parentsAtShow;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                parentsAtShow.push_back(static_cast<QWidget*>(o)->windowHandle()->transientParent());
            return false;
        }
    } watch;
    bmtest::RecordingDialogs dlg;
    auto w = makeHistoryWindow(LogKind::Tmpr, Group(2), emptyStation(true));
    frmProgressbar().installEventFilter(&watch);
    w->show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !dlg.shown.empty(); }));
    // The progress window is shared by the whole program, so the filter comes off as soon as the
    // read is over.
    frmProgressbar().removeEventFilter(&watch);
    // One entry means that the window appeared once for the whole read and did not flicker between
    // requests.
    ASSERT_EQ(watch.parentsAtShow.size(), 1u);
    EXPECT_EQ(watch.parentsAtShow[0], w->windowHandle());
    EXPECT_FALSE(frmProgressbar().isVisible());
    EXPECT_EQ(StationTalk::count(), 0);  // the read is over: supervision may go on
}

TEST(HistoryWindow, ClosingDuringAWalk_EndsItAndClosesTheLink)
{
    bmtest::RecordingDialogs dlg;
    auto link = emptyStation(false);
    // Ownership moves into the window on the next line; this pointer stays usable because the
    // window lives to the end of the test.
    auto* fake = link.get();
    auto w = makeHistoryWindow(LogKind::Vol, Group(2), std::move(link));
    w->show();
    // A first request without an answer puts the test in the middle of a walk, when the talk with
    // the station counts as open.
    ASSERT_TRUE(bmtest::runUntil([&] { return !fake->written.empty(); }));
    EXPECT_EQ(StationTalk::count(), 1);
    w->btnCancel->click();
    EXPECT_GE(fake->closes, 1);
    EXPECT_EQ(StationTalk::count(), 0);
    const auto sent = fake->written.size();
    // The condition is never true, so this just runs the event loop for 200 ms. A retry timer left
    // over from the walk would get its chance to send, and the count of written frames would grow.
    bmtest::runUntil([] { return false; }, 200);
    EXPECT_EQ(fake->written.size(), sent);
    EXPECT_TRUE(dlg.shown.empty());
}
