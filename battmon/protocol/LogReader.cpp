/*
 * Links a LogWalk, which knows what to read next, to the exchange machinery, which sends it.
 * LogConversation sends the head request, hands each good reply to the walk and turns the outcome
 * into a further request or the end of the conversation. LogReader runs those steps on a driver
 * and passes the results on as signals.
 */
#include "protocol/LogReader.h"

#include <exception>

namespace bm {

Steps LogConversation::start()
{
    // Only the conversation's own flag is reset; the walk keeps its progress.
    finished_ = false;
    return {request(walk_.headRequest())};
}

Step LogConversation::request(const LogRequest& r) const
{
    return step::Send{readRequestFor(target_, r.addr, r.count), r.tag, std::nullopt};
}

Steps LogConversation::onAction(const Action& a)
{
    // Once a result has been given, late actions must not start further requests or a second
    // Finished.
    if (finished_) return {};
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        Steps out;
        try {
            const auto words = replyWords(good->reply);
            const WalkStep s = walk_.onReply(good->tag, words);
            // The walk's remarks go first, so a bad-address notice comes out before the
            // conversation ends.
            out = stepsOf(walk_.takeSaid());
            switch (s.outcome) {
            case WalkOutcome::Next: out.push_back(request(s.request)); break;
            case WalkOutcome::Complete: out.push_back(step::End{true}); return finish(std::move(out), Result::Complete);
            case WalkOutcome::Empty:
                out.push_back(step::End{stopCommWhenEmpty});
                return finish(std::move(out), Result::Empty);
            case WalkOutcome::BadAddress:
                out.push_back(step::End{false});
                return finish(std::move(out), Result::BadAddress);
            case WalkOutcome::Ignored: break;
            }
            return out;
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            out.push_back(step::End{false});
            return finish(std::move(out), Result::Error);
        }
    } else if (std::holds_alternative<act::Failed>(a)) {
        return finish({}, Result::Failed);
    } else if (std::holds_alternative<act::GaveUp>(a)) {
        return finish({}, Result::GaveUp);
    }
    return {};
}

// Every ending passes through here, so Finished is the last step and carries the result as a plain
// number.
Steps LogConversation::finish(Steps out, Result r)
{
    finished_ = true;
    out.push_back(step::Finished{static_cast<int>(r)});
    return out;
}

// The runner is given conversation_ here, which is why that member must stay declared before
// runner_.
LogReader::LogReader(ExchangeDriver& driver, LogWalk& walk, QObject* parent)
    : QObject(parent), conversation_(driver.engine().target(), walk), runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &LogReader::acted);
    connect(&runner_, &ConversationRunner::finished, this, [this](int r) { emit finished(static_cast<Result>(r)); });
}

void LogReader::start()
{
    // The flag is copied once per start, so changing it during a walk has no effect on that walk.
    conversation_.stopCommWhenEmpty = stopCommWhenEmpty;
    runner_.carryOut(conversation_.start());
}

}  // namespace bm
