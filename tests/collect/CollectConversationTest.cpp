// One collection as a conversation, on a played register memory: what it asks, what it keeps
// and what it says of a ring that turned over.
#include <gtest/gtest.h>

#include <map>

#include "collect/CollectConversation.h"
#include "support/UnitGroup.h"
#include "protocol/DeviceStamp.h"
#include "protocol/Frames.h"
#include "records/EventAlarmRecords.h"
#include "support/ReplyFrames.h"

using namespace bm;
using bm::collect::CollectConversation;

namespace {

// Plays the device side of a log collection by hand, without a link or an event loop. Collect lays
// a ring out in a register map, starts a CollectConversation and answers its read requests from
// the map until it has finished, then copies out result, records and loss. The number of requests
// tells how far back a walk went: one for the head and one for each record read, newest first. The
// last tests call the rules for the loss and for the stopping point directly.
TBatGroupRecord Group() { return bmtest::unitGroup(); }

// Minutes (and seconds) after 10:00 of a day; negative ones before it.
QDateTime At(int minute, int second = 0)
{
    return QDateTime(QDate(2024, 12, 15), QTime(10, 0)).addSecs(minute * 60 + second);
}

// Puts the stamp words in front of the payload, as a record lies in its slot. The optional stamp
// is dereferenced unchecked, so t must be a valid date and time.
std::vector<std::uint16_t> Stamped(const QDateTime& t, std::vector<std::uint16_t> rest)
{
    const auto w = stampWords(*stampOfDateTime(t));
    rest.insert(rest.begin(), w.begin(), w.end());
    return rest;
}

// The payload is the same for each record, so only the time tells them apart.
std::vector<std::uint16_t> GroupVi(const QDateTime& t) { return Stamped(t, {535, 12}); }
std::vector<std::uint16_t> Event(const QDateTime& t, int code)
{
    // The code is what tells two events of the same second apart.
    return encodeEventRecord(EventRecord{*stampOfDateTime(t), false, false, code});
}

struct Walked {
    int requests = 0;
    std::optional<CollectConversation::Result> result;
    std::vector<store::StoredRecord> records;
    int lost = 0;
    std::string lostText;
};

// Plays a ring of `records` (oldest first, from the area's first slot) to a collection.
Walked Collect(LogKind kind, const std::vector<std::vector<std::uint16_t>>& records, const QDateTime& newestKept)
{
    const TRegProfile prof = *profileOf(0);
    const TLogArea area = logAreaOf(prof, kind);
    std::map<int, std::uint16_t> regs;
    // The head is two registers: the address of the oldest record, then the count. Starting at
    // base() keeps the played ring from wrapping in memory; a ring that turned over is played by a
    // kept time well before its first record.
    regs[area.HeadAddr] = static_cast<std::uint16_t>(area.base());
    regs[area.HeadAddr + 1] = static_cast<std::uint16_t>(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t w = 0; w < records[i].size(); ++w)
            regs[area.base() + static_cast<int>(i) * area.RecLen + static_cast<int>(w)] = records[i][w];

    const TBatGroupRecord g = Group();
    const LinkTarget target = targetOf(g);
    CollectConversation c(target, g, kind, prof, newestKept);
    Walked run;
    Steps steps = c.start();
    // The limit of 1000 rounds ends a walk that would go on for ever, so that it shows as a wrong
    // result and not as a hanging test.
    for (int guard = 0; guard < 1000 && !c.finished(); ++guard) {
        const step::Send* send = nullptr;
        // send points into steps, so it must be used up before the answer below replaces steps.
        // Steps of other kinds are passed over.
        for (const Step& s : steps)
            if (auto* p = std::get_if<step::Send>(&s)) send = p;
        if (!send) break;
        ++run.requests;
        const Bytes b = textToBytes(send->request);
        // Address and count follow the first two bytes of the request, high byte first: 01 20 is
        // 0x0120, register 288.
        const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
        std::vector<std::uint16_t> words;
        // A register that was not filled answers 0, so the reply has the length asked for even
        // where the ring holds nothing.
        for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
        steps = c.onAction(act::GoodReply{send->tag, bmtest::plainReadReply(1, words)});
    }
    run.result = c.result();
    run.records = c.records();
    run.lost = c.lost();
    run.lostText = c.lostText();
    return run;
}

std::vector<QDateTime> Times(const std::vector<store::StoredRecord>& rs)
{
    std::vector<QDateTime> out;
    for (const auto& r : rs) out.push_back(r.time);
    return out;
}

}  // namespace

