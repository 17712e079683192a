// The "数据采集" window offscreen, on a real History.db written through the store's status table:
// the rows with their names, failing kinds in red until they succeed, the settings line, a file
// that is missing or damaged said in the window (never a box), the refresh by itself, the filter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "collect/CollectStatusWindow.h"
#include "support/Named.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm::collect;
using bm::store::HistoryKind;

namespace {

QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

QString cell(const QTableWidget* g, int row, CollectColumn c)
{
    // A cell without an item reads as an empty text, the same as an item with no text.
    const auto* item = g->item(row, static_cast<int>(c));
    return item ? item->text() : QString();
}

// Rows in red: those whose every cell is drawn red.
std::vector<int> redRows(const QTableWidget* g)
{
    std::vector<int> red;
    for (int r = 0; r < g->rowCount(); ++r) {
        // One cell that is missing or of another colour is enough to leave the row out of the
        // result.
        bool all = true;
        for (int c = 0; c < g->columnCount(); ++c)
            all = all && g->item(r, c) && g->item(r, c)->foreground().color() == QColor(Qt::red);
        if (all) red.push_back(r);
    }
    return red;
}

// The fixture keeps its own connection to History.db open beside the window, so a test can write a
// new state and then check what a refresh makes of it. The folder is the first member and so
// outlives that connection.
struct CollectStatusWindowTest : ::testing::Test {
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    bm::store::CollectStatus status;

    void SetUp() override
    {
        bmtest::writeSite();
        // A fatal assertion inside a helper only returns from the helper. Without this check the
        // setup would go on with a half written site.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(status.open(root / "History.db"));
        ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-12-10 08:00:00"), 5));
        // A second success for the same station, group and kind updates its row: the last kept
        // count becomes 2 and the total 5 + 2 = 7.
        ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::GroupVi, at("2026-12-10 14:00:00"), 2));
        ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::Event, at("2026-12-10 14:00:01"), 0));
        ASSERT_TRUE(status.recordFailure(2, 1, HistoryKind::Alarm, at("2026-12-10 14:00:02"), "读取7次失败!").ok());
        // Two failures in a row and no success before them, so the failure count is 2 and there is
        // no last success to show.
        ASSERT_TRUE(status.recordFailure(2, 1, HistoryKind::Alarm, at("2026-12-10 15:00:02"), "读取7次失败!").ok());
    }

    // Builds a new window at each call, so files a test writes beforehand are what the window
    // finds on opening. Passing false gives the window of a desk that does not collect.
    std::unique_ptr<TfrmCollectStatus> open(bool collects = true)
    {
        return std::make_unique<TfrmCollectStatus>(TfrmCollectStatus::defaultSources(collects));
    }
};

}  // namespace

