#pragma once
// A battery test as a conversation: the chain's requests one at a time, its boxes, the end of the
// conversation, and the window told when its view changed. TestConversation turns the chain's
// steps into the conversation's, without any I/O; TestRunner runs it on an exchange driver.
#include <QObject>

#include "batterytest/TestChain.h"
#include "protocol/ConversationRunner.h"

namespace bm {

class TestConversation : public Conversation {
public:
    explicit TestConversation(TestChain& chain) : chain_(chain) {}

    Steps start();        // FormShow
    Steps cancel();       // after the user confirmed the cancel question
    Steps startCancel();  // only the cancel command
    Steps onAction(const Action& a) override { return steps(chain_.onAction(a)); }
    std::optional<Notice> noticeFor(const Notice& n) const override { return chain_.noticeFor(n); }
    TestChain& chain() { return chain_; }

private:
    static Steps steps(const TestStep& s);
    static Steps begin(const TestSend& s);

    TestChain& chain_;
};

class TestRunner : public QObject {
    Q_OBJECT
public:
    // The driver may outlive the runner (a window closing its link last).
    TestRunner(ExchangeDriver& driver, TestChain& chain, QObject* parent = nullptr);

    void start() { runner_.carryOut(conversation_.start()); }
    void cancel() { runner_.carryOut(conversation_.cancel()); }
    void startCancel() { runner_.carryOut(conversation_.startCancel()); }
    TestChain& chain() { return conversation_.chain(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);  // every action, before the chain's steps for it
    void changed();                   // what the window shows (the chain's view) changed

private:
    TestConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
