#pragma once
// Carries out a Conversation's steps on an ExchangeDriver: it alone listens to the driver while it
// lives, hands every action to the conversation and tells its owner through signals.
#include <QObject>
#include <optional>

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

    // Holding keeps the conversation from its next request, for someone who must have the station
    // first (the sweep before the log collection). The request under way is answered or given up
    // first: no reply to it can reach whoever talks next. abandon() drops that request at once
    // and closes the link (a window that opens the port now); resume() sends what was held, the
    // dropped request again, so the conversation goes on as if nothing happened.
    void hold();
    void abandon();
    void resume();
    bool held() const { return holding_; }
    // Held, and no request under way.
    bool atRest() const { return holding_ && !inFlight_; }

    // Shows no box at all, the cycle's nor the conversation's: nobody sits before a collection
    // run by itself; its owner reads what went wrong from the conversation.
    void showNoBoxes();

signals:
    // Every action of the cycle, before the conversation's steps for it.
    void acted(const bm::Action& a);
    void progressed(const bm::ConversationProgress& p);
    void event(int code);
    void finished(int result);
    // Held, and the request that was under way has ended (once per hold).
    void rested();

private:
    void handle(const Action& a);
    void tellRested();

    ExchangeDriver& driver_;
    Conversation& conversation_;
    bool holding_ = false;
    bool inFlight_ = false;
    bool restedTold_ = false;
    bool quiet_ = false;
    std::optional<step::Send> lastSend_;
    Steps deferred_;  // from the held request on
};

}  // namespace bm
