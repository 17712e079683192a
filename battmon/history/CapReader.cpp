#include "history/CapReader.h"

#include <exception>

#include "platform/Dialogs.h"
#include "records/CapText.h"

namespace bm {

ExchangeWindow CapExchangeWindow(int equipmentType)
{
    return IsColumnWiseCapType(equipmentType) ? ExchangeWindow::BatCapRecordVtl : ExchangeWindow::BatCapRecord;
}

CapSink& capSink()
{
    static CapSink sink;
    return sink;
}

CapReader::CapReader(ExchangeDriver& driver, const TBatGroupRecord& group, const CapLayout& layout, QObject* parent)
    : QObject(parent), sink(capSink()), driver_(driver), group_(group), layout_(layout)
{
    walk_ = std::make_unique<CapRecordWalk>(layout_, std::max(0, group_.BatCount), [this] {
        progress_.visible = false;
        progress();
    });
    driver_.onAction = [this](const Action& a) { handle(a); };
}

// The driver outlives the reader (battctl closes it after the reader is gone).
CapReader::~CapReader() { driver_.onAction = nullptr; }

void CapReader::resetProgress()
{
    progress_ = {layout_.SampleCapacity, 0, false};
    progress();
}

void CapReader::progress()
{
    if (onProgress) onProgress(progress_);
}

void CapReader::start()
{
    walk_ = std::make_unique<CapRecordWalk>(layout_, std::max(0, group_.BatCount), [this] {
        progress_.visible = false;
        progress();
    });
    error_.clear();
    resetProgress();
    running_ = true;
    step({CapOutcome::Next, walk_->headRequest(), 0});
}

bool CapReader::readSecond()
{
    if (running_) return false;
    const CapStep s = walk_->readSecond();
    if (s.outcome == CapOutcome::Ignored) return false;
    resetProgress();
    running_ = true;
    step(s);
    return true;
}

void CapReader::step(const CapStep& s)
{
    switch (s.outcome) {
    case CapOutcome::Next:
        driver_.start(ReadRequestFor(driver_.engine().target(), s.request.addr, s.request.count), s.request.tag);
        break;
    case CapOutcome::PageReady: {
        driver_.end();
        const auto& rec = walk_->record(s.page);
        if (sink && rec) sink(group_.TS_ID, group_.BatGroupID, TimedCapRecords({*rec}));
        finish(Result::PageReady, s.page);
        break;
    }
    case CapOutcome::Empty:
        driver_.end();
        finish(Result::Empty, s.page);
        break;
    case CapOutcome::OutOfRange:
        driver_.end();
        finish(Result::OutOfRange, s.page);
        break;
    case CapOutcome::BadAddress:
        driver_.end(false);
        finish(Result::BadAddress, s.page);
        break;
    case CapOutcome::Ignored: break;
    }
}

void CapReader::handle(const Action& a)
{
    if (std::holds_alternative<act::ReplyArrived>(a)) {
        progress_.visible = true;
        progress_.position = std::min(progress_.position + 1, progress_.maximum);
        progress();
    } else if (std::holds_alternative<act::Retrying>(a)) {
        ++progress_.maximum;
        progress();
    }
    if (onAction) onAction(a);
    if (!running_) return;
    const int page = walk_->State.RecSel == kRecSelNext ? 1 : 0;
    if (auto* good = std::get_if<act::GoodReply>(&a)) {
        try {
            step(walk_->onReply(good->tag, ReplyWords(good->reply)));
        } catch (const std::exception& e) {
            // A request outside the frame layout (a corrupt profile): nothing more is sent.
            error_ = e.what();
            driver_.end(false);
            finish(Result::Error, page);
        }
    } else if (std::holds_alternative<act::Failed>(a)) {
        finish(Result::Failed, page);
    } else if (std::holds_alternative<act::GaveUp>(a)) {
        finish(Result::GaveUp, page);
    }
}

void CapReader::finish(Result r, int page)
{
    running_ = false;
    progress_.visible = false;
    progress();
    if (r == Result::Empty) ShowInfo(kCapPromptCaption, kCapNoRecordsText);
    if (r == Result::OutOfRange) ShowInfo(kCapPromptCaption, kCapCountOutOfRangeText);
    if (onFinished) onFinished(r, page);
}

}  // namespace bm
