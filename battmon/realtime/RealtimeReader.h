#pragma once
// One real-time reading as a conversation: the chain's requests one at a time, its events and
// progress passed on to the window (or battctl), and the end of the conversation.
// RealtimeConversation decides, without any I/O; RealtimeReader runs it on an exchange driver.
#include <QObject>
#include <string>

#include "protocol/ConversationRunner.h"
#include "realtime/RealtimeChain.h"

namespace bm {

class RealtimeConversation : public Conversation {
public:
    enum class Result {
        Complete,  // every list read
        Failed,    // seven bad replies: "读取7次失败!" has been shown
        GaveUp,    // silence: the time-out message has been shown
        Fault,     // a block could not be decoded; the chain stopped silently
    };

    RealtimeConversation(const LinkTarget& target, RealtimeChain& chain) : target_(target), chain_(chain) {}

    // A new reading from "CollectTime" on.
    Steps start();
    Steps onAction(const Action& a) override;
    // The chain's progress window (0 .. 10 at the start).
    ConversationProgress progress() const override;

    bool running() const { return running_; }
    RealtimeChain& chain() { return chain_; }
    const std::string& error() const { return error_; }  // for Fault: what, for developers

private:
    Step request(const ChainRequest& r) const;
    Steps finish(Steps out, Result r);

    const LinkTarget& target_;
    RealtimeChain& chain_;
    std::string error_;
    bool running_ = false;
};

class RealtimeReader : public QObject {
    Q_OBJECT
public:
    using Result = RealtimeConversation::Result;

    // The driver should run ExchangeOptionsFor(ExchangeWindow::InfoMonitor).
    RealtimeReader(ExchangeDriver& driver, RealtimeChain& chain, QObject* parent = nullptr);

    // FormShow / btnRefreshClick: a new reading from "CollectTime" on.
    void start() { runner_.carryOut(conversation_.start()); }
    bool running() const { return conversation_.running(); }
    RealtimeChain& chain() { return conversation_.chain(); }
    const std::string& error() const { return conversation_.error(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);  // every action, before the chain's steps for it
    void chainEvent(bm::ChainEvent e);
    void progressed(const bm::ConversationProgress& p);
    void finished(bm::RealtimeReader::Result r);

private:
    RealtimeConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
