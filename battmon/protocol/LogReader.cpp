#include "protocol/LogReader.h"

#include <exception>

namespace bm {

LogReader::LogReader(ExchangeDriver& driver, LogWalk& walk, QObject* parent)
    : QObject(parent), driver_(driver), walk_(walk)
{
    driver_.onAction = [this](const Action& a) { handle(a); };
}

LogReader::~LogReader() { driver_.onAction = nullptr; }

void LogReader::start()
{
    finished_ = false;
    request(walk_.headRequest());
}

void LogReader::request(const LogRequest& r)
{
    driver_.start(ReadRequestFor(driver_.engine().target(), r.addr, r.count), r.tag);
}

void LogReader::handle(const Action& a)
{
    if (onAction) onAction(a);
    if (finished_) return;
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        try {
            const auto words = ReplyWords(good->reply);
            const WalkStep s = walk_.onReply(good->tag, words);
            switch (s.outcome) {
            case WalkOutcome::Next: request(s.request); break;
            case WalkOutcome::Complete: driver_.end(); finish(Result::Complete); break;
            case WalkOutcome::Empty: driver_.end(stopCommWhenEmpty); finish(Result::Empty); break;
            case WalkOutcome::BadAddress: driver_.end(false); finish(Result::BadAddress); break;
            case WalkOutcome::Ignored: break;
            }
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            driver_.end(false);
            finish(Result::Error);
        }
    } else if (std::holds_alternative<act::Failed>(a)) {
        finish(Result::Failed);
    } else if (std::holds_alternative<act::GaveUp>(a)) {
        finish(Result::GaveUp);
    }
}

void LogReader::finish(Result r)
{
    finished_ = true;
    if (onFinished) onFinished(r);
}

}  // namespace bm
