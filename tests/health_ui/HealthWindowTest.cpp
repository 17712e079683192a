// The "电池健康" window offscreen, on a real History.db filled through the history store: 一号站
// 1#电池组 has a cell whose resistance climbs, 二号站 1#电池组 a capacity test of 78 %. The groups
// weakest first in their colours, the filters, a group's cells, a cell's trend chart, "设为基准"
// refused and done, the analysis off the UI thread, a History.db missing or damaged, print and
// export.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>

#include "health/HealthTrendChart.h"
#include "health/HealthView.h"
#include "health/HealthWindow.h"
#include "KeptRecords.h"
#include "registry/RunState.h"
#include "store/BaselineMarks.h"
#include "support/Named.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingReportOutput.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm::health;
using bm::store::HistoryKind;

namespace {

// Thirty days of readings up to ten days ago, so that a baseline date within them is no later
// than today.
const QDate kDay0 = QDate::currentDate().addDays(-40);
// Day indexes run from 0 to 29, so the newest reading lies 11 days before today. The climbing
// cell's last value depends on this count: 1000 + 12 * (29 - 4) = 1300.
constexpr int kDays = 30;
QDateTime at(int day, int hour = 2) { return QDateTime(kDay0.addDays(day), QTime(hour, 0)); }

const QColor kOrange(224, 112, 0);

// In these tests type 1 may set a baseline and type 0 is refused; the name comes back as `setBy`
// of a kept mark.
bm::TUserRecord userOf(const char* name, int type)
{
    bm::TUserRecord u;
    u.UserName = name;
    u.UserType = type;
    return u;
}

// A place without an item reads as an empty string, so a missing row or column fails a comparison
// instead of dereferencing null.
QString text(const QTableWidget* t, int row, int column)
{
    const auto* item = t->item(row, column);
    return item ? item->text() : QString();
}
// The enumerators serve as column indexes, so their order has to be the order of the table's
// columns.
QString text(const QTableWidget* t, int row, HealthGroupColumn c) { return text(t, row, static_cast<int>(c)); }
QString text(const QTableWidget* t, int row, HealthCellColumn c) { return text(t, row, static_cast<int>(c)); }

// The colour every cell of the row is drawn in; invalid when they differ or none is set.
QColor rowColour(const QTableWidget* t, int row)
{
    // Column 0 gives the colour and the later columns are compared with it. The row must have an
    // item in every column, as the pointer is used without a check.
    QColor colour;
    for (int c = 0; c < t->columnCount(); ++c) {
        const QBrush b = t->item(row, c)->foreground();
        // A foreground that was never set comes back as a NoBrush brush whose colour is still
        // black. Mapping it to an invalid QColor keeps an uncoloured cell from passing for a black
        // one.
        const QColor here = b.style() == Qt::NoBrush ? QColor() : b.color();
        if (c == 0) colour = here;
        else if (here != colour) return QColor();
    }
    return colour;
}

// Releases the analysis it holds when the test says so, or at the latest when it ends.
struct Gate {
    std::promise<void> promise;
    // Initialised from `promise`, so it has to be declared after it. Once the value is set, later
    // waits return at once, which lets a second analysis pass the same hook without stopping.
    std::shared_future<void> opened = promise.get_future().share();
    bool released = false;
    std::thread::id thread;            // where the analysis waits ...
    std::atomic<bool> reached{false};  // ... once it does

