// The baseline marks of History.db: kept with who and when, read back in the order set, refused
// when they name no date, time or user; a file of an older program gets the table beside its own.
#include <gtest/gtest.h>

#include "store/BaselineMarks.h"
#include "store/HistoryStore.h"
#include "StoreFixture.h"
#include "support/TempRoot.h"

using namespace bm::store;
using bmtest::at;

namespace {

// Builds a mark without checking it. An impossible date text gives an invalid QDate instead of an
// error here, so the refusal test can make bad marks with the same helper. The id is left alone,
// since add() hands it out.
BaselineMark mark(int ts, int g, int cell, const char* from, const char* by, const char* setAt)
{
    BaselineMark m;
    m.tsId = ts;
    m.groupId = g;
    m.cell = cell;
    m.from = QDate::fromString(from, "yyyy-MM-dd");
    m.setBy = by;
    m.setAt = at(setAt);
    return m;
}

TEST(BaselineMarks, MarksAreKeptWithWhoAndWhenAndReadBackInTheOrderSet)
{
    bmtest::TempRoot root;
    BaselineMarks marks;
    // The streamed part is evaluated only when the assertion fails, so the second open() just
    // fetches the error text.
    ASSERT_TRUE(marks.open()) << marks.open().error;
    EXPECT_EQ(marks.file(), root / "History.db");
    EXPECT_TRUE(marks.all().value.empty());

    const auto a = marks.add(mark(1, 2, 0, "2026-01-10", "管理员甲", "2026-01-10 09:00:00"));
    const auto b = marks.add(mark(1, 2, 7, "2026-02-01", "admin", "2026-02-03 15:30:00"));
    // Same group and cell as the first mark but with an earlier start date. It must neither
    // replace that mark nor sort before it: the order follows the adding, not the dates.
    const auto c = marks.add(mark(1, 2, 0, "2026-01-05", "admin", "2026-02-04 08:00:00"));
    ASSERT_TRUE(a && b && c) << a.error << b.error << c.error;
    EXPECT_LT(a.value, b.value);
    EXPECT_LT(b.value, c.value);

    auto got = marks.all();
    ASSERT_TRUE(got) << got.error;
    ASSERT_EQ(got.value.size(), 3u);
    auto want = mark(1, 2, 7, "2026-02-01", "admin", "2026-02-03 15:30:00");
    // The id comes from the store, so it is copied in before whole marks are compared.
    want.id = b.value;
    EXPECT_EQ(got.value[1], want);
    EXPECT_EQ(got.value[0].setBy, "管理员甲");
    EXPECT_EQ(got.value[2].from, QDate(2026, 1, 5));

    // Another connection (battmon beside battctl) sees them.
    BaselineMarks other;
    ASSERT_TRUE(other.open());
    EXPECT_EQ(other.all().value, got.value);
}

TEST(BaselineMarks, AMarkWithoutDateTimeUserOrWithANegativeCellIsRefused)
{
    bmtest::TempRoot root;
    BaselineMarks marks;
    ASSERT_TRUE(marks.open());
    // Each of the four marks has a single fault, so the error text can be matched to its cause:
    // month 13, hour 25, an empty user, cell -1.
    auto noDate = mark(1, 1, 0, "2026-13-01", "admin", "2026-01-01 00:00:00");
    auto noTime = mark(1, 1, 0, "2026-01-01", "admin", "2026-01-01 25:00:00");
    auto nobody = mark(1, 1, 0, "2026-01-01", "", "2026-01-01 00:00:00");
    auto negative = mark(1, 1, -1, "2026-01-01", "admin", "2026-01-01 00:00:00");
    EXPECT_NE(marks.add(noDate).error.find("no valid date"), std::string::npos);
    EXPECT_NE(marks.add(noTime).error.find("no valid time"), std::string::npos);
    EXPECT_NE(marks.add(nobody).error.find("nobody set it"), std::string::npos);
    EXPECT_NE(marks.add(negative).error.find("no such cell"), std::string::npos);
    EXPECT_TRUE(marks.all().value.empty());
}

TEST(BaselineMarks, AFileOfAnOlderProgramGetsTheTableAndKeepsItsRecords)
{
    bmtest::TempRoot root;
    {
        // The inner scope ends this store before the marks open the file, which by then holds a
        // history record.
        HistoryStore h;
        ASSERT_TRUE(h.open());
        ASSERT_TRUE(h.put(HistoryKind::Rst, 1, 1, {{at("2026-01-01 02:00:00"), QJsonObject{{"cells", 1}}}}));
    }
    BaselineMarks marks;
    ASSERT_TRUE(marks.open()) << marks.open().error;
    ASSERT_TRUE(marks.add(mark(1, 1, 0, "2026-01-01", "admin", "2026-01-02 00:00:00")));
    marks.close();
    HistoryStore h;
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.range(HistoryKind::Rst, 1, 1).value.size(), 1u);
}

TEST(BaselineMarks, ALongUserNameIsCutAtACharacter)
{
    bmtest::TempRoot root;
    BaselineMarks marks;
    ASSERT_TRUE(marks.open());
    std::string name;
    for (int i = 0; i < 60; ++i) name += "管";  // 3 bytes each
    ASSERT_TRUE(marks.add(mark(1, 1, 0, "2026-01-01", name.c_str(), "2026-01-02 00:00:00")));
    const auto kept = marks.all().value.at(0).setBy;
    // The name is 60 * 3 = 180 bytes long. 99 bytes are 33 whole characters; a cut inside one
    // would leave a length that 3 does not divide.
    EXPECT_EQ(kept.size(), 99u);
    EXPECT_EQ(kept, name.substr(0, 99));
}

}  // namespace