// The group voltage/current ring of five records, ten minutes apart.
TEST(CollectConversation, ReadsBackToTheNewestKeptRecord)
{
    std::vector<std::vector<std::uint16_t>> ring;
    for (int i = 0; i < 5; ++i) ring.push_back(GroupVi(At(10 + 10 * i)));
    struct Case {
        const char* name;
        QDateTime kept;
        int requests;
        std::vector<QDateTime> times;  // kept by this collection, oldest first
        int lost;
        std::string lostText;
    };
    // The walk reads the record it stops at but does not keep it. Kept up to 20, it asks for the
    // head, 50, 40, 30 and 20: five requests, three records. Kept up to -20, the whole ring is
    // newer; the gap from -20 to 10 is 30 minutes at a spacing of 10, so 30 / 10 - 1 = 2 are lost.
    const std::vector<Case> cases{
        {"nothing new: the head and the newest", At(50), 2, {}, 0, ""},
        {"one new: the head, the new one, the kept one", At(40), 3, {At(50)}, 0, ""},
        {"several new", At(20), 5, {At(30), At(40), At(50)}, 0, ""},
        {"a kept time between two records", At(25), 5, {At(30), At(40), At(50)}, 0, ""},
        {"first collection: the whole ring", QDateTime(), 6, {At(10), At(20), At(30), At(40), At(50)}, 0, ""},
        {"turned over: two lost", At(-20), 6, {At(10), At(20), At(30), At(40), At(50)}, 2,
         "2 records lost before collection"},
        // A ring of hourly records collected daily turns over just onto the kept one every day.
        {"turned over just onto the kept one: nothing lost, nothing said", At(0), 6,
         {At(10), At(20), At(30), At(40), At(50)}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked r = Collect(LogKind::GroupVI, ring, c.kept);
        EXPECT_EQ(r.result, CollectConversation::Result::Complete);
        EXPECT_EQ(r.requests, c.requests);
        EXPECT_EQ(Times(r.records), c.times);
        EXPECT_EQ(r.lost, c.lost);
        EXPECT_EQ(r.lostText, c.lostText);
    }
}

// A single record gives no spacing to divide the gap by, so the loss counts as 1 and the text
// names no number.
TEST(CollectConversation, ARingOfOneRecordThatTurnedOverSaysNoNumber)
{
    const Walked r = Collect(LogKind::GroupVI, {GroupVi(At(30))}, At(0));
    EXPECT_EQ(r.requests, 2);
    EXPECT_EQ(r.lost, 1);
    EXPECT_EQ(r.lostText, "records lost before collection");
}

TEST(CollectConversation, ARecordWithoutADateNeverEndsTheWalkAndIsKeptUnderItsStamp)
{
    // 0x13 is month 19 and 0x20 day 32, so no time can be made of the stamp. There is nothing to
    // compare with the kept time, and the walk goes on to the record at 20.
    std::vector<std::uint16_t> undated{0x1813, 0x2040, 0x5050, 535, 12};  // month 19, day 32
    const Walked r = Collect(LogKind::GroupVI, {GroupVi(At(10)), GroupVi(At(20)), undated}, At(20));
    EXPECT_EQ(r.requests, 3) << "the head, the undated one, the kept one";
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_FALSE(r.records[0].time.isValid());
    // With no valid time, the stamp is what remains to tell this record by.
    EXPECT_FALSE(r.records[0].stamp.empty());
    EXPECT_TRUE(r.lostText.empty());
}

// Events come several a second: those of the newest kept second are read again (the store
// keeps each once), the walk ends at the first older one.
TEST(CollectConversation, EventsOfTheNewestKeptSecondAreReadAgain)
{
    const std::vector<std::vector<std::uint16_t>> ring{Event(At(1, 0), 1), Event(At(2, 0), 2), Event(At(2, 0), 3),
                                                       Event(At(3, 0), 4)};
    const Walked r = Collect(LogKind::Event, ring, At(2, 0));
    // The head, then codes 4, 3, 2 and 1. Code 1 is older than the kept second and ends the walk
    // without being kept, which leaves three.
    EXPECT_EQ(r.requests, 5);
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(Times(r.records), (std::vector<QDateTime>{At(2, 0), At(2, 0), At(3, 0)}));
    // Both have the same time, so only their content can show that codes 2 and 3 are both there
    // and not one of them twice.
    EXPECT_NE(r.records[0].record, r.records[1].record) << "oldest first, as the ring holds them";
    EXPECT_TRUE(r.lostText.empty());

    const Walked same = Collect(LogKind::Event, ring, At(3, 0));
    EXPECT_EQ(same.requests, 3) << "the head, the newest second's record, the one before";
    EXPECT_EQ(same.records.size(), 1u);
}

// A count of 0 in the head ends the collection after that one read, with a result of its own and
// not Complete.
TEST(CollectConversation, AnEmptyLogKeepsNothing)
{
    const Walked r = Collect(LogKind::GroupVI, {}, At(0));
    EXPECT_EQ(r.result, CollectConversation::Result::Empty);
    EXPECT_EQ(r.requests, 1);
    EXPECT_TRUE(r.records.empty());
}

TEST(CollectConversation, AFailedReadIsAFailureWithTheCyclesMessage)
{
    const TRegProfile prof = *profileOf(0);
    const TBatGroupRecord g = Group();
    const LinkTarget target = targetOf(g);
    CollectConversation c(target, g, LogKind::GroupVI, prof, QDateTime());
    c.start();
    // Failed carries just a tag, so the text that error() returns has to come from the message
    // given before it.
    c.onAction(act::ShowMessage{{"提示", "读取7次失败!", DlgIcon::Error}});
    c.onAction(act::Failed{kTagLogStartAddr});
    EXPECT_TRUE(c.finished());
    EXPECT_FALSE(c.succeeded());
    EXPECT_EQ(c.error(), "读取7次失败!");
}

TEST(CollectLost, EstimateFromTheMedianSpacing)
{
    struct Case {
        std::vector<QDateTime> times;
        QDateTime kept;
        int lost;
    };
    // The losses fit gap / spacing - 1, where the gap runs from the kept time to the oldest record
    // and the spacing is the median. In the third case spacings of 10, 10 and 29 give 10 and the
    // gap is 40, so 3 are lost. {10, 11} gives 10 / 1 - 1 = 9. Kept at -4, the gap is 14, less
    // than one and a half spacings, and counts as no loss.
    const std::vector<Case> cases{
        {{At(10), At(20), At(30)}, At(-10), 1},
        {{At(30), At(10), At(20)}, At(-20), 2},           // any order
        {{At(10), At(20), At(30), At(59)}, At(-30), 3},   // one odd gap does not move the median
        {{At(10)}, At(0), 1},                             // no spacing to tell
        {{At(10), At(10), At(10)}, At(0), 1},             // no spacing either
        {{At(10), At(11)}, At(0), 9},
        {{At(10), At(20), At(30)}, At(0), 0},             // the oldest read right after the kept one
        {{At(10), At(20), At(30)}, At(-4), 0},            // a little late is no record in between
    };
    for (const auto& c : cases) EXPECT_EQ(collect::estimateLost(c.times, c.kept), c.lost);
    EXPECT_EQ(collect::lostText(4, 3), "4 records lost before collection");
    // A second argument of 1 leaves the number out, the text that the ring of one record gives
    // above.
    EXPECT_EQ(collect::lostText(1, 1), "records lost before collection");
}

TEST(CollectKept, MeasurementsAtTheKeptTimeEndTheWalk_EventsOnlyBeforeIt)
{
    // A measurement at or before the kept time is already there. An event or alarm in the kept
    // second may be another one of that second, so only an older one, here by a single second,
    // counts as kept.
    EXPECT_TRUE(collect::isKeptAlready(LogKind::GroupVI, At(5), At(5)));
    EXPECT_TRUE(collect::isKeptAlready(LogKind::Month, At(4), At(5)));
    EXPECT_FALSE(collect::isKeptAlready(LogKind::Vol, At(6), At(5)));
    EXPECT_FALSE(collect::isKeptAlready(LogKind::Event, At(5), At(5)));
    EXPECT_FALSE(collect::isKeptAlready(LogKind::Alarm, At(5), At(5)));
    EXPECT_TRUE(collect::isKeptAlready(LogKind::Alarm, At(4, 59), At(5)));
    // Without a valid time on both sides nothing counts as kept: an undated record does not stop
    // the walk, and a first collection reads the whole ring.
    EXPECT_FALSE(collect::isKeptAlready(LogKind::GroupVI, QDateTime(), At(5)));
    EXPECT_FALSE(collect::isKeptAlready(LogKind::GroupVI, At(5), QDateTime()));
}