    void release()
    {
        // A second set_value would throw std::future_error, and both the test and the destructor
        // call release, so the flag lets the first call through alone.
        if (!released) promise.set_value();
        released = true;
    }
    ~Gate() { release(); }
};

// The data give one group in each state: station 2 group 1 is 告警 through its capacity test,
// station 1 group 1 is 关注 through cell 5, and station 1 group 2 is 正常. The tests rely on that
// order for their row numbers: 0, 1 and 2.
class HealthWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bmtest::writeSite();
        // A fatal assertion inside a helper returns from the helper alone, so SetUp has to ask and
        // stop by itself before it fills a store for a site that was not written.
        if (HasFatalFailure()) return;
        bm::CurUser = userOf("admin", 1);
        // The store stays open during the test, so the window reads a file that another connection
        // holds. Tests that remove or overwrite History.db close it first.
        ASSERT_TRUE(history.open(root / "History.db"));
        std::vector<bm::store::StoredRecord> steady, climbing;
        for (int d = 0; d < kDays; ++d) {
            std::vector<std::uint16_t> rst(24);
            // Cells read 1000, 1010 or 1020 by position and keep that value on each day: they
            // differ from one another but have no trend.
            for (std::size_t i = 0; i < rst.size(); ++i) rst[i] = static_cast<std::uint16_t>(1000 + 10 * (i % 3));
            // Pushed before cell 5 is overwritten below. cellRecord takes the words by value, so
            // the later change does not reach the steady record.
            steady.push_back(bmtest::cellRecord(bm::LogKind::Rst, at(d), rst));
            // Cell 5 of 一号站 1#电池组 climbs 12 µΩ a day from day 5: 1300, +30 %, on the last.
            rst[4] = static_cast<std::uint16_t>(1000 + 12 * std::max(0, d - 4));
            climbing.push_back(bmtest::cellRecord(bm::LogKind::Rst, at(d), rst));
        }
        ASSERT_TRUE(history.put(HistoryKind::Rst, 1, 1, climbing));
        ASSERT_TRUE(history.put(HistoryKind::Rst, 1, 2, steady));
        ASSERT_TRUE(history.put(HistoryKind::Rst, 2, 1, steady));
        // 780 tenths of an Ah appear in the window as 78.0 %. The test starts on day 28 at 09:00,
        // and capacityRecord ends it 8 hours later, at 17:00.
        ASSERT_TRUE(history.put(HistoryKind::Cap, 2, 1, {bmtest::capacityRecord(at(kDays - 2, 9), 780)}));
    }
    // CurUser is global to the program, so it is reset here to keep one test's user out of the
    // next.
    void TearDown() override { bm::CurUser = {}; }

    // The window starts an analysis from its constructor, so this waits for that one to end. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TfrmBatteryHealth> open(TfrmBatteryHealth::Sources sources = TfrmBatteryHealth::defaultSources())
    {
        auto w = std::make_unique<TfrmBatteryHealth>(std::move(sources));
        EXPECT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
        return w;
    }

    // Chooses a row of the groups and waits for its chart.
    static void chooseGroup(TfrmBatteryHealth& w, int row)
    {
        auto* groups = bmtest::named<QTableWidget>(w, "sgGroups");
        groups->setCurrentCell(row, 0);
        EXPECT_TRUE(bmtest::runUntil([&] { return !w.chart().empty(); }));
    }

    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its file.
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bm::store::HistoryStore history;
};

}  // namespace

