#pragma once
// Carries out a Conversation's steps on an ExchangeDriver: it alone listens to the driver while it
// lives, hands every action to the conversation and tells its owner through signals.
#include <QObject>

#include "protocol/Conversation.h"
#include "protocol/ExchangeDriver.h"

namespace bm {

class ConversationRunner : public QObject {
    Q_OBJECT
public:
    // The driver must outlive the runner; it is often closed after the runner is gone (battctl),
    // so the runner takes its hooks off the driver when it goes.
    ConversationRunner(ExchangeDriver& driver, Conversation& conversation, QObject* parent = nullptr);
    ~ConversationRunner() override;
    ConversationRunner(const ConversationRunner&) = delete;
    ConversationRunner& operator=(const ConversationRunner&) = delete;

    // Steps of the conversation's own entry points (start, cancel, the next page).
    void carryOut(const Steps& steps);
    ConversationProgress progress() const { return conversation_.progress(); }
    ExchangeDriver& driver() { return driver_; }

signals:
    // Every action of the cycle, before the conversation's steps for it.
    void acted(const bm::Action& a);
    void progressed(const bm::ConversationProgress& p);
    void event(int code);
    void finished(int result);

private:
    void handle(const Action& a);

    ExchangeDriver& driver_;
    Conversation& conversation_;
};

}  // namespace bm
