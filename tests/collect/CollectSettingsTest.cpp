// Collect.ini: defaults, each form of each key, refused values, the quiet window, when a kind is due.
#include <gtest/gtest.h>

#include "collect/CollectSettings.h"
#include "platform/Ini.h"
#include "support/TempRoot.h"

using namespace bm::collect;
using namespace std::chrono_literals;
using bm::IniFile;
using bm::store::HistoryKind;

namespace {

// Feeds Collect.ini text through CollectSettings and checks what comes out: defaults, parsed
// values, problem messages and due times. Most tests build their settings in memory with
// settingsOf, which puts the section header before the given key lines; the two that call load()
// go through a temporary program root instead. The parameterised suites pair a raw value with its
// expected result, and a refused value must leave both its fallback and exactly one problem
// behind. The due cases pass the present moment in as an argument, so no result depends on when
// the tests run.
CollectSettings settingsOf(const std::string& body) { return CollectSettings::read(IniFile::parse("[Collect]\n" + body)); }

// Text that does not match the format gives an invalid QDateTime, not an error, so a mistyped time
// in a case would be taken as no time at all.
QDateTime at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm"); }

TEST(CollectSettings, MissingFileGivesTheDefaults)
{
    // Made before load(), which takes no path. Nothing is written into the root, so there is no
    // Collect.ini to find, and that must not count as a problem.
    bmtest::TempRoot root;
    const auto s = CollectSettings::load();
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.of(HistoryKind::GroupVi).interval, 6h);
    EXPECT_EQ(s.of(HistoryKind::Event).interval, 1h);
    EXPECT_EQ(s.of(HistoryKind::Alarm).interval, 1h);
    for (auto k : {HistoryKind::Vol, HistoryKind::Rst, HistoryKind::Tmpr, HistoryKind::Inter, HistoryKind::Cap,
                   HistoryKind::Month})
        EXPECT_EQ(s.of(k).interval, 24h) << bm::store::historyKindName(k);
    // Goes over the whole list of kinds, so a kind added later is also held to being collected and
    // kept without limit by default.
    for (auto k : bm::store::kHistoryKinds) {
        EXPECT_TRUE(s.of(k).collected);
        EXPECT_FALSE(s.of(k).keep.has_value());
    }
    EXPECT_FALSE(s.quiet.has_value());
    EXPECT_EQ(s.failures, 3);
}

TEST(CollectSettings, FileInTheProgramRootIsRead)
{
    bmtest::TempRoot root;
    // Section, key and unit are in another letter case than in the other tests, and the spaces
    // around the equals sign come and go, so this also shows that neither matters.
    bmtest::writeFileBytes(root / "Collect.ini", "[collect]\nGroupVI = 2H\nkeep_vol = 1y\nquiet = 22:00-06:00\nfailures=5\n");
    const auto s = CollectSettings::load();
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.of(HistoryKind::GroupVi).interval, 2h);
    // A year is counted as 365 days: 1y is 365 * 24h = 8760h, with no leap day.
    EXPECT_EQ(s.of(HistoryKind::Vol).keep, std::chrono::seconds(365 * 24h));
    // The ends are minutes since midnight, here 1320 and 360. A start greater than the end means
    // the window runs across midnight.
    EXPECT_EQ(s.quiet, (QuietWindow{22 * 60, 6 * 60}));
    EXPECT_EQ(s.failures, 5);
}

// The interval is checked even for a kind switched off: "off" clears collected and leaves the
// default 6h in place.
struct KindCase {
    std::string value;
    bool collected;
    std::chrono::seconds interval;
    bool refused;
};

