/*
 * Runs the reading of the capacity log as a chain of steps, where each step hands back either the
 * next request or the outcome that ends the reading. The log head leads to the first big record's
 * address, that record's head to a plan of reads, and the replies to the plan fill one sample
 * table until the page can be stored. The second page starts at the address step and reuses the
 * log head already held. Remarks from the address checks gather on the way until the caller takes
 * them.
 */
#include "records/CapWalk.h"

#include "protocol/LogAddressing.h"

namespace bm {

CapRecordWalk::CapRecordWalk(const CapLayout& layout, std::int32_t batCount) : layout_(layout), batCount_(batCount) {}

LogRequest CapRecordWalk::headRequest()
{
    State.RecSel = kRecSelPrior;
    State.BigRecNo = 1;
    page_ = 0;
    return ask({layout_.HeadAddr, 2, kTagLogStartAddr}).request;
}

CapStep CapRecordWalk::ask(LogRequest request)
{
    State.ReqTag = request.tag;
    pending_ = true;
    return {CapOutcome::Next, std::move(request), page_};
}

CapStep CapRecordWalk::stop(CapOutcome outcome)
{
    // Clearing pending_ makes onReply ignore whatever still arrives. Heads and finished records
    // are kept, so both pages stay readable after a stop.
    pending_ = false;
    plan_.clear();
    table_.reset();
    return {outcome, {}, page_};
}

CapStep CapRecordWalk::onReply(std::string_view tag, std::span<const std::uint16_t> words)
{
    // A handler that finds too few words also returns Ignored but leaves pending_ set, so the same
    // request can still be answered by a later reply.
    if (!pending_ || tag != State.ReqTag) return {};
    if (tag == kTagLogStartAddr) return onLogHead(words);
    if (tag == kTagGrandRecHead) return onBigHead(words);
    if (tag == kTagCompleteRec) return onBody(words);
    return {};
}

CapStep CapRecordWalk::onLogHead(std::span<const std::uint16_t> words)
{
    if (headSeen_ || words.size() < 2) return {};
    headSeen_ = true;
    LogHeadWords[0] = words[0];
    LogHeadWords[1] = words[1];
    // Without big records there is no address worth locating, so the walk ends before RingRecAddr
    // is asked.
    if (bigRecordCount() == 0) return stop(CapOutcome::Empty);
    return locateBig(1);
}

CapStep CapRecordWalk::locateBig(std::int32_t k)
{
    State.BigRecNo = k;
    State.BigRecAddr = RingRecAddr(startAddr(), layout_.base(), k, layout_.RecLen, layout_.Capacity, &said_);
    if (!CheckAddrRange(State.BigRecAddr, layout_.base(), layout_.RecLen, layout_.Capacity, &said_)) {
        said_.push_back(badRecAddrNotice(State.BigRecAddr));
        return stop(CapOutcome::BadAddress);
    }
    return ask({State.BigRecAddr, kCapHeadWords, kTagGrandRecHead});
}

CapStep CapRecordWalk::onBigHead(std::span<const std::uint16_t> words)
{
    const auto head = decodeCapHead(words);
    if (!head) return {};
    // Stored before the count is checked, because the stops below would otherwise leave head()
    // with nothing to show.
    heads_[static_cast<std::size_t>(page_)] = head;
    switch (checkSampleCount(layout_, head->sampleCount)) {
    case CapCount::Empty: return stop(CapOutcome::Empty);
    case CapCount::OutOfRange: return stop(CapOutcome::OutOfRange);
    case CapCount::Ok: break;
    }
    plan_ = capBodyPlan(layout_, State.BigRecAddr, head->sampleCount, batCount_);
    table_.emplace(layout_, head->sampleCount, batCount_);
    next_ = 0;
    State.SubNo = 1;
    // sendRead indexes plan_[next_] without a check, so an empty plan has to end here.
    if (plan_.empty()) return stop(CapOutcome::Empty);
    // Row-wise reads take SubAddr from checkSample, so sample 1 must be checked before its first
    // read. Column-wise reads get SubAddr in sendRead instead.
    if (!layout_.columnWise && !checkSample(1)) return stop(CapOutcome::BadAddress);
    return sendRead();
}

bool CapRecordWalk::checkSample(std::int32_t j)
{
    const std::int32_t body = State.BigRecAddr + layout_.HeaderLen;
    State.SubNo = j;
    // The samples form a ring of their own behind the record's header, so the body address serves
    // as both start and base.
    State.SubAddr = RingRecAddr(body, body, j, layout_.SampleLen, layout_.SampleCapacity, &said_);
    if (CheckAddrRange(State.SubAddr, body, layout_.SampleLen, layout_.SampleCapacity, &said_)) return true;
    said_.push_back(badRecAddrNotice(State.SubAddr));
    return false;
}

CapStep CapRecordWalk::sendRead()
{
    const CapRead& r = plan_[next_];
    if (layout_.columnWise) {
        // Blocks count from 1; the time block follows the last quantity block.
        State.SubNo = r.target == CapTarget::TimeBlock ? capSampleWidth(layout_, batCount_) - 2 : r.index;
        // Taking the read's offset off its address gives the start of the block, also when the
        // read begins further in.
        State.SubAddr = r.request.addr - r.offset;
    }
    return ask(r.request);
}

CapStep CapRecordWalk::onBody(std::span<const std::uint16_t> words)
{
    if (!table_ || next_ >= plan_.size()) return {};
    const CapRead read = plan_[next_];
    table_->apply(read, words);
    ++next_;
    if (!layout_.columnWise) {
        // A sample may take several reads; it is done when the plan ends or the next read has
        // another index. The index counts from 0 and checkSample from 1, so after index 0 it is
        // sample 2 that gets checked.
        const bool sampleDone = next_ == plan_.size() || plan_[next_].index != read.index;
        // The next sample's address is checked even after the last, so a bad one is reported.
        if (sampleDone && !checkSample(read.index + 2)) return stop(CapOutcome::BadAddress);
    }
    if (next_ < plan_.size()) return sendRead();
    // The record has to be built before stop(), which drops the table.
    records_[static_cast<std::size_t>(page_)] = CapRecord{*heads_[static_cast<std::size_t>(page_)], table_->samples()};
    const int page = page_;
    stop(CapOutcome::PageReady);
    return {CapOutcome::PageReady, {}, page};
}

CapStep CapRecordWalk::readSecond()
{
    // A second request while one is pending would replace ReqTag and the plan under the reply
    // still awaited.
    if (secondAsked_ || pending_ || !headSeen_) return {};
    secondAsked_ = true;
    State.RecSel = kRecSelNext;
    page_ = 1;
    return locateBig(2);
}

void CapRecordWalk::backToFirst()
{
    // While a reply is awaited nothing may change: ReqTag is what the reply is matched against,
    // and page_ decides where its data goes.
    if (pending_) return;
    State.RecSel = kRecSelPrior;
    State.ReqTag = kTagGrandRecHead;
    page_ = 0;
    State.BigRecNo = 1;
    State.BigRecAddr = RingRecAddr(startAddr(), layout_.base(), 1, layout_.RecLen, layout_.Capacity, &said_);
    // The result is dropped because no request follows; the call is made for the remarks it adds
    // to said_.
    CheckAddrRange(State.BigRecAddr, layout_.base(), layout_.RecLen, layout_.Capacity, &said_);
}

const std::optional<CapRecord>& CapRecordWalk::record(int page) const
{
    return records_[page == 1 ? 1 : 0];
}

const std::optional<CapRecordHead>& CapRecordWalk::head(int page) const
{
    return heads_[page == 1 ? 1 : 0];
}

}  // namespace bm
