// What the "数据采集" window shows, without a screen: the kinds' titles, the lines of status rows
// with the group file's names, and the settings line.
#include <gtest/gtest.h>

#include "collect/CollectStatusView.h"
#include "platform/Ini.h"
#include "registry/RecordStore.h"
#include "support/SiteFixtures.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace bm::collect;
using store::CollectStatusRow;

namespace {

// Checks the texts of the collection window by calling the view's plain functions, with no window
// made. GroupNames, read from a group file in a temporary root, goes into collectStatusLine, which
// turns a status row into cells, a failing flag and an error kept aside. collectSettingsText is
// compared as a whole sentence, so a change of wording, kind order or default interval shows up
// here. Tests that use RecordStore make their TempRoot first.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

CollectSettings settingsOf(const std::string& ini)
{
    return CollectSettings::read(IniFile::parse("[Collect]\n" + ini));
}

}  // namespace

TEST(CollectKindTitle, EveryKindIsCalledAsItsHistoryWindowIsCaptioned)
{
    const std::vector<std::pair<HistoryKind, std::string>> cases{
        {HistoryKind::Vol, "单体电压历史记录"}, {HistoryKind::Rst, "单体内阻历史记录"},
        {HistoryKind::GroupVi, "组压电流历史记录"}, {HistoryKind::Tmpr, "电池温度历史"},
        {HistoryKind::Inter, "连接条电阻历史"},   {HistoryKind::Cap, "电池容量记录"},
        {HistoryKind::Month, "月分析报告"},       {HistoryKind::Event, "事件顺序记录"},
        {HistoryKind::Alarm, "报警记录"},
    };
    // Ties the list to the number of kinds, so a new kind without a title here fails instead of
    // going unchecked.
    ASSERT_EQ(cases.size(), std::size(store::kHistoryKinds));
    for (const auto& [kind, title] : cases) EXPECT_EQ(collectKindTitle(kind), title) << store::historyKindName(kind);
}

TEST(CollectStatusLine, NamesFromTheGroupFile_NumbersForWhatItLacks_NeverAsDash)
{
    bmtest::TempRoot root;
    bmtest::writeSite();
    // A fatal assertion inside a helper ends only that helper, so the test has to stop itself.
    if (HasFatalFailure()) return;
    const GroupNames names = GroupNames::read(RecordStore());
    ASSERT_TRUE(names.error.empty()) << names.error;

    CollectStatusRow ok{1, 2, HistoryKind::GroupVi, at("2026-12-10 08:00:05"), at("2026-12-10 08:00:05"), 3, 40, 0, ""};
    const auto line = collectStatusLine(ok, names);
    EXPECT_EQ(line.cells, (std::vector<std::string>{"一号站", "2#电池组", "组压电流历史记录 (groupvi)",
                                                    "2026-12-10 08:00:05", "2026-12-10 08:00:05", "3", "40", "0", ""}));
    EXPECT_FALSE(line.failing);
    // Titles and cells are separate lists matched by position, so they must stay equally long.
    EXPECT_EQ(collectColumnTitles().size(), line.cells.size());

    // Station 7 and group 9 have no names in the site, so their numbers are shown. The invalid
    // second time, the last success, becomes "-" and its cell stands before that of the last
    // attempt.
    CollectStatusRow never{7, 9, HistoryKind::Cap, at("2026-12-10 09:00:00"), QDateTime(), 0, 0, 2, "超时"};
    const auto failing = collectStatusLine(never, names);
    EXPECT_EQ(failing.cells, (std::vector<std::string>{"#7", "#9", "电池容量记录 (cap)", "-", "2026-12-10 09:00:00",
                                                       "0", "0", "2", "超时"}));
    EXPECT_TRUE(failing.failing);
    EXPECT_TRUE(failing.pastError.empty());
}

TEST(CollectStatusLine, AnErrorFromBeforeASuccessIsKeptAside_NotShownAsTheReason)
{
    // Zero failures in a row with an error text still stored: the text belongs to an earlier
    // failure, so it must not fill the error cell.
    CollectStatusRow row{1, 1, HistoryKind::Event, at("2026-12-10 10:00:00"), at("2026-12-10 10:00:00"), 0, 12, 0,
                         "读取失败"};
    const auto line = collectStatusLine(row, GroupNames{});
    EXPECT_FALSE(line.failing);
    EXPECT_EQ(line.cells[static_cast<int>(CollectColumn::LastError)], "");
    EXPECT_EQ(line.pastError, "读取失败");
}

TEST(GroupNames, AGroupFileThatCannotBeRead_NamesNothingAndSaysWhy)
{
    bmtest::TempRoot root;
    std::filesystem::create_directories(root / "Data");
    // A folder where the group file should be: reading it fails.
    std::filesystem::create_directories(RecordStore().groupRecordFile().path());
    const GroupNames names = GroupNames::read(RecordStore());
    EXPECT_FALSE(names.error.empty());
    EXPECT_EQ(names.group(1, 1), "#1");
}

TEST(CollectSettingsText, DefaultsEachKindsIntervalAndNoQuietWindow)
{
    EXPECT_EQ(collectSettingsText(CollectSettings{}),
              "采集设置 (Collect.ini)：单体电压历史记录 每天，单体内阻历史记录 每天，组压电流历史记录 每6小时，"
              "电池温度历史 每天，连接条电阻历史 每天，电池容量记录 每天，月分析报告 每天，事件顺序记录 每小时，"
              "报警记录 每小时；无静默时段");
}

TEST(CollectSettingsText, KindsNotCollected_OwnIntervals_QuietWindow_AndRefusedValuesCounted)
{
    // 90m is not a whole number of hours and stays in minutes; 2w is shown in weeks, not as 14
    // days. alarm = abc is refused, so the kind keeps its hourly default and makes up the 1 in the
    // closing count.
    const auto s = settingsOf("vol = off\nrst = 90m\ngroupvi = 2w\ntmpr = 3d\nalarm = abc\nquiet = 22:00-06:00\n");
    EXPECT_EQ(collectSettingsText(s),
              "采集设置 (Collect.ini)：单体电压历史记录 不采集，单体内阻历史记录 每90分钟，组压电流历史记录 每2周，"
              "电池温度历史 每3天，连接条电阻历史 每天，电池容量记录 每天，月分析报告 每天，事件顺序记录 每小时，"
              "报警记录 每小时；静默时段 22:00-06:00 (不采集)；1 项设置无效，已用默认值");
}

TEST(CollectSettingsText, ADeskCollectsNothingWhateverTheFileSays)
{
    // The second argument, false, stands for a machine that does not collect; the valid vol line
    // must then leave no trace in the text.
    EXPECT_EQ(collectSettingsText(settingsOf("vol = 1h\n"), false),
              "本机为监视台，不采集；下表为 History.db 中已有的采集状态");
}