class KindValues : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindValues, GroupviValue)
{
    const auto& c = GetParam();
    const auto s = settingsOf("groupvi = " + c.value + "\n");
    EXPECT_EQ(s.of(HistoryKind::GroupVi).collected, c.collected);
    EXPECT_EQ(s.of(HistoryKind::GroupVi).interval, c.interval);
    // Fatal on purpose: problems[0] is read below and does not exist when the list is empty.
    ASSERT_EQ(s.problems.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_NE(s.problems[0].find("Collect.ini [Collect] groupvi = \"" + c.value + "\""), std::string::npos)
            << s.problems[0];
        EXPECT_NE(s.problems[0].find("; 6h is used"), std::string::npos) << s.problems[0];
    }
    // Nothing else moves.
    EXPECT_EQ(s.of(HistoryKind::Event).interval, 1h);
}

// From 1m up to 365d is accepted, while 2y is refused. "0" switches the kind off, but "0h" is a
// refused interval. A bare "6" has no unit, and "1" is not read as "on". 1W is 7 * 24h = 168h.
INSTANTIATE_TEST_SUITE_P(
    Cases, KindValues,
    ::testing::Values(KindCase{"30m", true, 30min, false}, KindCase{"12h", true, 12h, false},
                      KindCase{"2d", true, 48h, false}, KindCase{"1W", true, 168h, false},
                      KindCase{"3 h", true, 3h, false}, KindCase{"1m", true, 1min, false},
                      KindCase{"365d", true, 365 * 24h, false}, KindCase{"on", true, 6h, false},
                      KindCase{"off", false, 6h, false}, KindCase{"OFF", false, 6h, false},
                      KindCase{"no", false, 6h, false}, KindCase{"0", false, 6h, false},
                      // refused: the default stays, collected
                      KindCase{"6", true, 6h, true}, KindCase{"1", true, 6h, true}, KindCase{"abc", true, 6h, true},
                      KindCase{"0h", true, 6h, true}, KindCase{"-2h", true, 6h, true},
                      KindCase{"2y", true, 6h, true}, KindCase{"6hours", true, 6h, true},
                      KindCase{"1.5h", true, 6h, true}, KindCase{"99999999h", true, 6h, true}));

// keep is empty both for "all" and for a refused value, since neither sets an age limit; refused
// tells the two apart.
struct KeepCase {
    std::string value;
    std::optional<std::chrono::seconds> keep;
    bool refused;
};

class KeepValues : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepValues, KeepVolValue)
{
    const auto& c = GetParam();
    const auto s = settingsOf("keep_vol = " + c.value + "\n");
    EXPECT_EQ(s.of(HistoryKind::Vol).keep, c.keep);
    ASSERT_EQ(s.problems.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_NE(s.problems[0].find("keep_vol = \"" + c.value + "\""), std::string::npos);
    }
}

// The shortest accepted time lies above 23h and no higher than 24h. Years are allowed here, unlike
// in an interval: 2y is 2 * 365 * 24h = 17520h. "off" and "0" are valid for a kind but refused
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepValues,
    ::testing::Values(KeepCase{"365d", 365 * 24h, false}, KeepCase{"2y", 2 * 365 * 24h, false},
                      KeepCase{"12w", 12 * 168h, false}, KeepCase{"48h", 48h, false}, KeepCase{"1d", 24h, false},
                      KeepCase{"all", std::nullopt, false}, KeepCase{"forever", std::nullopt, false},
                      // "6m" is six minutes, never six months: refused, everything kept
                      KeepCase{"6m", std::nullopt, true}, KeepCase{"23h", std::nullopt, true},
                      KeepCase{"0", std::nullopt, true}, KeepCase{"off", std::nullopt, true},
                      KeepCase{"ten days", std::nullopt, true}));

struct QuietCase {
    std::string value;
    std::optional<QuietWindow> window;
    bool refused;
};

class QuietValues : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietValues, QuietValue)
{
    const auto& c = GetParam();
    const auto s = settingsOf("quiet = " + c.value + "\n");
    EXPECT_EQ(s.quiet, c.window);
    ASSERT_EQ(s.problems.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        // The fallback for a bad window is no window, not some default one, and the message has to
        // say so.
        EXPECT_NE(s.problems[0].find("; none is used"), std::string::npos) << s.problems[0];
    }
}

