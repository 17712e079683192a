// The one loop that carries an engine's link actions out (for the windows' exchange driver and
// the sweep runner alike): what each action does to the link, what comes back to the owner, the
// comm-log line of a send, and the timers re-armed from the engine's deadlines.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/OperationLogs.h"
#include "protocol/LinkDriver.h"
#include "support/FakeDeviceLink.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::FakeDeviceLink;
using bmtest::runUntil;

namespace {

// The datagrams fed in the last test carry this same address and port.
const LinkTarget kTarget{"127.0.0.2", 4002, 9600, 0, 1, 2};

// What reached the owner, one line each.
struct Owner {
    std::vector<std::string> seen;
    // The callbacks capture `this`, so the Owner must stay in place and outlive the driver that
    // holds them. `noticeFor` is left empty here; the test about messages fills it in.
    LinkDriver::Inputs inputs()
    {
        return {.opened = [this] { seen.push_back("opened"); },
                .failed = [this](const std::string& why) { seen.push_back("failed " + why); },
                .received =
                    [this](const DeviceLink::Received& r) {
                        seen.push_back(std::string(r.serial ? "serial " : "datagram ") + std::to_string(r.bytes.size()));
                    },
                .lost = [this](const std::string& why) { seen.push_back("lost " + why); },
                .fired = [this] { seen.push_back("fired"); },
                .noticeFor = {}};
    }
};

std::string commLogText(const bmtest::TempRoot& root)
{
    std::string all;
    std::error_code ec;
    // With the error code, a missing Log directory gives an empty loop instead of an exception, so
    // "nothing was logged" reads as empty text. Files come in no fixed order, which does not
    // matter to callers that only count matches.
    for (const auto& f : std::filesystem::directory_iterator(root / "Log", ec))
        if (f.path().filename().string().rfind("Commlog", 0) == 0) all += bmtest::readFileBytes(f.path());
    return all;
}

}  // namespace

