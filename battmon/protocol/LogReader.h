#pragma once
// A log walk as a conversation: the head request, every record, and the end of the conversation.
// LogConversation decides, without any I/O; LogReader runs it on an exchange driver. A history
// window adds its decoding and grids on top of `walk()`.
#include <QObject>
#include <string>

#include "protocol/Conversation.h"
#include "protocol/ConversationRunner.h"
#include "protocol/LogWalk.h"

namespace bm {

class LogConversation : public Conversation {
public:
    enum class Result { Complete, Empty, BadAddress, Failed, GaveUp, Error };

    // Requests are framed for `target` as it is when each is sent (it may be the engine's).
    LogConversation(const LinkTarget& target, LogWalk& walk) : target_(target), walk_(walk) {}

    // Whether the serial port is closed a second after an empty log too (some windows do).
    bool stopCommWhenEmpty = true;

    Steps start();
    Steps onAction(const Action& a) override;

    LogWalk& walk() { return walk_; }
    bool finished() const { return finished_; }
    // For Result::Error: what went wrong, for developers.
    const std::string& error() const { return error_; }

private:
    Step request(const LogRequest& r) const;
    Steps finish(Steps out, Result r);

    const LinkTarget& target_;
    LogWalk& walk_;
    std::string error_;
    bool finished_ = false;
};

class LogReader : public QObject {
    Q_OBJECT
public:
    using Result = LogConversation::Result;

    LogReader(ExchangeDriver& driver, LogWalk& walk, QObject* parent = nullptr);

    // Whether the serial port is closed a second after an empty log too (some windows do).
    bool stopCommWhenEmpty = true;

    void start();
    LogWalk& walk() { return conversation_.walk(); }
    const std::string& error() const { return conversation_.error(); }
    ConversationRunner& runner() { return runner_; }

signals:
    void acted(const bm::Action& a);  // every action, before the walk's steps for it
    void finished(bm::LogReader::Result r);

private:
    LogConversation conversation_;
    ConversationRunner runner_;
};

}  // namespace bm
