/*
 * Fits the chain into a conversation on the exchange driver: onAction passes replies to the chain
 * and answers with the steps to carry out, while RealtimeReader re-emits the runner's signals with
 * their own enum types. A good reply yields the chain's events and then at most one request, so
 * the next block is asked for only after the last one was decoded. Once finish has run, further
 * actions are ignored until start. Target and chain are held by reference and must outlive the
 * conversation.
 */
#include "realtime/RealtimeReader.h"

#include <exception>

#include "protocol/LogWalk.h"

namespace bm {

Steps RealtimeConversation::start()
{
    error_.clear();
    running_ = true;
    const ChainRequest first = chain_.start();
    return {step::Progress{}, request(first)};
}

Step RealtimeConversation::request(const ChainRequest& r) const
{
    return step::Send{readRequestFor(target_, r.addr, r.count), r.tag, std::nullopt};
}

ConversationProgress RealtimeConversation::progress() const
{
    const ReadingProgress& p = chain_.progress();
    return {p.maximum, p.position, p.visible};
}

Steps RealtimeConversation::onAction(const Action& a)
{
    if (!running_) return {};
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        chain_.replyArrived();
        return {step::Progress{}};
    }
    if (std::holds_alternative<act::Retrying>(a)) {
        chain_.resending();
        return {step::Progress{}};
    }
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        Steps out;
        try {
            const ChainStep s = chain_.onReply(good->tag, replyWords(good->reply));
            // Events go ahead of the request or end that the same reply causes. They travel as
            // plain int, and RealtimeReader casts them back.
            for (ChainEvent e : s.events) out.push_back(step::Event{static_cast<int>(e)});
            switch (s.outcome) {
            case ChainOutcome::Next: out.push_back(request(s.request)); break;
            case ChainOutcome::Complete:
                out.push_back(step::End{true});
                out.push_back(step::Progress{});
                return finish(std::move(out), Result::Complete);
            case ChainOutcome::Fault:
                error_ = "block " + good->tag + " could not be decoded";
                out.push_back(step::End{true});
                return finish(std::move(out), Result::Fault);
            case ChainOutcome::Ignored: break;
            }
            // For an ignored reply this list is empty: nothing is sent and the conversation keeps
            // running.
            return out;
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            out.push_back(step::End{false});
            return finish(std::move(out), Result::Fault);
        }
    }
    if (std::holds_alternative<act::Failed>(a) || std::holds_alternative<act::GaveUp>(a)) {
        // The chain does not see these endings, so its progress is hidden from here, before the
        // Progress step goes out.
        chain_.hideProgress();
        return finish({step::Progress{}}, std::holds_alternative<act::Failed>(a) ? Result::Failed : Result::GaveUp);
    }
    return {};
}

Steps RealtimeConversation::finish(Steps out, Result r)
{
    running_ = false;
    out.push_back(step::Finished{static_cast<int>(r)});
    return out;
}

// conversation_ is declared ahead of runner_, so it is already constructed when the runner
// receives it; the members must keep that order.
RealtimeReader::RealtimeReader(ExchangeDriver& driver, RealtimeChain& chain, QObject* parent)
    : QObject(parent), conversation_(driver.engine().target(), chain), runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &RealtimeReader::acted);
    connect(&runner_, &ConversationRunner::progressed, this, &RealtimeReader::progressed);
    connect(&runner_, &ConversationRunner::event, this, [this](int e) { emit chainEvent(static_cast<ChainEvent>(e)); });
    connect(&runner_, &ConversationRunner::finished, this, [this](int r) { emit finished(static_cast<Result>(r)); });
}

}  // namespace bm
