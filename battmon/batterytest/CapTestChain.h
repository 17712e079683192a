#pragma once
// The capacity test: the start command until echoed, the test state polled until the unit is
// past preparing, then every cycle the state, the group block and the lowest cell voltage as six
// status lines, until the unit ends the test or the user cancels it. The window checks its
// replies itself (the cycle hands every reply over): over UDP in the form of the equipment type,
// over serial the CRC only. A request is sent at most 7 times for bad replies. Before the unit
// took the start command, a request that gets no answer ends the window's conversation; after
// it, the test may be running on the unit whatever the link does, so the window says so, keeps
// the cancel, and asks for the state again every cycle.
#include <array>

#include "batterytest/TestChain.h"
#include "protocol/LinkTarget.h"
#include "protocol/uConst.h"

namespace bm {

struct CapTestTiming {
    int requestDelayMs = 100;        // a new request
    int preparingPollSerialMs = 3000;  // the state again while preparing, serial (UDP: requestDelayMs)
    int cyclePauseMs = 30000;        // from the lowest voltage to the next state read
    int udpRetryDelayMs = 80;        // a bad reply over UDP (serial: at once)
    int maxAttempts = 7;
};

// The cycle's options for this window: every reply is handed over, the window judges it.
ExchangeOptions capMonitorExchangeOptions();

class CapTestChain final : public TestChain {
public:
    // mayClose: the process-wide flag as the previous window left it (false at program start).
    CapTestChain(const TRegProfile& profile, const LinkTarget& target, bool mayClose, CapTestTiming timing = {});

    TestSend begin() override;
    TestStep onAction(const Action& a) override;
    TestStep cancel() override;
    TestSend beginCancel() override;
    std::optional<Notice> noticeFor(const Notice& n) const override;

    bool preparing() const { return preparing_; }
    std::uint8_t state() const { return static_cast<std::uint8_t>(stateWords_[0] >> 8); }
    const std::array<std::uint16_t, 20>& stateWords() const { return stateWords_; }
    const std::array<std::uint16_t, 10>& groupWords() const { return groupWords_; }

private:
    enum class Verdict { Good, BadForm, BadCrc };
    Verdict judge(const std::string& tag, ByteView reply) const;
    TestStep good(const std::string& tag, ByteView reply);
    TestStep bad(Verdict v);
    TestStep request(std::string text, const char* tag, int delayMs);
    TestStep read(int addr, int count, const char* tag, int delayMs);
    TestStep finish(TestOutcome o);
    TestStep noAnswer(TestOutcome o, std::optional<Notice> box);

    TRegProfile profile_;
    LinkTarget target_;
    CapTestTiming timing_;
    bool serial_;
    TestSend pending_;
    int attempts_ = 1;
    bool preparing_ = true;
    std::array<std::uint16_t, 20> stateWords_{};
    std::array<std::uint16_t, 10> groupWords_{};
    std::string stateText_;
};

// The capacity window's MayClose outlives the window: false at program start, and the next
// window starts with what the last one left.
bool& capMonitorMayClose();

}  // namespace bm