TEST_F(HealthWindowTest, Groups_WeakestFirst_InTheirStatesColours_TheWeakestChosen)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("电池健康"));
    const auto* g = bmtest::named<QTableWidget>(*w, "sgGroups");
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), QStringLiteral("站点"));

    // 告警 comes before 关注, so this group leads through its capacity test although its resistances
    // are as steady as those of the last group.
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Station), QStringLiteral("二号站"));
    EXPECT_EQ(text(g, 0, HealthGroupColumn::State), QStringLiteral("告警"));
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Capacity), QStringLiteral("78.0"));
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Reasons), QStringLiteral("容量测试 78.0%，建议更换"));
    EXPECT_EQ(rowColour(g, 0), QColor(Qt::red));

    EXPECT_EQ(text(g, 1, HealthGroupColumn::Station), QStringLiteral("一号站"));
    EXPECT_EQ(text(g, 1, HealthGroupColumn::Group), QStringLiteral("1#电池组"));
    EXPECT_EQ(text(g, 1, HealthGroupColumn::State), QStringLiteral("关注"));
    EXPECT_EQ(text(g, 1, HealthGroupColumn::WorstCell), QStringLiteral("5"));
    // (1300 - 1000) / 1000 = +30.0 %, from the last reading and the level the cell held on days 0
    // to 4.
    EXPECT_EQ(text(g, 1, HealthGroupColumn::Deviation), QStringLiteral("+30.0"));
    EXPECT_TRUE(text(g, 1, HealthGroupColumn::Slope).startsWith('+'));
    // The day moves with the current date, as the readings do, so the test asks for a valid date
    // and not for a fixed one.
    EXPECT_TRUE(QDate::fromString(text(g, 1, HealthGroupColumn::Forecast), "yyyy-MM-dd").isValid());
    EXPECT_EQ(text(g, 1, HealthGroupColumn::Reasons), QStringLiteral("#5 内阻超基准 +30.0%"));
    EXPECT_EQ(rowColour(g, 1), kOrange);

    EXPECT_EQ(text(g, 2, HealthGroupColumn::Group), QStringLiteral("2#电池组"));
    EXPECT_EQ(text(g, 2, HealthGroupColumn::State), QStringLiteral("正常"));
    // A flat line reaches no level, so there is no day to show and the column holds a dash.
    EXPECT_EQ(text(g, 2, HealthGroupColumn::Forecast), QStringLiteral("-"));
    EXPECT_FALSE(rowColour(g, 2).isValid());

    // Compared as a prefix, because what follows is the time of the analysis and differs from run
    // to run.
    EXPECT_TRUE(bmtest::named<QLabel>(*w, "lblStatus")->text().startsWith(QStringLiteral("共 3 组: 告警 1, 关注 1; 分析于 ")));
    // At first the weakest group with its cells.
    EXPECT_EQ(g->currentRow(), 0);
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgCells")->rowCount(), 24);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HealthWindowTest, Filters_ByStationAndByState)
{
    auto w = open();
    auto* station = bmtest::named<QComboBox>(*w, "cbStation");
    auto* state = bmtest::named<QComboBox>(*w, "cbState");
    const auto* g = bmtest::named<QTableWidget>(*w, "sgGroups");
    // 全部 and the two stations. Two groups share 一号站, which is listed once.
    ASSERT_EQ(station->count(), 3);
    EXPECT_EQ(station->itemText(0), QStringLiteral("全部"));
    EXPECT_EQ(station->itemText(1), QStringLiteral("一号站"));
    EXPECT_EQ(state->itemText(1), QStringLiteral("告警"));

    station->setCurrentIndex(1);
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Group), QStringLiteral("1#电池组"));
    EXPECT_EQ(text(g, 1, HealthGroupColumn::Group), QStringLiteral("2#电池组"));
    // The group chosen is not shown: no cells, no chart.
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgCells")->rowCount(), 0);
    EXPECT_EQ(bmtest::named<QLabel>(*w, "lblChart")->text(), QStringLiteral("选择单体查看内阻趋势"));

    // Looked up by its label, so the test does not depend on the order of the states. Both filters
    // now apply together: 一号站 and 关注 leave one group.
    state->setCurrentIndex(state->findText(QStringLiteral("关注")));
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_EQ(text(g, 0, HealthGroupColumn::WorstCell), QStringLiteral("5"));
    // The station goes back to 全部 first: the 告警 group belongs to 二号站 and would stay hidden while
    // 一号站 is chosen.
    station->setCurrentIndex(0);
    state->setCurrentIndex(state->findText(QStringLiteral("告警")));
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Station), QStringLiteral("二号站"));
    state->setCurrentIndex(state->findText(QStringLiteral("正常")));
    EXPECT_EQ(w->shownGroups().size(), 1u);

    // Kept across an analysis.
    w->btnRefreshClick();
    // The refresh fills the table anew from a new result, so the filter has to be applied to it
    // again for the single row below to hold.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
    EXPECT_EQ(state->currentText(), QStringLiteral("正常"));
    EXPECT_EQ(g->rowCount(), 1);
}