TEST(LinkDriver, OpenSendClose_DoneOnTheLink_ASendWritesItsCommLogLine_FailuresGoBackWithTheLinksAccount)
{
    bmtest::TempRoot root;
    setCommLogEnabled(true);
    FakeDeviceLink link;
    ExchangeEngine engine(ExchangeOptionsFor(ExchangeWindow::History), kTarget);
    Owner owner;
    LinkDriver driver(link, engine, owner.inputs());

    driver.carryOut(act::OpenLink{kTarget});
    driver.carryOut(act::Transmit{kTarget, Bytes{1, 2, 3}, "010302580002"});
    driver.carryOut(act::CloseSerial{});
    driver.carryOut(act::CloseLink{});
    driver.carryOut(act::ArmSend{50});  // the owner's, not the link's
    EXPECT_EQ(link.opens.size(), 1u);
    ASSERT_EQ(link.written.size(), 1u);
    EXPECT_EQ(link.written[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(link.serialCloses, 1);
    EXPECT_EQ(link.closes, 1);
    // Only the open is reported to the owner. A successful send, both closes and ArmSend leave no
    // entry.
    EXPECT_EQ(owner.seen, std::vector<std::string>{"opened"});
    EXPECT_EQ(bmtest::occurrences(commLogText(root), sendLogText("010302580002")), 1u);

    // From here on the link refuses both actions, and the owner gets the link's own wording behind
    // "failed".
    link.failOpen = link.failSend = true;
    driver.carryOut(act::OpenLink{kTarget});
    // This request text differs from the first one, so its absence from the log can be checked
    // although the earlier send is already there.
    driver.carryOut(act::Transmit{kTarget, Bytes{1}, "7F0300010001"});
    EXPECT_EQ(owner.seen, (std::vector<std::string>{"opened", "failed fake: open refused", "failed fake: write refused"}));
    EXPECT_EQ(bmtest::occurrences(commLogText(root), "7F03"), 0u) << "nothing went out";
    // The switch outlives this test, so it has to be off again for tests that expect to start
    // without a log.
    setCommLogEnabled(false);
}

// The engines hand their reply lines out; the driver writes them for windows and sweep alike.
TEST(LinkDriver, CommLogLines_WrittenOnlyWhileTheLogIsOn)
{
    bmtest::TempRoot root;
    FakeDeviceLink link;
    ExchangeEngine engine(ExchangeOptionsFor(ExchangeWindow::History), kTarget);
    Owner owner;
    LinkDriver driver(link, engine, owner.inputs());

    // The log is still off here, so this line must be dropped for good and not written later when
    // the log is turned on.
    driver.carryOut(act::CommLog{" RevData:0A0B"});
    setCommLogEnabled(true);
    driver.carryOut(act::CommLog{" Skipped:0C"});
    setCommLogEnabled(false);
    const std::string log = commLogText(root);
    EXPECT_EQ(bmtest::occurrences(log, " RevData:0A0B"), 0u);
    EXPECT_EQ(bmtest::occurrences(log, " Skipped:0C"), 1u);
    EXPECT_TRUE(owner.seen.empty());
}

TEST(LinkDriver, Messages_ShownThroughDialogs_AsTheOwnerWantsThem)
{
    FakeDeviceLink link;
    ExchangeEngine engine(ExchangeOptionsFor(ExchangeWindow::History), kTarget);
    Owner owner;
    auto inputs = owner.inputs();
    // The owner has three answers: no value suppresses the message, a changed Notice replaces it,
    // and the Notice handed back as it came is shown unaltered.
    inputs.noticeFor = [](const Notice& n) -> std::optional<Notice> {
        if (n.text == "quiet") return std::nullopt;
        if (n.text == "mine") return Notice{n.caption, "replaced"};
        return n;
    };
    LinkDriver driver(link, engine, std::move(inputs));
    bmtest::RecordingDialogs dlg;
    // Three messages go in and two come out, so "replaced" is at index 1 because "quiet" leaves no
    // entry.
    for (const char* text : {"as is", "quiet", "mine"}) driver.carryOut(act::ShowMessage{Notice{"提示", text}});
    ASSERT_EQ(dlg.shown.size(), 2u);
    EXPECT_EQ(dlg.shown[0].text, "as is");
    EXPECT_EQ(dlg.shown[1].text, "replaced");
    EXPECT_EQ(dlg.shown[1].caption, "提示");
}

TEST(LinkDriver, BytesLossAndTimers_ReachTheOwner_NothingOnceTheDriverIsGone)
{
    FakeDeviceLink link;
    ExchangeEngine engine(ExchangeOptionsFor(ExchangeWindow::History), kTarget);
    Owner owner;
    {
        // The inner scope ends the driver while link, engine and owner live on, so the link can
        // still deliver events afterwards.
        LinkDriver driver(link, engine, owner.inputs());
        link.feedDatagram(Bytes{1, 2}, "127.0.0.2", 4002);
        link.feedSerial(Bytes{1, 2, 3});
        link.loseSerial("gone");
        EXPECT_EQ(owner.seen, (std::vector<std::string>{"datagram 2", "serial 3", "lost gone"}));

        // A request armed at once: its send deadline is due now, and the timer fires once.
        engine.start(driver.now(), "010302580002", "x", 0);
        ASSERT_TRUE(engine.nextDeadline());
        // Starting the engine only sets its deadline. The driver arms a timer for it when told to
        // look again.
        driver.rearm();
        // back() needs a non-empty list, which the three link events above guarantee.
        ASSERT_TRUE(runUntil([&] { return owner.seen.back() == "fired"; }));
        // Emptied after the timer has fired, so whatever appears below can only have come from a
        // driver that no longer exists.
        owner.seen.clear();
    }
    link.feedDatagram(Bytes{1}, "127.0.0.2", 4002);
    link.loseSerial("again");
    EXPECT_TRUE(owner.seen.empty());
}
