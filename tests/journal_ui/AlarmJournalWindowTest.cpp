// The journal window offscreen: waiting alarms first and red, the filters, the counts, the
// acknowledgement handed to the writer, and what it prints and exports.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "journal/JournalReport.h"
#include "journal/UAlarmJournal.h"
#include "registry/RunState.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm::journal;

namespace {

const GroupRef kG1{1, 1, "一号站", "1#电池组"};
// Same group number and name as kG1, so only the station tells the two apart.
const GroupRef kG2{2, 1, "二号站", "1#电池组"};

// A text that does not match the format gives an invalid QDateTime, not an error.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

// SetUp fills a journal file and open() shows it in a window whose acknowledgement callback just
// records its arguments. Nothing is stored by it, so in these tests an acknowledged row stays
// waiting in the file.
struct AlarmJournalWindowTest : ::testing::Test {
    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    std::vector<std::vector<std::int64_t>> acked;
    std::vector<std::pair<int, int>> ackedGroups;
    std::vector<std::string> notes;

    // Ids count up from 1 in the order written, and the tests quote them, so a row inserted in
    // between shifts the expectations. Raised alarms wait for acknowledgement; recoveries and link
    // changes do not. With row 2 acknowledged, 1 and 7 are left waiting.
    void SetUp() override
    {
        AlarmJournal j;
        ASSERT_TRUE(j.open(root / "History.db"));
        ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0011, at("2026-12-10 08:00:00")));  // 1, 2
        ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0001, at("2026-12-10 09:00:00")));  // 3 组压 恢复
        ASSERT_TRUE(j.recordLink(kG2, false, at("2026-12-11 10:00:00")));        // 4
        ASSERT_TRUE(j.recordLink(kG2, true, at("2026-12-11 10:05:00")));         // 5
        ASSERT_TRUE(j.recordLink(kG2, false, at("2026-12-12 10:00:00")));        // 6
        ASSERT_TRUE(j.recordAlarmWord(kG2, 0x0080, at("2026-12-12 11:00:00")));  // 7
        ASSERT_TRUE(j.acknowledge({2}, "operator1", "已处理", at("2026-12-10 08:30:00")));
        // A global that outlives the test; it is set again before each one.
        bm::CurUser.UserName = "operator1";
    }

    // The dates are set explicitly so that the rows of December 2026 are in range whatever day the
    // test runs, and the query is repeated to apply them. The callback uses the fixture, which
    // must outlive the window.
    std::unique_ptr<TfrmAlarmJournal> open()
    {
        auto w = std::make_unique<TfrmAlarmJournal>(
            root / "History.db", [this](const std::vector<std::int64_t>& ids, std::optional<std::pair<int, int>> g,
                                        const std::string& note) {
                acked.push_back(ids);
                if (g) ackedGroups.push_back(*g);
                notes.push_back(note);
            });
        w->dtpFrom->setDate(QDate(2026, 12, 1));
        w->dtpTo->setDate(QDate(2026, 12, 31));
        w->btnQueryClick();
        return w;
    }
};

// Keeps the order of the window's rows, so comparing the result checks the sorting as well as the
// content.
std::vector<std::int64_t> idsText(const TfrmAlarmJournal& w)
{
    std::vector<std::int64_t> ids;
    for (const auto& r : w.rows()) ids.push_back(r.id);
    return ids;
}

// An entry that is not in the box fails the test here. The assertion leaves just this helper, so
// the caller carries on with the box unchanged.
void select(QComboBox* cb, const QString& text)
{
    const int i = cb->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    cb->setCurrentIndex(i);
}