// 7:30 is 7 * 60 + 30 = 450 and 08:15 is 495; a one-digit hour and spaces around the dash are
// accepted. 23:59 gives 1439, the last minute of a day, and 24:00 is refused. Equal ends are
// refused too, not read as an empty or a whole day.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietValues,
    ::testing::Values(QuietCase{"22:00-06:00", QuietWindow{1320, 360}, false},
                      QuietCase{"7:30 - 08:15", QuietWindow{450, 495}, false},
                      QuietCase{"00:00-23:59", QuietWindow{0, 1439}, false}, QuietCase{"none", std::nullopt, false},
                      QuietCase{"", std::nullopt, false}, QuietCase{"22:00-22:00", std::nullopt, true},
                      QuietCase{"24:00-06:00", std::nullopt, true}, QuietCase{"22:60-06:00", std::nullopt, true},
                      QuietCase{"22-06", std::nullopt, true}, QuietCase{"22:00", std::nullopt, true},
                      QuietCase{"22:00-06:00-07:00", std::nullopt, true}));

TEST(CollectSettings, FailuresOutOfRangeOrNoNumberKeepThree)
{
    // 0 and 1001 lie just outside the accepted range, and 2.5 is refused, not cut down to 2.
    for (const char* bad : {"0", "-1", "1001", "three", "2.5"}) {
        const auto s = settingsOf(std::string("failures = ") + bad + "\n");
        EXPECT_EQ(s.failures, 3) << bad;
        ASSERT_EQ(s.problems.size(), 1u) << bad;
        EXPECT_NE(s.problems[0].find("failures = \"" + std::string(bad) + "\": not a number from 1 to 1000; 3 is used"),
                  std::string::npos)
            << s.problems[0];
    }
    EXPECT_EQ(settingsOf("failures = 1\n").failures, 1);
}

TEST(CollectSettings, UnknownKeyIsSaidAndIgnored)
{
    // Two near misses of real keys come first, so the valid event line also shows that reading
    // goes on after an unknown key.
    const auto s = settingsOf("grupvi = off\nkeep_volts = 1d\nevent = 2h\n");
    EXPECT_TRUE(s.of(HistoryKind::GroupVi).collected);
    EXPECT_EQ(s.of(HistoryKind::Event).interval, 2h);
    EXPECT_EQ(s.problems, (std::vector<std::string>{"Collect.ini [Collect] grupvi: no such setting; ignored",
                                                   "Collect.ini [Collect] keep_volts: no such setting; ignored"}));
}

// The start belongs to the window and the end does not. With 1320 to 360 a time is inside when it
// is at or after the start or before the end; with 720 to 780 it must meet both conditions.
TEST(QuietWindow, AcrossMidnightHoldsBothEndsOfTheNightAndNotTheEnd)
{
    const QuietWindow night{22 * 60, 6 * 60};
    EXPECT_TRUE(night.contains(QTime(22, 0)));
    EXPECT_TRUE(night.contains(QTime(23, 59, 59)));
    EXPECT_TRUE(night.contains(QTime(0, 0)));
    EXPECT_TRUE(night.contains(QTime(5, 59, 59)));
    EXPECT_FALSE(night.contains(QTime(6, 0)));
    EXPECT_FALSE(night.contains(QTime(21, 59, 59)));
    EXPECT_FALSE(night.contains(QTime(12, 0)));
    const QuietWindow noon{12 * 60, 13 * 60};
    EXPECT_TRUE(noon.contains(QTime(12, 30)));
    EXPECT_FALSE(noon.contains(QTime(13, 0)));
    EXPECT_FALSE(noon.contains(QTime(0, 30)));
    EXPECT_EQ(night.text(), "22:00-06:00");
}

struct DueCase {
    // Used as the test's name, so it must be unique and made of characters that googletest accepts
    // there.
    const char* name;
    std::string ini;
    HistoryKind kind;
    const char* last;  // "" for never
    const char* now;
    bool due;
    const char* next;  // "" when not collected
};

