/*
 * Drives the reading of capacity records. CapConversation feeds good replies to the walk and
 * translates the walk's answers into steps: send, progress, message, end. CapReader hands those
 * steps to its runner and, when a page is ready, passes the record to the sink before announcing
 * the result. A read begins with start() or readSecond() and ends in finish(), which clears
 * running_ and so allows the next one.
 */
#include "history/CapReader.h"

#include <exception>

#include "records/CapText.h"

namespace bm {

ExchangeWindow capExchangeWindow(int equipmentType)
{
    return isColumnWiseCapType(equipmentType) ? ExchangeWindow::BatCapRecordVtl : ExchangeWindow::BatCapRecord;
}

CapSink& capSink()
{
    static CapSink sink;
    return sink;
}

// The walk exists from construction, so walk() can be dereferenced before start(). A negative
// battery count is taken as 0.
CapConversation::CapConversation(const LinkTarget& target, const TBatGroupRecord& group, const CapLayout& layout)
    : target_(target), group_(group), layout_(layout),
      walk_(std::make_unique<CapRecordWalk>(layout_, std::max(0, group_.BatCount)))
{
}

// The window stays hidden until the first reply arrives; onAction() makes it visible.
Step CapConversation::resetProgress()
{
    progress_ = {layout_.SampleCapacity, 0, false};
    return step::Progress{};
}

Steps CapConversation::start()
{
    // A fresh walk discards the pages and position of an earlier read, so start() reads from the
    // log head again.
    walk_ = std::make_unique<CapRecordWalk>(layout_, std::max(0, group_.BatCount));
    error_.clear();
    Steps out{resetProgress()};
    running_ = true;
    for (Step& s : step({CapOutcome::Next, walk_->headRequest(), 0})) out.push_back(std::move(s));
    return out;
}

Steps CapConversation::readSecond()
{
    if (running_) return {};
    // The walk is asked before any state changes, so an ignored request leaves the progress and
    // the running flag as they were.
    const CapStep s = walk_->readSecond();
    if (s.outcome == CapOutcome::Ignored) return {};
    Steps out{resetProgress()};
    running_ = true;
    for (Step& x : step(s)) out.push_back(std::move(x));
    return out;
}

Steps CapConversation::step(const CapStep& s)
{
    // A request that cannot be framed throws before what the walk said is taken.
    std::optional<step::Send> send;
    if (s.outcome == CapOutcome::Next)
        send = step::Send{readRequestFor(target_, s.request.addr, s.request.count), s.request.tag, std::nullopt};
    // The walk's messages go first, ahead of the next request or the end of the conversation.
    Steps out = stepsOf(walk_->takeSaid());
    switch (s.outcome) {
    case CapOutcome::Next: out.push_back(*send); break;
    case CapOutcome::PageReady:
    case CapOutcome::Empty:
    case CapOutcome::OutOfRange:
        out.push_back(step::End{true});
        return finish(std::move(out), s.outcome == CapOutcome::PageReady ? Result::PageReady
                                      : s.outcome == CapOutcome::Empty   ? Result::Empty
                                                                         : Result::OutOfRange,
                      s.page);
    case CapOutcome::BadAddress:
        // The bad-address message hides the progress window before the conversation ends.
        progress_.visible = false;
        out.push_back(step::Progress{});
        out.push_back(step::End{false});
        return finish(std::move(out), Result::BadAddress, s.page);
    case CapOutcome::Ignored: break;
    }
    return out;
}

// Progress is counted first, whether or not a read is running; the walk sees only good replies,
// and only during a read. Failures and giving up end the read without consulting the walk.
Steps CapConversation::onAction(const Action& a)
{
    Steps out;
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        progress_.visible = true;
        // Capped at the total, so more replies than the expected number leave the bar full.
        progress_.done = std::min(progress_.done + 1, progress_.total);
        out.push_back(step::Progress{});
    } else if (std::holds_alternative<act::Retrying>(a)) {
        // A retry adds one to the expected exchanges: 3 of 10 becomes 3 of 11.
        ++progress_.total;
        out.push_back(step::Progress{});
    }
    if (!running_) return out;
    // Taken before the walk handles the reply, because the failure paths below have no CapStep to
    // name the page they stopped on.
    const int page = walk_->State.RecSel == kRecSelNext ? 1 : 0;
    Steps more;
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        try {
            more = step(walk_->onReply(good->tag, replyWords(good->reply)));
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            // If framing the request threw, step() had not yet collected the walk's messages, so
            // they can still be shown here.
            more = stepsOf(walk_->takeSaid());
            more.push_back(step::End{false});
            more = finish(std::move(more), Result::Error, page);
        }
    } else if (std::holds_alternative<act::Failed>(a)) {
        more = finish({}, Result::Failed, page);
    } else if (std::holds_alternative<act::GaveUp>(a)) {
        more = finish({}, Result::GaveUp, page);
    }
    for (Step& s : more) out.push_back(std::move(s));
    return out;
}

// Common end of a read. page_ and running_ are set before the Finished step is carried out, so
// whoever handles it finds the right page() and may start another read. Notices come after the
// progress window is hidden.
Steps CapConversation::finish(Steps out, Result r, int page)
{
    running_ = false;
    page_ = page;
    progress_.visible = false;
    out.push_back(step::Progress{});
    if (r == Result::Empty) out.push_back(step::Notify{{kCapPromptCaption, kCapNoRecordsText, DlgIcon::Information}});
    if (r == Result::OutOfRange)
        out.push_back(step::Notify{{kCapPromptCaption, kCapCountOutOfRangeText, DlgIcon::Information}});
    out.push_back(step::Finished{static_cast<int>(r)});
    return out;
}

// The sink is copied here, so a later change to capSink() does not reach an existing reader; set
// its own member instead. The group is captured by value because the handler outlives the
// constructor's argument.
CapReader::CapReader(ExchangeDriver& driver, const TBatGroupRecord& group, const CapLayout& layout, QObject* parent)
    : QObject(parent), sink(capSink()), conversation_(driver.engine().target(), group, layout), runner_(driver, conversation_)
{
    connect(&runner_, &ConversationRunner::acted, this, &CapReader::acted);
    connect(&runner_, &ConversationRunner::progressed, this, &CapReader::progressed);
    connect(&runner_, &ConversationRunner::finished, this, [this, group](int code) {
        const auto r = static_cast<Result>(code);
        const int page = conversation_.page();
        // The record is handed over before finished is emitted, so a listener runs after the sink
        // has had it. Other results keep nothing.
        if (r == Result::PageReady && sink)
            if (const auto& rec = conversation_.walk().record(page))
                sink(group.TS_ID, group.BatGroupID, timedCapRecords({*rec}));
        emit finished(r, page);
    });
}

bool CapReader::readSecond()
{
    // No steps means that nothing was started, and the runner is left alone.
    const Steps s = conversation_.readSecond();
    if (s.empty()) return false;
    runner_.carryOut(s);
    return true;
}

}  // namespace bm
