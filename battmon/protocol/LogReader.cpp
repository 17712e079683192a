#include "protocol/LogReader.h"

#include <exception>

namespace bm {

Steps LogConversation::start()
{
    finished_ = false;
    return {request(walk_.headRequest())};
}

Step LogConversation::request(const LogRequest& r) const
{
    return step::Send{ReadRequestFor(target_, r.addr, r.count), r.tag, std::nullopt};
}

Steps LogConversation::onAction(const Action& a)
{
    if (finished_) return {};
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        try {
            const auto words = ReplyWords(good->reply);
            const WalkStep s = walk_.onReply(good->tag, words);
            switch (s.outcome) {
            case WalkOutcome::Next: return {request(s.request)};
            case WalkOutcome::Complete: return finish({step::End{true}}, Result::Complete);
            case WalkOutcome::Empty: return finish({step::End{stopCommWhenEmpty}}, Result::Empty);
            case WalkOutcome::BadAddress: return finish({step::End{false}}, Result::BadAddress);
            case WalkOutcome::Ignored: break;
            }
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            return finish({step::End{false}}, Result::Error);
        }
    } else if (std::holds_alternative<act::Failed>(a)) {
        return finish({}, Result::Failed);
    } else if (std::holds_alternative<act::GaveUp>(a)) {
        return finish({}, Result::GaveUp);
    }
    return {};
}

Steps LogConversation::finish(Steps out, Result r)
{
    finished_ = true;
    out.push_back(step::Finished{static_cast<int>(r)});
    return out;
}

LogReader::LogReader(ExchangeDriver& driver, LogWalk& walk, QObject* parent)
    : QObject(parent), conversation_(driver.engine().target(), walk), runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &LogReader::acted);
    connect(&runner_, &ConversationRunner::finished, this, [this](int r) { emit finished(static_cast<Result>(r)); });
}

void LogReader::start()
{
    conversation_.stopCommWhenEmpty = stopCommWhenEmpty;
    runner_.carryOut(conversation_.start());
}

}  // namespace bm