class DueCases : public ::testing::TestWithParam<DueCase> {};

// Asks isDue and nextDue about the same moment, because they must agree: in the cases below a due
// kind has next equal to now, and one not due has a later time or none.
TEST_P(DueCases, DueAndNext)
{
    const auto& c = GetParam();
    const auto s = settingsOf(c.ini);
    ASSERT_TRUE(s.problems.empty());
    const QDateTime last = *c.last ? at(c.last) : QDateTime();
    EXPECT_EQ(s.isDue(c.kind, last, at(c.now)), c.due);
    const auto next = s.nextDue(c.kind, last, at(c.now));
    if (*c.next) {
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(*next, at(c.next)) << next->toString("yyyy-MM-dd HH:mm").toStdString();
    } else {
        EXPECT_FALSE(next.has_value());
    }
}

const char* kNight = "quiet = 22:00-06:00\n";

// GroupVi has 6h by default: last at 08:00 makes 13:59 too early and 14:00 due. With last at 18:00
// the next time would be 00:00, which is quiet, so it moves to 06:00. An overdue kind is due now,
// not at the time it missed. A last time in the future, after the clock was set back, also means
// due now, or the kind would wait until that date had passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DueCases,
    ::testing::Values(
        DueCase{"NeverCollected", "", HistoryKind::Vol, "", "2026-03-01 12:00", true, "2026-03-01 12:00"},
        DueCase{"BeforeTheInterval", "", HistoryKind::GroupVi, "2026-03-01 08:00", "2026-03-01 13:59", false,
                "2026-03-01 14:00"},
        DueCase{"AtTheInterval", "", HistoryKind::GroupVi, "2026-03-01 08:00", "2026-03-01 14:00", true,
                "2026-03-01 14:00"},
        DueCase{"Overdue", "", HistoryKind::Event, "2026-03-01 08:00", "2026-03-02 08:00", true, "2026-03-02 08:00"},
        DueCase{"Off", "vol = off\n", HistoryKind::Vol, "", "2026-03-01 12:00", false, ""},
        DueCase{"ClockSetBack", "", HistoryKind::Vol, "2026-03-05 08:00", "2026-03-01 12:00", true,
                "2026-03-01 12:00"},
        DueCase{"QuietBeforeMidnight", kNight, HistoryKind::Event, "2026-03-01 21:00", "2026-03-01 23:00", false,
                "2026-03-02 06:00"},
        DueCase{"QuietAfterMidnight", kNight, HistoryKind::Event, "2026-03-01 21:00", "2026-03-02 03:00", false,
                "2026-03-02 06:00"},
        DueCase{"QuietOverAtItsEnd", kNight, HistoryKind::Event, "2026-03-01 21:00", "2026-03-02 06:00", true,
                "2026-03-02 06:00"},
        DueCase{"NextFallsIntoTheNight", kNight, HistoryKind::GroupVi, "2026-03-01 18:00", "2026-03-01 19:00", false,
                "2026-03-02 06:00"},
        DueCase{"NeverCollectedInTheNight", kNight, HistoryKind::Vol, "", "2026-03-01 22:30", false,
                "2026-03-02 06:00"},
        DueCase{"QuietAtNoon", "quiet = 12:00-13:30\n", HistoryKind::Alarm, "", "2026-03-01 12:10", false,
                "2026-03-01 13:30"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest unit that divides evenly is used: 48h becomes 2d, but 90min is not a whole number of
// hours and stays 90m.
TEST(Duration, TextIsTheShortestWholeUnit)
{
    EXPECT_EQ(durationText(6h), "6h");
    EXPECT_EQ(durationText(90min), "90m");
    EXPECT_EQ(durationText(48h), "2d");
    EXPECT_EQ(parseDuration(" 2D "), std::chrono::seconds(48h));
    EXPECT_FALSE(parseDuration("d").has_value());
    EXPECT_FALSE(parseDuration("").has_value());
}

}  // namespace
