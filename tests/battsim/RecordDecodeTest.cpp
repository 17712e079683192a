// battsim's capacity, month, event and alarm logs read and decoded as battmon's record windows
// read them: the capacity walk in the type's layout, whole-record walks for the others.
#include <gtest/gtest.h>

#include <set>

#include "CapLog.h"
#include "SimTestUtil.h"
#include "protocol/LogWalk.h"
#include "records/CapText.h"
#include "records/CapWalk.h"
#include "records/EventAlarmRecords.h"
#include "records/MonthReport.h"

using namespace bsim;
using namespace bsimtest;

namespace {

// Runs each test once per type case on a group built at kClock. Requests made by battmon's walkers
// are answered straight from the group's memory, without frames or a station between.
class RecordLogs : public ::testing::TestWithParam<TypeCase> {
protected:
    RecordLogs() : cfg_(configFor(GetParam())), group_(cfg_, kClock), p_(group_.profile()) {}

    std::vector<std::uint16_t> read(const bm::LogRequest& r) const { return group_.memory().read(r.addr, r.count); }

    // Every record of a whole-record log, in walk order.
    std::vector<std::vector<std::uint16_t>> walk(const bm::TLogArea& area) const
    {
        // The walker decides what to read: its head request comes first, then each reply yields
        // the next request until the outcome is no longer Next. The request's tag goes back with
        // its words so the walker can match the two.
        bm::LogWalk w(area, std::nullopt);
        bm::LogRequest head = w.headRequest();
        bm::WalkStep s = w.onReply(head.tag, read(head));
        while (s.outcome == bm::WalkOutcome::Next) s = w.onReply(s.request.tag, read(s.request));
        // An EXPECT and not an ASSERT, because gtest's fatal checks return without a value and so
        // do not compile in a function that returns one.
        EXPECT_EQ(s.outcome, bm::WalkOutcome::Complete);
        return w.RecWords;
    }

    // The order of these members matters: the group is built from cfg_, and p_ refers to the
    // profile obtained from group_, so each must be declared after the one it uses.
    GroupConfig cfg_;
    SimGroup group_;
    const bm::TRegProfile& p_;
};

// The first letter is left out so that both "Undefined" and "undefined" match.
bool undefined(const std::string& text) { return text.find("ndefined") != std::string::npos; }

}  // namespace

TEST_P(RecordLogs, CapacityLogReadsInTheTypesLayoutWithBothPages)
{
    const int type = GetParam().type;
    const bm::CapLayout L = bm::capLayoutOf(p_, type);
    EXPECT_EQ(L.columnWise, columnWise(type));
    bm::CapRecordWalk walk(L, cfg_.cells);
    bm::LogRequest head = walk.headRequest();
    bm::CapStep s = walk.onReply(head.tag, read(head));
    while (s.outcome == bm::CapOutcome::Next) s = walk.onReply(s.request.tag, read(s.request));
    ASSERT_EQ(s.outcome, bm::CapOutcome::PageReady);
    const int pages = walk.bigRecordCount();
    // The walk offers two records at most here, and a log with room for a single one gives one
    // page.
    ASSERT_EQ(pages, L.Capacity > 1 ? 2 : 1);
    if (pages > 1) {
        // The second page is read only on request, and only after the first is ready; its replies
        // then go through the same onReply loop.
        s = walk.readSecond();
        while (s.outcome == bm::CapOutcome::Next) s = walk.onReply(s.request.tag, read(s.request));
        ASSERT_EQ(s.outcome, bm::CapOutcome::PageReady);
    }
    // A sample can hold fewer cells than the group has, so the smaller of the two numbers counts.
    const int cells = std::min(cfg_.cells, cellsPerSample(p_, type));
    EXPECT_EQ(walk.cells(), cells);
    std::string previousStart;
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        const bm::CapRecord& r = *walk.record(page);
        // Both ends of the test are sampled, so 97 samples span 96 intervals and 33 span 32.
        ASSERT_EQ(r.samples.size(), columnWise(type) ? 97u : 33u);
        EXPECT_EQ(r.samples.front().time, r.head.start);
        EXPECT_EQ(r.samples.back().time, r.head.end);
        const std::string start = bm::stampText(r.head.start, bm::kCapStampGap);
        // The starts are compared as text, and the empty first value lets page 0 pass.
        EXPECT_GT(start, previousStart) << "older test first";
        previousStart = start;
        // The head's lowest cell is the lowest of the last sample.
        const auto& last = r.samples.back().cells;
        ASSERT_EQ(last.size(), static_cast<std::size_t>(cells));
        EXPECT_EQ(r.head.lowVolt1, *std::min_element(last.begin(), last.end()));
        // Cell numbers count from 1. A number of 0 would wrap around in the unsigned subtraction,
        // and at() would then throw instead of reading a wrong cell.
        EXPECT_EQ(last.at(r.head.lowCell1 - 1u), r.head.lowVolt1);
        for (std::size_t j = 0; j < r.samples.size(); ++j) {
            const auto row = bm::capSampleRowTexts(j, r.samples[j]);
            ASSERT_EQ(row[3].substr(0, 1), "-") << "discharging: " << row[3];
            if (j > 0) {
                ASSERT_GT(row[1], bm::capSampleRowTexts(j - 1, r.samples[j - 1])[1]);
            }
        }
        EXPECT_EQ(bm::capRecordFromJson(bm::capRecordJson(r)), r);
    }
}

