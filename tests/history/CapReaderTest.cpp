// The capacity log read over the fake link: a row-wise big record of type 1 (samples of 29
// registers), its hand-over to the store, and the two messages that stop a read.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimer>
#include <map>

#include "history/CapReader.h"
#include "support/UnitGroup.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"

using namespace bm;
using bmtest::FakeDeviceLink;

namespace {

// Plays the device: answers each read from `regs` and notes it in `reads`. The callback keeps
// `this`, so a Station must stay where it was built while the link is in use.
struct Station {
    FakeDeviceLink& link;
    std::map<int, std::uint16_t> regs;
    std::vector<std::pair<int, int>> reads;  // (address, count)
    explicit Station(FakeDeviceLink& l) : link(l)
    {
        link.onWrite = [this](const FakeDeviceLink::Written& w) {
            const auto& b = w.bytes;
            // A Modbus read request: unit, function, then address and count with the high byte
            // first. Bytes 0x00 0x1D in the count give 29.
            const int addr = b[2] << 8 | b[3], count = b[4] << 8 | b[5];
            reads.push_back({addr, count});
            std::vector<std::uint16_t> words;
            for (int i = 0; i < count; ++i) words.push_back(regs.count(addr + i) ? regs[addr + i] : 0);
            // Type 1 answers in the plain form over UDP too.
            const Bytes reply = bmtest::plainReadReply(b[0], words);
            // Replies from the event loop, not inside the write, so the sender has returned before
            // its answer comes. The reply is captured by value because the local is gone by then.
            QTimer::singleShot(0, [this, reply] { link.feedDatagram(reply, "127.0.0.2", 4002); });
        };
    }
    void put(int addr, const std::vector<std::uint16_t>& words)
    {
        for (std::size_t i = 0; i < words.size(); ++i) regs[addr + static_cast<int>(i)] = words[i];
    }
};

TBatGroupRecord Group(int type, int cells) { return bmtest::unitGroup(type, cells); }

// Copies of what a run left behind, since the link, the reader and the dialogs end with readFirst.
struct CapRun {
    std::optional<CapReader::Result> result;
    std::vector<TimedRecordJson> sunk;
    std::vector<bmtest::ShownBox> shown;
    std::vector<std::pair<int, int>> reads;
    std::optional<CapRecord> record;
};

// One big record of type 1 whose head counts `samples`; each sample's words are its number.
CapRun readFirst(int samples)
{
    bmtest::RecordingDialogs dlg;
    FakeDeviceLink link;
    Station station(link);
    const TRegProfile prof = *profileOf(1);
    const CapLayout layout = capLayoutOf(prof, 1);
    const int big = layout.base();
    station.put(layout.HeadAddr, {static_cast<std::uint16_t>(big), 1});
    CapRecordHead head;
    head.start = {24, 11, 15, 9, 0, 0};
    head.end = {24, 11, 15, 17, 0, 0};
    head.capacity = 2400;
    // Takes the count as given, even one that the layout has no room for; that is the overfull
    // case.
    head.sampleCount = static_cast<std::uint16_t>(samples);
    station.put(big, encodeCapHead(head));
    // The samples written stop at the layout's capacity, so an overfull head claims more than the
    // registers hold.
    for (int j = 0; j < std::min(samples, layout.SampleCapacity); ++j) {
        // Five words and 24 cells make the 29 registers of a sample. The stamp packs two bytes to
        // a word: 0x180B is 24 and 11, 0x0F09 is 15 and 9, and the third word has minute j in its
        // high byte.
        std::vector<std::uint16_t> w{0x180B, 0x0F09, static_cast<std::uint16_t>(j << 8), 504, 0x8000 | 300};
        for (int c = 0; c < 24; ++c) w.push_back(static_cast<std::uint16_t>(12000 + j));
        station.put(big + layout.HeaderLen + j * layout.SampleLen, w);
    }
    const TBatGroupRecord g = Group(1, 24);
    ExchangeDriver driver(ExchangeOptionsFor(capExchangeWindow(1)), targetOf(g), link);
    CapReader reader(driver, g, layout);
    CapRun run;
    // The sink and the finished signal are connected before start(), so that no result can go by
    // unseen.
    reader.sink = [&](int ts, int group, const std::vector<TimedRecordJson>& r) {
        EXPECT_EQ(ts, 3);
        EXPECT_EQ(group, 2);
        run.sunk = r;
    };
    QObject::connect(&reader, &CapReader::finished, [&](CapReader::Result r, int page) {
        EXPECT_EQ(page, 0);
        run.result = r;
    });
    reader.start();
    // On a timeout the run goes on with an empty result, which the callers' comparison then
    // reports.
    EXPECT_TRUE(bmtest::runUntil([&] { return run.result.has_value(); }));
    run.shown = dlg.shown;
    run.reads = station.reads;
    run.record = reader.walk().record(0);
    return run;
}

}  // namespace

TEST(CapReader, TypeOneReadsSamplesOf29RegistersAndHandsTheRecordOn)
{
    const CapRun run = readFirst(3);
    ASSERT_EQ(run.result, CapReader::Result::PageReady);
    // The log head, the big record's head, then one request of 29 registers per sample.
    ASSERT_EQ(run.reads.size(), 5u);
    EXPECT_EQ(run.reads[0].second, 2);
    EXPECT_EQ(run.reads[1].second, 13);
    // One request per sample, so three samples take reads 2, 3 and 4.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(run.reads[i].second, 29);
    ASSERT_TRUE(run.record);
    ASSERT_EQ(run.record->samples.size(), 3u);
    // The third sample was filled with 12000 + 2, so this also proves that each sample is read
    // from its own address.
    EXPECT_EQ(run.record->samples[2].cells, std::vector<std::uint16_t>(24, 12002));
    ASSERT_EQ(run.sunk.size(), 1u);
    // The record is filed under the start in its head, where year 24 stands for 2024, not under
    // its end at 17:00.
    EXPECT_EQ(run.sunk[0].time, QDateTime(QDate(2024, 11, 15), QTime(9, 0)));
    EXPECT_EQ(run.sunk[0].record["samples"].toArray().size(), 3);
    EXPECT_TRUE(run.shown.empty());
}

TEST(CapReader, EmptyOrOverfullBigRecordShowsItsMessageAndReadsNoSample)
{
    struct Case {
        int samples;
        const char* text;
        CapReader::Result result;
    };
    // The count in the head alone decides: 0 has nothing to show, and 41 is refused as too many.
    for (const Case c : {Case{0, "无可显示的记录", CapReader::Result::Empty},
                         Case{41, "记录条数越界", CapReader::Result::OutOfRange}}) {
        const CapRun run = readFirst(c.samples);
        EXPECT_EQ(run.result, c.result);
        // Fatal, because the lines below index the first box.
        ASSERT_EQ(run.shown.size(), 1u) << c.samples;
        EXPECT_EQ(run.shown[0].caption, "提示");
        EXPECT_EQ(run.shown[0].text, c.text);
        EXPECT_EQ(run.shown[0].icon, DlgIcon::Information);
        // Both cases end once the big record's head is read, before a sample is asked for, and
        // nothing goes to the sink.
        EXPECT_EQ(run.reads.size(), 2u) << "the log head and the big record's head only";
        EXPECT_TRUE(run.sunk.empty());
    }
}
