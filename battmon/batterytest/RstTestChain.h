#pragma once
// The internal-resistance test: the start command until the unit echoes it ("测试命令已发送!"),
// then, when following, the unit's test-state word read once a second and shown as one status
// line (fault text, then phase text) until the test ends, fails or is cancelled. The cycle's
// own rules (7 echoes, five resends after silence) come from ExchangeWindow::RSTMonitor.
#include "batterytest/TestChain.h"
#include "protocol/LinkTarget.h"
#include "protocol/uConst.h"

namespace bm {

class RstTestChain final : public TestChain {
public:
    // follow: read the test state after the echo (the window does; battctl on --follow).
    RstTestChain(const TRegProfile& profile, const LinkTarget& target, bool follow = true);

    TestSend begin() override;
    TestStep onAction(const Action& a) override;
    TestStep cancel() override;
    TestSend beginCancel() override;
    std::optional<Notice> noticeFor(const Notice& n) const override;

    static constexpr int kStateReadIntervalMs = 1000;
    // The state word is read from the test command register: the unit keeps the phase there
    // while the test runs (battsim does; the register of a real unit is not documented).
    int stateAddr() const { return profile_.TestCmdReg; }

private:
    TestStep good(const act::GoodReply& g);
    TestStep finish(TestOutcome o);
    TestStep readState();

    TRegProfile profile_;
    LinkTarget target_;
    bool follow_;
    bool serial_;
    std::string pendingTag_;
    std::string phaseText_;
};

}  // namespace bm