TEST_P(RecordLogs, MonthEventAndAlarmRecordsDecodeToKnownTexts)
{
    const int type = GetParam().type;
    const auto months = walk(p_.MonthLog);
    // The log is expected to be full from the start, so the walk must return as many records as
    // its capacity.
    ASSERT_EQ(months.size(), static_cast<std::size_t>(p_.MonthLog.Capacity));
    std::string previous;
    for (const auto& w : months) {
        const auto m = bm::decodeMonthRecord(w);
        ASSERT_TRUE(m.has_value());
        const auto values = bm::monthRowValues(*m);
        EXPECT_FALSE(values[0].empty()) << "condition " << m->condition;
        // Rows 7, 8 and 9 belong to the charge, activate and replace cell sets; none may name a
        // cell beyond the group's last.
        for (std::size_t row = 7; row < 10; ++row)
            for (int n : bm::cellNumbers(row == 7 ? m->charge : row == 8 ? m->activate : m->replace)) EXPECT_LE(n, cfg_.cells);
        const std::string ym = bm::yearMonthText(*m);
        // Strictly greater, so the months must come oldest first and none may appear twice.
        EXPECT_GT(ym, previous);
        previous = ym;
        EXPECT_EQ(bm::monthRecordFromJson(bm::monthRecordJson(*m)), m);
    }

    std::set<std::string> eventTexts;
    for (const auto& w : walk(p_.EventLog)) {
        const auto e = bm::decodeEventRecord(w);
        ASSERT_TRUE(e.has_value());
        // The same event code can read differently per type, so the text table is chosen by type
        // before the row is built.
        const auto row = bm::eventRowTexts(bm::eventTextsOf(type), *e);
        EXPECT_FALSE(undefined(row[1])) << row[1];
        eventTexts.insert(row[1]);
    }
    // The set keeps each text once, so count is 0 or 1. These two texts say that a resistance test
    // ended and that a discharge began.
    EXPECT_TRUE(eventTexts.count("内阻测试结束"));
    EXPECT_TRUE(eventTexts.count("放电开始"));
    // The event whose text differs between the families.
    EXPECT_TRUE(eventTexts.count(type == 1 || type == 2 ? "内阻测试回路电压异常" : "内阻测试数据上传异常"));

    std::set<std::string> contents;
    for (const auto& w : walk(p_.AlarmLog)) {
        const auto a = bm::decodeAlarmRecord(w);
        ASSERT_TRUE(a.has_value());
        const auto row = bm::alarmRowTexts(bm::alarmTextsOf(type), *a);
        // An empty column fails as well as an undefined one; the two columns printed help find the
        // record.
        for (const auto& text : row) EXPECT_FALSE(text.empty() || undefined(text)) << row[4] << " " << row[5];
        contents.insert(row[4]);
    }
    EXPECT_TRUE(contents.count("单体电压报警"));
    EXPECT_TRUE(contents.count("单体电压恢复"));
    // The battery temperature sensor alarm must occur for type 2 and must be absent for the other
    // types.
    EXPECT_EQ(contents.count("电池温度传感器报警"), type == 2 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, RecordLogs, ::testing::ValuesIn(allTypeCases()),
                         [](const auto& info) {
                             return "type" + std::to_string(info.param.type) + (info.param.maxSizes ? "_max" : "_default");
                         });
