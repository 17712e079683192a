#pragma once
// What a battery-test window does around the exchange cycle, without any I/O: which request comes
// next, what a reply means, what the window shows and whether it may close. It reacts to the
// cycle's actions and answers with a step; a runner (TestRunner, or a test's fake clock) carries
// the step out on the cycle.
#include <optional>
#include <string>
#include <vector>

#include "protocol/ExchangeEngine.h"
#include "protocol/ExchangeOptions.h"

namespace bm {

struct TestSend {
    std::string request;
    std::string tag;
    int delayMs = 0;
    bool operator==(const TestSend&) const = default;
};

struct TestStep {
    std::optional<TestSend> send;   // start this request
    bool end = false;               // the conversation is over: nothing more is sent
    std::optional<Notice> notice;   // a box to show
    bool changed = false;           // what the window shows has changed
};

enum class TestOutcome {
    Running,    // the conversation goes on
    Sent,       // the start command was echoed and nothing is followed
    Over,       // the unit ended the test (a stop condition, or the resistance test ended normally)
    Fault,      // the unit ended the test with a fault
    Cancelled,  // the cancel command was echoed
    Failed,     // bad replies: the attempts ran out
    GaveUp,     // silence
};

// What the window shows.
struct TestView {
    std::vector<std::string> memo;     // Memo1, line by line
    std::vector<std::string> replies;  // Memo2 (hidden): the hex text of every reply
    bool mayClose = false;
    bool cancelVisible = false;
    bool cancelEnabled = false;
    TestOutcome outcome = TestOutcome::Running;
    // The unit took the start command and has not said the test is over: whatever the link does
    // now, a test may be running on the unit.
    bool testMayRun = false;
    // ... and the unit stopped answering: the lines shown are no longer followed.
    bool unanswered = false;
};

class TestChain {
public:
    virtual ~TestChain() = default;
    // FormShow: the start command.
    virtual TestSend begin() = 0;
    // Every action of the cycle, after the runner has done its part of it.
    virtual TestStep onAction(const Action& a) = 0;
    // The user confirmed the cancel question; nothing when no cancel is possible now.
    virtual TestStep cancel() = 0;
    // Only the cancel command, for a test started earlier (battctl test ... --cancel).
    virtual TestSend beginCancel() = 0;
    // The box shown in place of one the cycle asks for (a failed send of the cancel command);
    // none: the view says it.
    virtual std::optional<Notice> noticeFor(const Notice& n) const { return n; }

    const TestView& view() const { return view_; }

protected:
    TestView view_;
};

}  // namespace bm
