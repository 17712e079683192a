#include "realtime/RealtimeReader.h"

#include <exception>

#include "protocol/LogWalk.h"

namespace bm {

RealtimeReader::RealtimeReader(ExchangeDriver& driver, RealtimeChain& chain, QObject* parent)
    : QObject(parent), driver_(driver), chain_(chain)
{
    driver_.onAction = [this](const Action& a) { handle(a); };
}

RealtimeReader::~RealtimeReader() { driver_.onAction = nullptr; }

void RealtimeReader::start()
{
    error_.clear();
    running_ = true;
    const ChainRequest first = chain_.start();
    progressChanged();
    request(first);
}

void RealtimeReader::request(const ChainRequest& r)
{
    driver_.start(ReadRequestFor(driver_.engine().target(), r.addr, r.count), r.tag);
}

void RealtimeReader::progressChanged()
{
    if (onProgress) onProgress(chain_.progress());
}

void RealtimeReader::handle(const Action& a)
{
    if (onAction) onAction(a);
    if (!running_) return;
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        chain_.replyArrived();
        progressChanged();
    } else if (std::holds_alternative<act::Retrying>(a)) {
        chain_.resending();
        progressChanged();
    } else if (auto* good = std::get_if<act::GoodReply>(&a)) {
        ChainStep s;
        try {
            s = chain_.onReply(good->tag, ReplyWords(good->reply));
            for (ChainEvent e : s.events)
                if (onEvent) onEvent(e);
            switch (s.outcome) {
            case ChainOutcome::Next: request(s.request); break;
            case ChainOutcome::Complete: driver_.end(); progressChanged(); finish(Result::Complete); break;
            case ChainOutcome::Fault:
                error_ = "block " + good->tag + " could not be decoded";
                driver_.end();
                finish(Result::Fault);
                break;
            case ChainOutcome::Ignored: break;
            }
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            driver_.end(false);
            finish(Result::Fault);
        }
    } else if (std::holds_alternative<act::Failed>(a) || std::holds_alternative<act::GaveUp>(a)) {
        chain_.hideProgress();
        progressChanged();
        finish(std::holds_alternative<act::Failed>(a) ? Result::Failed : Result::GaveUp);
    }
}

void RealtimeReader::finish(Result r)
{
    running_ = false;
    if (onFinished) onFinished(r);
}

}  // namespace bm