TEST_F(CollectStatusWindowTest, RowsOfTheFile_NamedAsTheGroupFileNamesThem_FailingOnesInRed)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("数据采集"));
    const auto* g = bmtest::named<QTableWidget>(*w, "sgCollectStatus");
    // Five recordings but three rows, as the table has one row for each station, group and kind.
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), QStringLiteral("站点"));
    // By station, group and kind (in the kinds' order).
    EXPECT_EQ(cell(g, 0, CollectColumn::Station), QStringLiteral("一号站"));
    EXPECT_EQ(cell(g, 0, CollectColumn::Group), QStringLiteral("1#电池组"));
    EXPECT_EQ(cell(g, 0, CollectColumn::Kind), QStringLiteral("组压电流历史记录 (groupvi)"));
    EXPECT_EQ(cell(g, 0, CollectColumn::LastSuccess), QStringLiteral("2026-12-10 14:00:00"));
    EXPECT_EQ(cell(g, 0, CollectColumn::KeptLast), QStringLiteral("2"));
    EXPECT_EQ(cell(g, 0, CollectColumn::KeptTotal), QStringLiteral("7"));
    EXPECT_EQ(cell(g, 0, CollectColumn::Failures), QStringLiteral("0"));
    EXPECT_EQ(cell(g, 1, CollectColumn::Kind), QStringLiteral("事件顺序记录 (event)"));
    EXPECT_EQ(cell(g, 2, CollectColumn::Station), QStringLiteral("二号站"));
    EXPECT_EQ(cell(g, 2, CollectColumn::Kind), QStringLiteral("报警记录 (alarm)"));
    // A kind that has never succeeded shows a dash here, while its last attempt carries the time
    // of the latest failure.
    EXPECT_EQ(cell(g, 2, CollectColumn::LastSuccess), QStringLiteral("-"));
    EXPECT_EQ(cell(g, 2, CollectColumn::LastAttempt), QStringLiteral("2026-12-10 15:00:02"));
    EXPECT_EQ(cell(g, 2, CollectColumn::Failures), QStringLiteral("2"));
    EXPECT_EQ(cell(g, 2, CollectColumn::LastError), QStringLiteral("读取7次失败!"));
    EXPECT_EQ(redRows(g), std::vector<int>{2});
    EXPECT_TRUE(bmtest::named<QLabel>(*w, "lblStatus")->text().startsWith(QStringLiteral("共 3 项, 失败 1 项")));
    // Opening the window on failing kinds must not raise a message box either.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(CollectStatusWindowTest, AKindThatSucceedsAgain_IsNoLongerRed_ItsOldErrorOnlyInTheTooltip)
{
    // Opened while the alarm kind is still failing, so the refresh has to take the red away again
    // rather than merely not set it.
    auto w = open();
    ASSERT_TRUE(status.recordSuccess(2, 1, HistoryKind::Alarm, at("2026-12-10 16:00:00"), 4));
    bmtest::named<QPushButton>(*w, "btnRefresh")->click();
    const auto* g = bmtest::named<QTableWidget>(*w, "sgCollectStatus");
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_TRUE(redRows(g).empty());
    // redRows() only reports rows that are red throughout, so a row left partly red would pass the
    // check above. This looks at one cell by itself.
    EXPECT_NE(g->item(2, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(cell(g, 2, CollectColumn::Failures), QStringLiteral("0"));
    EXPECT_EQ(cell(g, 2, CollectColumn::LastError), QString());
    // The success clears the cell and the failure count, but the stored error text stays available
    // as a tooltip.
    EXPECT_TRUE(g->item(2, static_cast<int>(CollectColumn::LastError))->toolTip().contains(QStringLiteral("读取7次失败!")));
    EXPECT_EQ(cell(g, 2, CollectColumn::LastSuccess), QStringLiteral("2026-12-10 16:00:00"));
}

TEST_F(CollectStatusWindowTest, SettingsLine_TheScheduleInForce_OrOnADeskThatItCollectsNothing)
{
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nvol = off\ngroupvi = 2h\nquiet = 22:00-06:00\n");
    auto w = open();
    const QString line = bmtest::named<QLabel>(*w, "lblSettings")->text();
    // Ties the label to the text built from the same file. The checks after it pin the wording for
    // a kind that is off, one with an interval and the quiet hours.
    EXPECT_EQ(line.toStdString(), collectSettingsText(CollectSettings::load(root / "Collect.ini")));
    EXPECT_TRUE(line.contains(QStringLiteral("单体电压历史记录 不采集")));
    EXPECT_TRUE(line.contains(QStringLiteral("组压电流历史记录 每2小时")));
    EXPECT_TRUE(line.contains(QStringLiteral("静默时段 22:00-06:00")));

    // Read again at a refresh: an edit shows without reopening.
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nvol = 12h\n");
    // Calls the handler directly, without going through the button.
    w->btnRefreshClick();
    EXPECT_TRUE(bmtest::named<QLabel>(*w, "lblSettings")->text().contains(QStringLiteral("单体电压历史记录 每12小时")));

    // Opened on the same file as the first window: only the settings line differs, and the three
    // recorded rows are still listed.
    auto desk = open(false);
    EXPECT_EQ(bmtest::named<QLabel>(*desk, "lblSettings")->text(),
              QStringLiteral("本机为监视台，不采集；下表为 History.db 中已有的采集状态"));
    EXPECT_EQ(bmtest::named<QTableWidget>(*desk, "sgCollectStatus")->rowCount(), 3);
}

TEST_F(CollectStatusWindowTest, NoHistoryDb_SaysSoInTheWindow_MakesNoFile_ShowsRowsOnceOneIsWritten)
{
    // The connection is closed before the files go, and the -wal and -shm files go with the
    // database so that nothing of the old one is left beside a new one. Removing a file that does
    // not exist is no error here, so the helper works whether or not they are there.
    auto removeFile = [&] {
        status.close();
        for (const char* f : {"History.db", "History.db-wal", "History.db-shm"}) std::filesystem::remove(root / f);
    };
    const QString missing =
        QStringLiteral("尚无采集记录: %1 不存在").arg(QString::fromStdString((root / "History.db").string()));
    removeFile();
    // SQLite creates a missing database by default when it opens one. The window has to avoid
    // that, or a mere look would leave an empty History.db behind.
    auto w = open();
    const auto* g = bmtest::named<QTableWidget>(*w, "sgCollectStatus");
    EXPECT_EQ(g->rowCount(), 0);
    EXPECT_EQ(bmtest::named<QLabel>(*w, "lblStatus")->text(), missing);
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));

    // The collecting side makes the file again while the window stays open, and the next refresh
    // has to find it without a new window.
    ASSERT_TRUE(status.open(root / "History.db"));
    ASSERT_TRUE(status.recordSuccess(1, 2, HistoryKind::Vol, at("2026-12-11 00:00:00"), 1));
    w->btnRefreshClick();
    EXPECT_EQ(g->rowCount(), 1);

    // Removed while the window is open: said again, and the window does not make it anew.
    removeFile();
    // The window has already read the file successfully by now, so this also covers anything it
    // might have kept from that read.
    w->btnRefreshClick();
    EXPECT_EQ(g->rowCount(), 0);
    EXPECT_EQ(bmtest::named<QLabel>(*w, "lblStatus")->text(), missing);
    EXPECT_FALSE(std::filesystem::exists(root / "History.db"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(CollectStatusWindowTest, DamagedHistoryDb_SaidInRedInTheWindow_NoBoxAtAnyRefresh_ReadAgainOnceRepaired)
{
    // Closed and cleared of its side files first, so that the 4096 bytes written next are all
    // there is to read. They do not begin with the SQLite header, so the file is not taken for a
    // database.
    status.close();
    for (const char* f : {"History.db-wal", "History.db-shm"}) std::filesystem::remove(root / f);
    bmtest::writeFileBytes(root / "History.db", std::string(4096, 'x'));
    auto w = open();
    const auto* label = bmtest::named<QLabel>(*w, "lblStatus");
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("无法读取采集状态: "))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("History.db")));
    EXPECT_TRUE(label->styleSheet().contains(QStringLiteral("red")));
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgCollectStatus")->rowCount(), 0);
    // The window refreshes by itself, so a box at each failed read would pile up. Three more
    // failures must still show none.
    for (int i = 0; i < 3; ++i) w->btnRefreshClick();
    EXPECT_TRUE(dialogs.shown.empty());

    // Repaired by replacing the file. The same window and label are used on purpose: the red style
    // must be taken off again, not just be absent from a fresh label.
    std::filesystem::remove(root / "History.db");
    ASSERT_TRUE(status.open(root / "History.db"));
    ASSERT_TRUE(status.recordSuccess(1, 1, HistoryKind::Rst, at("2026-12-11 00:00:00"), 1));
    w->btnRefreshClick();
    EXPECT_EQ(bmtest::named<QTableWidget>(*w, "sgCollectStatus")->rowCount(), 1);
    EXPECT_FALSE(label->styleSheet().contains(QStringLiteral("red")));
}