TEST_F(HealthWindowTest, AGroupsCells_WeakestFirst_ACellsChart_ReadingsBaselineLevelsFitAndForecast)
{
    auto w = open();
    // Row 1 of the weakest-first order is 一号站 1#电池组, the group with the climbing cell.
    chooseGroup(*w, 1);
    const auto* cells = bmtest::named<QTableWidget>(*w, "sgCells");
    ASSERT_EQ(cells->rowCount(), 24);
    EXPECT_EQ(text(cells, 0, HealthCellColumn::Cell), QStringLiteral("5"));
    EXPECT_EQ(text(cells, 0, HealthCellColumn::State), QStringLiteral("关注"));
    EXPECT_EQ(text(cells, 0, HealthCellColumn::Baseline), QStringLiteral("1000.0"));
    EXPECT_EQ(text(cells, 0, HealthCellColumn::Last), QStringLiteral("1300.0"));
    // The date of the newest reading, day 29, not the date of the analysis.
    EXPECT_EQ(text(cells, 0, HealthCellColumn::LastDate), kDay0.addDays(kDays - 1).toString("yyyy-MM-dd"));
    EXPECT_EQ(text(cells, 0, HealthCellColumn::Deviation), QStringLiteral("+30.0"));
    EXPECT_EQ(text(cells, 0, HealthCellColumn::Reasons), QStringLiteral("内阻超基准 +30.0%"));
    EXPECT_EQ(rowColour(cells, 0), kOrange);
    EXPECT_EQ(text(cells, 1, HealthCellColumn::State), QStringLiteral("正常"));
    EXPECT_FALSE(rowColour(cells, 1).isValid());
    EXPECT_EQ(cells->currentRow(), 0);  // the weakest cell's chart at once

    auto* chart = bmtest::named<HealthTrendChart>(*w, "chtTrend");
    EXPECT_EQ(chart->srsReadings->count(), kDays);
    EXPECT_EQ(chart->srsBaseline->count(), 2);
    ASSERT_EQ(chart->srsWatch->count(), 2);
    // The levels follow from the baseline of 1000: 1200 is 20 % above it and the alarm's 1500 is
    // 50 % above it. At 1300 the cell lies between them, hence 关注.
    EXPECT_DOUBLE_EQ(chart->srsWatch->at(0).y(), 1200);
    ASSERT_EQ(chart->srsAlarm->count(), 2);
    EXPECT_DOUBLE_EQ(chart->srsAlarm->at(1).y(), 1500);
    EXPECT_EQ(chart->srsFit->count(), 2);
    EXPECT_EQ(chart->srsForecast->count(), 2);
    ASSERT_EQ(chart->srsForecastMark->count(), 1);
    // The forecast is a whole day, the first on which the fitted line has reached 1500, so the
    // line may already stand a little above the level there.
    EXPECT_GE(chart->srsForecastMark->at(0).y(), 1500);
    // The x axis counts milliseconds since the epoch. Turned back into a date, the mark must fall
    // on the very day the analysis gives for this cell.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(chart->srsForecastMark->at(0).x())).date(),
              w->shownGroups()[1].cells.front().forecast);
    const QString caption = bmtest::named<QLabel>(*w, "lblChart")->text();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("一号站 1#电池组 第5节 内阻(uΩ)"))) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("达到告警")));

    // A cell that holds steady: its readings and levels, a flat line, no forecast.
    bmtest::named<QTableWidget>(*w, "sgCells")->setCurrentCell(5, 0);
    // The selection above is row 5 of the table, not cell 5, which sits in row 0. The other 23
    // cells are steady, so it does not matter which of them is in that row.
    EXPECT_EQ(chart->srsReadings->count(), kDays);
    EXPECT_EQ(chart->srsFit->count(), 2);
    EXPECT_EQ(chart->srsForecast->count(), 0);
    EXPECT_EQ(chart->srsForecastMark->count(), 0);
    EXPECT_EQ(w->chart().readings.size(), static_cast<std::size_t>(kDays));
}

TEST_F(HealthWindowTest, SetBaseline_AnOperatorCannot)
{
    // Replaces the administrator from SetUp, and does so before the window is built, so that the
    // window opens for an operator.
    bm::CurUser = userOf("op", 0);
    auto w = open();
    chooseGroup(*w, 1);
    auto* button = bmtest::named<QPushButton>(*w, "btnBaseline");
    EXPECT_EQ(button->text(), QStringLiteral("设为基准"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("仅管理员可设为基准"));
    // A disabled button ignores click(), so the slot is called directly. This shows that the slot
    // refuses by itself and does not rely on the button's state.
    w->btnBaselineClick();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"仅管理员可设为基准"});
    EXPECT_FALSE(w->analysing());
    // Opens the same file through a connection of its own, so what is checked is what was stored
    // and not what the window holds in memory.
    bm::store::BaselineMarks marks;
    ASSERT_TRUE(marks.open(root / "History.db"));
    EXPECT_TRUE(marks.all().value.empty());
}