TEST_F(AlarmJournalWindowTest, WaitingFirstInRed_ThenNewestFirst_CountsPerStationAndKind)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("告警日志"));
    // Waiting alarms 7 and 1 come first, newest on top, then the others from 6 down to 2. Table
    // row 2 is therefore link change 6, and table row 6 is the acknowledged alarm 2.
    EXPECT_EQ(idsText(*w), (std::vector<std::int64_t>{7, 1, 6, 5, 4, 3, 2}));
    EXPECT_EQ(w->sgJournal->item(0, 5)->text(), QStringLiteral("告警"));
    EXPECT_EQ(w->sgJournal->item(0, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_NE(w->sgJournal->item(2, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(w->sgJournal->item(6, 6)->text(), QStringLiteral("operator1"));
    EXPECT_EQ(w->sgJournal->item(6, 8)->text(), QStringLiteral("已处理"));
    // 二号站 dropped off the line twice: it heads the counts.
    ASSERT_GE(w->sgCounts->rowCount(), 1);
    EXPECT_EQ(w->sgCounts->item(0, 0)->text(), QStringLiteral("二号站"));
    EXPECT_EQ(w->sgCounts->item(0, 1)->text(), QStringLiteral("通讯"));
    // Rows 4 and 6 are the two losses; the reconnection in row 5 is not counted.
    EXPECT_EQ(w->sgCounts->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("共 7 条, 未确认 2 条"));
    // With the variable set to a file name, the window is also saved there as a picture.
    if (const char* shot = std::getenv("BATTMON_TEST_SHOT")) w->grab().save(shot);
}

TEST_F(AlarmJournalWindowTest, Filters_StationGroupKindStateAcknowledgementAndDates)
{
    auto w = open();
    struct Case {
        const char* what;
        std::function<void(TfrmAlarmJournal&)> set;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases{
        {"station", [](TfrmAlarmJournal& x) { select(x.cbStation, QStringLiteral("一号站")); }, {1, 3, 2}},
        {"group 2: none", [](TfrmAlarmJournal& x) { select(x.cbGroup, QStringLiteral("2#")); }, {}},
        {"kind", [](TfrmAlarmJournal& x) { select(x.cbKind, QStringLiteral("通讯 (连接)")); }, {6, 5, 4}},
        {"state", [](TfrmAlarmJournal& x) { select(x.cbState, QStringLiteral("恢复")); }, {3}},
        {"not acknowledged", [](TfrmAlarmJournal& x) { select(x.cbAck, QStringLiteral("未确认")); }, {7, 1}},
        {"one day",
         [](TfrmAlarmJournal& x) {
             // Both ends are the same day and the whole day counts: 4 (10:00) and 5 (10:05) are
             // found, while 6, a day later, is not.
             x.dtpFrom->setDate(QDate(2026, 12, 11));
             x.dtpTo->setDate(QDate(2026, 12, 11));
         },
         {5, 4}},
    };
    for (const auto& c : cases) {
        // A new window for each case, so that one case's filter does not narrow the next.
        auto fresh = open();
        c.set(*fresh);
        fresh->btnQueryClick();
        EXPECT_EQ(idsText(*fresh), c.ids) << c.what;
    }
}

TEST_F(AlarmJournalWindowTest, Acknowledge_SelectedWaitingRowsWithTheNote_OrTheGroupOfTheCurrentRow)
{
    auto w = open();
    w->sgJournal->selectRow(0);  // 7, waiting
    w->edtNote->setText(QStringLiteral(" 已派人检查 "));
    w->btnAck->click();
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0], std::vector<std::int64_t>{7});
    EXPECT_EQ(notes[0], "已派人检查");
    // The note is emptied once handed over, so it cannot slip into the next acknowledgement.
    EXPECT_TRUE(w->edtNote->text().isEmpty());

    w->sgJournal->selectRow(2);  // 6, a link change: nothing to acknowledge
    w->btnAck->click();
    // Still one call: the click on a row that is not waiting brings up the message and does not
    // reach the callback.
    EXPECT_EQ(acked.size(), 1u);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "请选择未确认的告警!");

    // The group button goes by the current row. Table row 1 holds alarm 1, so station 1, group 1
    // is expected.
    w->sgJournal->setCurrentCell(1, 0);  // row 1 of 一号站-1#电池组
    w->btnAckGroup->click();
    ASSERT_EQ(ackedGroups.size(), 1u);
    EXPECT_EQ(ackedGroups[0], (std::pair<int, int>{1, 1}));
}

TEST_F(AlarmJournalWindowTest, CollectionAlarms_ListedLikeAlarms_FilteredByKind_Acknowledged)
{
    {
        AlarmJournal j;
        ASSERT_TRUE(j.open(root / "History.db"));
        ASSERT_TRUE(j.recordCollect(kG1, bm::store::HistoryKind::GroupVi, "组压电流历史记录", true,
                                    at("2026-12-13 08:00:00")));  // 8
        ASSERT_TRUE(j.recordCollect(kG2, bm::store::HistoryKind::Event, "事件顺序记录", true,
                                    at("2026-12-13 09:00:00")));  // 9
        ASSERT_TRUE(j.recordCollect(kG2, bm::store::HistoryKind::Event, "事件顺序记录", false,
                                    at("2026-12-13 10:00:00")));  // 10
    }
    auto w = open();
    // 9 and 8 join the waiting alarms at the top. 10 is a recovery, so it heads the rest although
    // it is the newest row of all; that makes four waiting out of ten.
    EXPECT_EQ(idsText(*w), (std::vector<std::int64_t>{9, 8, 7, 1, 10, 6, 5, 4, 3, 2}));
    EXPECT_EQ(w->sgJournal->item(0, 4)->text(), QStringLiteral("采集"));
    EXPECT_EQ(w->sgJournal->item(0, 5)->text(), QStringLiteral("告警"));
    EXPECT_EQ(w->sgJournal->item(0, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(w->sgJournal->item(4, 5)->text(), QStringLiteral("恢复"));
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("共 10 条, 未确认 4 条"));
    // Looked for in all rows, since its place depends on how the other counts sort.
    bool counted = false;
    for (int r = 0; r < w->sgCounts->rowCount(); ++r)
        counted = counted || (w->sgCounts->item(r, 0)->text() == QStringLiteral("一号站") &&
                              w->sgCounts->item(r, 1)->text() == QStringLiteral("采集"));
    EXPECT_TRUE(counted);

    select(w->cbKind, QStringLiteral("采集"));
    w->btnQueryClick();
    EXPECT_EQ(idsText(*w), (std::vector<std::int64_t>{9, 8, 10}));
    // With the kind filter on, the page is 9, 8, 10, so table row 1 is alarm 8.
    w->sgJournal->selectRow(1);
    w->btnAck->click();
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0], std::vector<std::int64_t>{8});
    EXPECT_EQ(journalCells(w->rows()[0])[4], "采集");
}