TEST_F(CollectStatusWindowTest, WhileOpen_ReadsAgainByItselfEvery30Seconds)
{
    auto w = open();
    auto* timer = bmtest::named<QTimer>(*w, "tmrRefresh");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);
    // Station 1, group 2 sorts after both rows of group 1 and before station 2. The new row
    // therefore lands at index 2 and the failing alarm row moves from 2 to 3, which gives the red
    // rows 2 and 3 below.
    ASSERT_TRUE(status.recordFailure(1, 2, HistoryKind::Month, at("2026-12-10 16:00:00"), "设备无应答").ok());
    timer->setInterval(1);  // the next timeout at once: what it does, not when
    const auto* g = bmtest::named<QTableWidget>(*w, "sgCollectStatus");
    // No refresh is called here, so the fourth row can only come from the timer. The wait runs
    // until the row count is reached or runUntil gives up.
    EXPECT_TRUE(bmtest::runUntil([&] { return g->rowCount() == 4; }));
    EXPECT_EQ(cell(g, 2, CollectColumn::Kind), QStringLiteral("月分析报告 (month)"));
    EXPECT_EQ(redRows(g), (std::vector<int>{2, 3}));
}

TEST_F(CollectStatusWindowTest, StationFilter_ShowsOneStationsRows_AndKeepsItAcrossRefreshes)
{
    auto w = open();
    auto* cb = bmtest::named<QComboBox>(*w, "cbStation");
    // The entry for all stations comes first, followed by the two stations.
    ASSERT_EQ(cb->count(), 3);
    EXPECT_EQ(cb->itemText(0), QStringLiteral("全部"));
    EXPECT_EQ(cb->itemText(2), QStringLiteral("二号站"));
    cb->setCurrentIndex(2);
    const auto* g = bmtest::named<QTableWidget>(*w, "sgCollectStatus");
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_EQ(cell(g, 0, CollectColumn::Kind), QStringLiteral("报警记录 (alarm)"));
    // Written for the station being filtered, so the row count has to grow from 1 to 2 at the
    // refresh while the selection stays.
    ASSERT_TRUE(status.recordSuccess(2, 1, HistoryKind::Vol, at("2026-12-10 16:00:00"), 1));
    w->btnRefreshClick();
    EXPECT_EQ(cb->currentText(), QStringLiteral("二号站"));
    EXPECT_EQ(g->rowCount(), 2);
    // Holds the rows that pass the filter, not all four of the file.
    EXPECT_EQ(w->lines().size(), 2u);
    // Back to all stations: the three rows of the setup and the one added here, without another
    // refresh.
    cb->setCurrentIndex(0);
    EXPECT_EQ(g->rowCount(), 4);
}
