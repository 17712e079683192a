/*
 * Connects a conversation to the exchange driver: driver actions go in, and the steps that come
 * back are carried out in order as driver calls, boxes, log lines or signals. While held, it puts
 * off the next request and whatever follows it until resume.
 */
#include "protocol/ConversationRunner.h"

#include <utility>

#include "platform/OperationLogs.h"

namespace bm {

ConversationRunner::ConversationRunner(ExchangeDriver& driver, Conversation& conversation, QObject* parent)
    : QObject(parent), driver_(driver), conversation_(conversation)
{
    driver_.onAction = [this](const Action& a) { handle(a); };
    driver_.noticeFor = [this](const Notice& n) { return conversation_.noticeFor(n); };
}

// The hooks capture this object, so they are cleared before it goes. The driver must therefore
// outlive the runner.
ConversationRunner::~ConversationRunner()
{
    driver_.onAction = nullptr;
    driver_.noticeFor = nullptr;
}

void ConversationRunner::handle(const Action& a)
{
    if (std::holds_alternative<act::GoodReply>(a) || std::holds_alternative<act::Failed>(a) ||
        std::holds_alternative<act::GaveUp>(a))
        inFlight_ = false;
    emit acted(a);
    carryOut(conversation_.onAction(a));
    tellRested();
}

void ConversationRunner::showNoBoxes()
{
    quiet_ = true;
    driver_.noticeFor = [](const Notice&) { return std::optional<Notice>(); };
}

void ConversationRunner::hold()
{
    if (holding_) return;
    holding_ = true;
    // Allows one rested signal per hold.
    restedTold_ = false;
    tellRested();
}

void ConversationRunner::abandon()
{
    hold();
    if (inFlight_ && lastSend_) {
        // The unanswered request goes ahead of the steps already put off, so resume repeats it
        // first.
        deferred_.insert(deferred_.begin(), *lastSend_);
        inFlight_ = false;
    }
    driver_.close();
    tellRested();
}

void ConversationRunner::resume()
{
    if (!holding_) return;
    holding_ = false;
    // The list is emptied before the steps run, because a new hold on the way adds to deferred_
    // while they are being walked.
    carryOut(std::exchange(deferred_, {}));
}

void ConversationRunner::tellRested()
{
    if (!atRest() || restedTold_) return;
    restedTold_ = true;
    emit rested();
}

void ConversationRunner::carryOut(const Steps& steps)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (auto* send = std::get_if<step::Send>(&s)) {
            if (holding_) {
                // The steps after the request wait with it to keep their order: of CommLog, Send,
                // Progress, only the log line is handled now.
                deferred_.insert(deferred_.end(), steps.begin() + static_cast<std::ptrdiff_t>(i), steps.end());
                return;
            }
            // Kept so that abandon can queue the request again.
            lastSend_ = *send;
            inFlight_ = true;
            driver_.start(send->request, send->tag, send->delayMs);
        } else if (auto* end = std::get_if<step::End>(&s)) {
            inFlight_ = false;
            driver_.end(end->stopComm);
        } else if (std::holds_alternative<step::StopLink>(s)) {
            inFlight_ = false;
            driver_.close();
        } else if (auto* n = std::get_if<step::Notify>(&s)) {
            if (!quiet_) showNotice(n->notice);
        } else if (auto* line = std::get_if<step::CommLog>(&s)) {
            if (commLogEnabled()) WriteCommLog(line->text);
        } else if (std::holds_alternative<step::Progress>(s))
            emit progressed(conversation_.progress());
        else if (auto* e = std::get_if<step::Event>(&s))
            emit event(e->code);
        else if (auto* f = std::get_if<step::Finished>(&s))
            emit finished(f->result);
    }
}

}  // namespace bm