// Table row n is taken to be rows()[n]. The ids are sorted because the selection model promises no
// order.
std::vector<std::int64_t> selectedIds(const TfrmAlarmJournal& w)
{
    std::vector<std::int64_t> ids;
    for (const auto& idx : w.sgJournal->selectionModel()->selectedRows())
        ids.push_back(w.rows()[static_cast<std::size_t>(idx.row())].id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// selectedAfter is the selection expected once alarm 7 is acknowledged: with all rows listed it is
// still on the page and stays selected; with waiting rows only it drops out and nothing is
// selected.
struct AckCase {
    const char* name;
    bool waitingOnly;
    std::vector<std::int64_t> selectedAfter;
};
// GoogleTest finds this by its name and argument type and prints the case's name in messages.
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }
// Combines the filled journal and its helpers with GetParam().
struct AlarmJournalAckTest : AlarmJournalWindowTest, ::testing::WithParamInterface<AckCase> {};

TEST_P(AlarmJournalAckTest, SelectionStaysOnTheAcknowledgedRow_ASecondClickAcknowledgesNothing)
{
    const AckCase& c = GetParam();
    // As the program does it: the writer stores the acknowledgement, then the window reads again.
    TfrmAlarmJournal* shown = nullptr;
    // The callback needs the window, which does not exist yet while its constructor arguments are
    // built. It holds this pointer by reference, and the pointer is set before the first click.
    TfrmAlarmJournal w(root / "History.db",
                       [&](const std::vector<std::int64_t>& ids, std::optional<std::pair<int, int>>, const std::string& note) {
                           acked.push_back(ids);
                           AlarmJournal j;
                           ASSERT_TRUE(j.open(root / "History.db"));
                           ASSERT_TRUE(j.acknowledge(ids, "operator1", note, at("2026-12-13 08:00:00")));
                           // Runs inside the click on btnAck, so the table is filled anew before
                           // that click has returned.
                           shown->btnQueryClick();
                       });
    shown = &w;
    w.dtpFrom->setDate(QDate(2026, 12, 1));
    w.dtpTo->setDate(QDate(2026, 12, 31));
    if (c.waitingOnly) select(w.cbAck, QStringLiteral("未确认"));
    w.btnQueryClick();
    ASSERT_EQ(idsText(w).front(), 7);
    w.sgJournal->selectRow(0);
    w.btnAck->click();
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0], std::vector<std::int64_t>{7});
    EXPECT_EQ(idsText(w).front(), 1);  // the other waiting alarm now heads the page
    EXPECT_EQ(selectedIds(w), c.selectedAfter);

    // Alarm 1 has moved up to table row 0, where 7 was. A selection kept by position would now
    // acknowledge it; the click must find nothing waiting selected and show the message.
    w.btnAck->click();
    EXPECT_EQ(acked.size(), 1u) << "alarm 1 was acknowledged unseen";
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"请选择未确认的告警!"});

    // A new row read in keeps a chosen row chosen as well.
    w.sgJournal->clearSelection();
    // The last row is taken because a new alarm at the top pushes it down: alarm 2 with all rows
    // listed, alarm 1 with waiting rows only.
    w.sgJournal->selectRow(static_cast<int>(w.rows().size()) - 1);
    const std::int64_t chosen = w.rows().back().id;
    AlarmJournal j;
    ASSERT_TRUE(j.open(root / "History.db"));
    // Bit 0 was raised already, so 0x0003 adds one row, for bit 1. It waits and heads the page,
    // and the selection has to follow the id, not the row number.
    ASSERT_TRUE(j.recordAlarmWord(kG1, 0x0003, at("2026-12-14 09:00:00")));
    w.btnQueryClick();
    EXPECT_EQ(selectedIds(w), std::vector<std::int64_t>{chosen});
}