TEST_F(HealthWindowTest, SetBaseline_AnAdministratorConfirms_TheMarkIsKept_TheGroupAnalysedFromIt)
{
    auto w = open();
    chooseGroup(*w, 1);
    auto* button = bmtest::named<QPushButton>(*w, "btnBaseline");
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(bmtest::named<QDateEdit>(*w, "dtBaselineFrom")->date(), QDate::currentDate());
    bmtest::named<QComboBox>(*w, "cbBaselineScope")->setCurrentIndex(1);  // the cell chosen: 5
    // Day 20 lies inside the readings, which leaves ten of them, days 20 to 29, from which to take
    // a new baseline.
    const QDate from = kDay0.addDays(20);
    bmtest::named<QDateEdit>(*w, "dtBaselineFrom")->setDate(from);
    const std::string question =
        "一号站 1#电池组 第5节单体\n自 " + from.toString("yyyy-MM-dd").toStdString() + " 起的读数重新取内阻基准，确定吗？";

    // Answers are set before the click because the box is shown and answered while click() runs.
    // With No, neither a mark nor an analysis may follow.
    dialogs.answers = {bm::DlgResult::No};
    button->click();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{question});
    EXPECT_FALSE(w->analysing());
    bm::store::BaselineMarks marks;
    ASSERT_TRUE(marks.open(root / "History.db"));
    EXPECT_TRUE(marks.all().value.empty());

    dialogs.answers = {bm::DlgResult::Yes};
    button->click();
    // The click returns while the analysis is still going; its result arrives later through the
    // event loop, which runUntil keeps turning.
    EXPECT_TRUE(w->analysing());
    ASSERT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
    const auto kept = marks.all().value;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].tsId, 1);
    EXPECT_EQ(kept[0].groupId, 1);
    // Cells count from 1 here, which leaves 0 free to stand for the whole group further down.
    EXPECT_EQ(kept[0].cell, 5);
    EXPECT_EQ(kept[0].from, from);
    EXPECT_EQ(kept[0].setBy, "admin");
    // One question per click. Success is reported in the status label, so a third box would be an
    // error.
    EXPECT_EQ(dialogs.shown.size(), 2u);

    // Cell 5 against the median of its readings from that day: 1216, so 1300 is +6.9 %: 正常.
    const auto* cells = bmtest::named<QTableWidget>(*w, "sgCells");
    // With its new baseline cell 5 is no longer 关注, so it is looked up by number instead of being
    // expected in row 0.
    int row = -1;
    for (int r = 0; r < cells->rowCount(); ++r)
        if (text(cells, r, HealthCellColumn::Cell) == QStringLiteral("5")) row = r;
    ASSERT_GE(row, 0);
    // Days 20 to 24 read 1192, 1204, 1216, 1228 and 1240, whose median is 1216. Over all ten
    // readings to day 29 it would be 1246, so this value also shows that the later climb does not
    // enter the baseline. At +6.9 % the cell stays under the 20 % level.
    EXPECT_EQ(text(cells, row, HealthCellColumn::Baseline), QStringLiteral("1216.0"));
    EXPECT_EQ(text(cells, row, HealthCellColumn::BaselineFrom), from.toString("yyyy-MM-dd"));
    EXPECT_EQ(text(cells, row, HealthCellColumn::State), QStringLiteral("正常"));
    EXPECT_TRUE(bmtest::named<QLabel>(*w, "lblStatus")
                    ->text()
                    .startsWith(QStringLiteral("已设为基准: 一号站 1#电池组 第5节 自 %1 (admin); ")
                                    .arg(from.toString("yyyy-MM-dd"))));

    // The whole group: cell 0.
    bmtest::named<QComboBox>(*w, "cbBaselineScope")->setCurrentIndex(0);
    button->click();
    ASSERT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
    // The mark for the whole group is added beside the one for cell 5 and does not replace it.
    ASSERT_EQ(marks.all().value.size(), 2u);
    EXPECT_EQ(marks.all().value[1].cell, 0);
    EXPECT_EQ(dialogs.shown.back().text,
              "一号站 1#电池组 全部单体\n自 " + from.toString("yyyy-MM-dd").toStdString() + " 起的读数重新取内阻基准，确定吗？");
}

