/*
 * Runs a RealtimeReader through a real ExchangeDriver over a fake link, from the first request to
 * the finished signal. Station answers each frame the driver writes, the reader hands the words to
 * the chain, and the chain supplies the next request. The tests need a running event loop, which
 * runUntil() provides, because replies arrive through timers. They cover a full reading, the end
 * of a reader before its driver, and a station whose replies are all broken.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <map>

#include "protocol/ExchangeDriver.h"
#include "realtime/RealtimeReader.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"

using namespace bm;
using bmtest::FakeDeviceLink;

namespace {

const LinkTarget kTarget{"127.0.0.2", 4002, 9600, 0, 1, 2};

// A control unit behind the fake link answering reads from a register table; with `corrupt`
// every reply's CRC is broken.
struct Station {
    FakeDeviceLink& link;
    std::map<int, std::uint16_t> regs;
    bool corrupt = false;

    explicit Station(FakeDeviceLink& l) : link(l)
    {
        link.onWrite = [this](const FakeDeviceLink::Written& w) {
            const auto& b = w.bytes;
            // Address and count stand in the request high byte first, after the unit byte and the
            // function byte: bytes 0x01 and 0x2C give 300.
            const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
            std::vector<std::uint16_t> words;
            for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
            Bytes reply = bmtest::extendedReadReply(b[0], addr, words);
            if (corrupt) reply = bmtest::corrupted(reply);
            // The reply is queued for the event loop, so it arrives after the driver's write has
            // returned and not in the middle of it. It comes from the host and port named in
            // kTarget.
            QTimer::singleShot(0, [this, reply] { link.feedDatagram(reply, "127.0.0.2", 4002); });
        };
    }
};

struct Outcome {
    std::optional<RealtimeReader::Result> result;
    std::vector<ChainEvent> events;
    ConversationProgress last;
    int progressMax = 0;
};

}  // namespace

TEST(RealtimeReader, ReadsAGroupOverTheLink)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    const TRegProfile prof = *profileOf(0);
    station.regs[prof.GroupBlockAddr] = 535;
    station.regs[prof.CellVolAddr + 2] = 2235;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), kTarget, link);
    // Four cells and no other points keep the chain to its shortest form.
    RealtimeChain chain(prof, 0, {4, 0, 0, 0});
    RealtimeReader reader(driver, chain);
    Outcome run;
    QObject::connect(&reader, &RealtimeReader::finished, [&](RealtimeReader::Result r) { run.result = r; });
    QObject::connect(&reader, &RealtimeReader::chainEvent, [&](ChainEvent e) { run.events.push_back(e); });
    // The highest total is kept apart from the last progress, because later signals overwrite
    // run.last.
    QObject::connect(&reader, &RealtimeReader::progressed, [&](const ConversationProgress& p) { run.last = p; run.progressMax = std::max(run.progressMax, p.total); });
    reader.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return run.result.has_value(); }));
    EXPECT_EQ(*run.result, RealtimeReader::Result::Complete);
    EXPECT_TRUE(dlg.shown.empty());
    // The register holds tenths of a volt, so 535 reads as 53.5.
    EXPECT_EQ(chain.reading().groupVoltage(), 53.5);
    EXPECT_EQ(chain.reading().cellVoltages.at(2), 2235);
    EXPECT_EQ(run.events.back(), ChainEvent::ReadingComplete);
    // CollectTime, BatGroup, limits, 2 state bitmaps, voltages, resistances, trend head: 8 replies.
    EXPECT_EQ(link.written.size(), 8u);
    EXPECT_EQ(run.last.done, 8);
    EXPECT_EQ(run.progressMax, 11);
    EXPECT_FALSE(run.last.visible);
    EXPECT_FALSE(reader.running());
}

// battctl closes the driver after its reader is gone: the reader's callback must not be called.
TEST(RealtimeReader, GoneBeforeItsDriver_LeavesNoCallbackBehind)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), kTarget, link);
    RealtimeChain chain(*profileOf(0), 0, {4, 0, 0, 0});
    {
        // The inner block destroys the reader while the driver and the chain it was built on still
        // live. The reading is finished by then, so only the callback could be left behind.
        RealtimeReader reader(driver, chain);
        Outcome run;
        QObject::connect(&reader, &RealtimeReader::finished, [&](RealtimeReader::Result r) { run.result = r; });
        reader.start();
        ASSERT_TRUE(bmtest::runUntil([&] { return run.result.has_value(); }));
    }
    EXPECT_FALSE(driver.onAction);
    std::vector<Action> after;
    // A callback of the test's own shows that close() does report actions. One left by the
    // destroyed reader would therefore have been called here.
    driver.onAction = [&](const Action& a) { after.push_back(a); };
    driver.close();
    EXPECT_FALSE(after.empty());
}

// One request and six resends make seven writes, each answered with a bad CRC. After the seventh
// the reader fails, shows a single dialog and hides the progress.
TEST(RealtimeReader, SevenBadRepliesEndTheReadingWithTheFailureMessage)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    station.corrupt = true;
    ExchangeDriver driver(ExchangeOptionsFor(ExchangeWindow::InfoMonitor), kTarget, link);
    RealtimeChain chain(*profileOf(0), 0, {4, 0, 0, 0});
    RealtimeReader reader(driver, chain);
    Outcome run;
    QObject::connect(&reader, &RealtimeReader::finished, [&](RealtimeReader::Result r) { run.result = r; });
    QObject::connect(&reader, &RealtimeReader::progressed, [&](const ConversationProgress& p) { run.last = p; });
    reader.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return run.result.has_value(); }));
    EXPECT_EQ(*run.result, RealtimeReader::Result::Failed);
    EXPECT_EQ(link.written.size(), 7u);  // the sixth resend is the last one
    ASSERT_EQ(dlg.shown.size(), 1u);
    EXPECT_EQ(dlg.shown[0].caption, "提示");
    EXPECT_EQ(dlg.shown[0].text, "读取7次失败!");
    EXPECT_EQ(run.last.done, 7);
    EXPECT_EQ(run.last.total, 16);
    EXPECT_FALSE(run.last.visible);
}