// The lambda makes the case name the test's suffix, so names may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(pages, AlarmJournalAckTest,
                         ::testing::Values(AckCase{"AllRows", false, {7}}, AckCase{"WaitingOnly", true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmJournalWindowTest, PrintAndExport_TheRowsShownAndTheCounts)
{
    auto w = open();
    const auto doc = prepareJournalReport(w->rows(), w->counts(), "2026-12-01 ~ 2026-12-31");
    ASSERT_FALSE(doc.pages.empty());
    std::string all;
    for (const auto& p : doc.pages) all += p.dump();
    EXPECT_NE(all.find("告警日志"), std::string::npos);
    EXPECT_NE(all.find("7 | 2026-12-12 11:00:00 | 二号站 | 1#电池组 | 环境温度 | 告警"), std::string::npos) << all;
    EXPECT_NE(all.find("已处理"), std::string::npos);

    // Sheet rows and columns count from 1. Headings are in row 2, the seven journal rows in 3 to
    // 9, the headings of the counts in 11 and the first count in 12, so another journal row would
    // move the counts down.
    const auto sheet = journalSheet(w->rows(), w->counts(), "2026-12-01 ~ 2026-12-31");
    EXPECT_EQ(sheet.text(2, 2), "时间");
    EXPECT_EQ(sheet.text(3, 1), "7");
    EXPECT_EQ(sheet.text(3, 5), "环境温度");
    EXPECT_EQ(sheet.text(3, 6), "告警");
    EXPECT_EQ(sheet.text(11, 1), "站点");  // counts under the rows
    EXPECT_EQ(sheet.text(12, 1), "二号站");
    EXPECT_EQ(sheet.text(12, 3), "2");
}

}  // namespace