TEST_F(HealthWindowTest, TheAnalysisRunsOffTheUiThread_TheWindowSaysSoAndAnswersMeanwhile)
{
    // Declared before the window because the hook holds it by reference, so it outlives the
    // window.
    Gate gate;
    auto sources = TfrmBatteryHealth::defaultSources();
    sources.beforeAnalysis = [&gate] {
        gate.thread = std::this_thread::get_id();
        // Stored after `thread`: once the UI thread sees `reached` as true, it may read the thread
        // id without a data race.
        gate.reached = true;
        gate.opened.wait();
    };
    // Built here and not through open(), which would wait for an analysis that the gate is
    // holding.
    auto w = std::make_unique<TfrmBatteryHealth>(sources);
    int analysed = 0;
    // Connecting after construction misses no signal, since the first analysis cannot finish until
    // the gate opens.
    QObject::connect(w.get(), &TfrmBatteryHealth::analysed, [&] { ++analysed; });
    EXPECT_TRUE(w->analysing());
    EXPECT_EQ(bmtest::named<QLabel>(*w, "lblStatus")->text(), QStringLiteral("正在分析…"));
    // As the button is disabled during an analysis, the second request below calls its slot
    // directly.
    EXPECT_FALSE(bmtest::named<QPushButton>(*w, "btnRefresh")->isEnabled());
    EXPECT_FALSE(bmtest::named<QPushButton>(*w, "btnBaseline")->isEnabled());
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgGroups")->rowCount(), 0);

    // The UI thread goes on: its timers fire and its controls answer while the analysis waits.
    bool fired = false;
    // A zero timer fires from the event loop, so it would stay silent if the analysis blocked the
    // UI thread.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(bmtest::runUntil([&] { return fired; }));
    // The filter is set while there are no groups yet and has to hold when the result comes: one
    // row is left at the end.
    bmtest::named<QComboBox>(*w, "cbState")->setCurrentIndex(1);
    ASSERT_TRUE(bmtest::runUntil([&] { return gate.reached.load(); }));
    EXPECT_NE(gate.thread, std::this_thread::get_id());
    EXPECT_TRUE(w->analysing());
    // Asked again meanwhile: once more after this one.
    w->btnRefreshClick();

    gate.release();
    // The held analysis ends, then the one asked for meanwhile runs through the open gate, which
    // makes two signals. Requiring `analysing` to be false as well shows that no further one is
    // queued.
    ASSERT_TRUE(bmtest::runUntil([&] { return analysed == 2 && !w->analysing(); }));
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgGroups")->rowCount(), 1);  // 告警 only
    EXPECT_TRUE(bmtest::named<QPushButton>(*w, "btnRefresh")->isEnabled());
}

TEST_F(HealthWindowTest, NoHistoryDb_SaidInTheWindow_NoFileMade_TheGroupsWithoutReadings)
{
    // Closed first, since Windows does not let an open file be removed. The -wal and -shm files
    // are SQLite's companions of the database and go with it; remove() accepts one that is not
    // there.
    history.close();
    for (const char* f : {"History.db", "History.db-wal", "History.db-shm"}) std::filesystem::remove(root / f);
    auto w = open();
    EXPECT_EQ(bmtest::named<QLabel>(*w, "lblStatus")->text(),
              QStringLiteral("尚无历史数据: %1 不存在").arg(QString::fromStdString((root / "History.db").string())));
    const auto* g = bmtest::named<QTableWidget>(*w, "sgGroups");
    ASSERT_EQ(g->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(text(g, r, HealthGroupColumn::State), QStringLiteral("正常"));
        EXPECT_EQ(text(g, r, HealthGroupColumn::WorstCell), QStringLiteral("-"));
    }
    // With no readings the three groups are equal in state, and 一号站 comes first.
    EXPECT_EQ(text(g, 0, HealthGroupColumn::Station), QStringLiteral("一号站"));
    bmtest::named<QTableWidget>(*w, "sgGroups")->setCurrentCell(1, 0);
    auto* cells = bmtest::named<QTableWidget>(*w, "sgCells");
    // The 24 rows come from the site's description of the group, not from readings, so they are
    // there without a database.
    EXPECT_EQ(cells->rowCount(), 24);
    cells->setCurrentCell(0, 0);
    EXPECT_TRUE(w->chart().empty());
    EXPECT_TRUE(bmtest::named<QLabel>(*w, "lblChart")->text().contains(QStringLiteral("无内阻读数")));
    w->btnRefreshClick();
    ASSERT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
    // SQLite creates a missing file by default when it opens one, so two analyses without a trace
    // of the file show that looking for history does not make it.
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HealthWindowTest, DamagedHistoryDb_SaidInRed_NeverInABox)
{
    history.close();
    for (const char* f : {"History.db-wal", "History.db-shm"}) std::filesystem::remove(root / f);
    // A database starts with SQLite's fixed header text. This file exists and is not empty but
    // lacks it, so it takes the path of an unreadable file, not that of a missing one.
    bmtest::writeFileBytes(root / "History.db", std::string(4096, 'x'));
    auto w = open();
    const auto* label = bmtest::named<QLabel>(*w, "lblStatus");
    EXPECT_TRUE(label->text().contains(QStringLiteral("无法读取历史数据: "))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("History.db")));
    EXPECT_TRUE(label->styleSheet().contains(QStringLiteral("red")));
    // The groups come from the site and stay listed even when their history cannot be read.
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgGroups")->rowCount(), 3);
    // Repeats the failure, as a box that came up at a later analysis would otherwise go unnoticed.
    for (int i = 0; i < 2; ++i) {
        w->btnRefreshClick();
        ASSERT_TRUE(bmtest::runUntil([&] { return !w->analysing(); }));
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HealthWindowTest, PrintAndExport_TheGroupsShownAndTheChosenGroupsCells_ThroughTheReportLayer)
{
    bmtest::RecordingReportOutput output;
    auto w = open();
    chooseGroup(*w, 1);
    bmtest::named<QPushButton>(*w, "btnPrint")->click();
    ASSERT_EQ(output.previewed.size(), 1u);
    const std::string doc = bmtest::dumpDocument(output.previewed[0]);
    // The heading names both filters and counts the groups shown by state, as the status label
    // does.
    EXPECT_NE(doc.find("站点: 全部   状态: 全部   共 3 组: 告警 1, 关注 1"), std::string::npos) << doc;
    EXPECT_NE(doc.find("二号站 | 1#电池组 | 告警 | "), std::string::npos) << doc;
    EXPECT_NE(doc.find("一号站 | 1#电池组 | 关注 | 5 | +30.0 | "), std::string::npos) << doc;
    EXPECT_NE(doc.find("电池健康 一号站 1#电池组 单体"), std::string::npos) << doc;
    EXPECT_NE(doc.find("5 | 关注 | 1000.0 | - | 1300.0 | "), std::string::npos) << doc;

    bmtest::named<QComboBox>(*w, "cbStation")->setCurrentIndex(2);  // 二号站: the group chosen is not shown
    bmtest::named<QPushButton>(*w, "btnExport")->click();
    ASSERT_EQ(output.exported.size(), 1u);
    const auto& sheet = output.exported[0];
    EXPECT_EQ(sheet.name(), "电池健康");
    // The counts follow the filter: with 二号站 alone the 关注 group drops out and its count falls to
    // 0.
    EXPECT_NE(sheet.title()->text.find("站点: 二号站   状态: 全部   共 1 组: 告警 1, 关注 0"), std::string::npos);
    EXPECT_EQ(sheet.text(3, 1), "二号站");
    EXPECT_EQ(sheet.text(3, 8), "78.0");
    // Rows 4 and 5 are empty because the chosen group is hidden by the filter, so no table of its
    // cells follows the single group row.
    EXPECT_EQ(sheet.text(4, 1), "");
    EXPECT_EQ(sheet.text(5, 1), "");
    EXPECT_TRUE(dialogs.shown.empty());
}
