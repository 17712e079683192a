/*
 * Runs a test chain and an exchange engine against each other in simulated time. The engine's
 * actions go through apply, which answers link openings, records sends and boxes, and passes each
 * action to the chain; the chain's step may start or end an exchange, whose own actions come back
 * into apply before the outer loop goes on. The clock moves in advanceTo alone, so a test calls
 * begin or beginCancel first and then advances time to let deadlines and replies happen.
 */
#include "ChainHarness.h"

#include <variant>

namespace bmtest {

ChainHarness::ChainHarness(bm::ExchangeOptions options, bm::LinkTarget target, bm::TestChain& c)
    : engine(std::move(options), std::move(target)), chain(c)
{
}

void ChainHarness::begin()
{
    const bm::TestSend first = chain.begin();
    apply(engine.start(now, first.request, first.tag, first.delayMs));
}

void ChainHarness::beginCancel()
{
    const bm::TestSend first = chain.beginCancel();
    apply(engine.start(now, first.request, first.tag, first.delayMs));
}

void ChainHarness::cancel() { step(chain.cancel()); }

void ChainHarness::step(const bm::TestStep& s)
{
    if (s.notice) messages.push_back(s.notice->caption + "|" + s.notice->text);
    // A step holding both a send and an end is treated as a send.
    if (s.send)
        apply(engine.start(now, s.send->request, s.send->tag, s.send->delayMs));
    else if (s.end)
        apply(engine.end(now));
}

void ChainHarness::apply(const bm::Actions& actions)
{
    for (const auto& a : actions) {
        if (std::holds_alternative<bm::act::OpenLink>(a)) {
            // The answer to the opening is worked through before the chain is told of the OpenLink
            // itself.
            apply(openFails ? engine.linkFailed(now) : engine.linkOpened(now));
        } else if (auto* t = std::get_if<bm::act::Transmit>(&a)) {
            sent.push_back({static_cast<long>(now.count()), t->request, engine.state().ReqTag});
        } else if (auto* m = std::get_if<bm::act::ShowMessage>(&a)) {
            if (const auto n = chain.noticeFor(m->notice)) messages.push_back(n->caption + "|" + n->text);
        }
        step(chain.onAction(a));
        // With replyMs at 10, a send at 100 is answered at 110. Replies are queued in sending
        // order, so the front one is the earliest as long as replyMs is not lowered between sends.
        if (std::holds_alternative<bm::act::Transmit>(a) && unit)
            if (auto reply = unit(sent.back())) due_.push_back({static_cast<long>(now.count()) + replyMs, *reply});
    }
}

void ChainHarness::advanceTo(long t)
{
    for (int guard = 0; guard < 1000000; ++guard) {
        const auto d = engine.nextDeadline();
        // A reply due in the same millisecond as the engine's deadline is delivered first, so it
        // still counts as in time.
        const bool reply = !due_.empty() && due_.front().atMs <= t && (!d || due_.front().atMs <= d->count());
        if (reply) {
            const Due r = due_.front();
            // Removed before delivery, because handling the reply may send again and push onto
            // due_.
            due_.erase(due_.begin());
            if (bm::Millis(r.atMs) > now) now = bm::Millis(r.atMs);
            bm::isSerialLink(engine.target()) ? serial(r.bytes) : datagram(r.bytes);
            continue;
        }
        if (!d || d->count() > t) break;
        if (*d > now) now = *d;
        apply(engine.timeout(now));
    }
    // The clock ends at t even if nothing was due, so advanceBy counts from there.
    if (bm::Millis(t) > now) now = bm::Millis(t);
}

void ChainHarness::datagram(const bm::Bytes& b)
{
    apply(engine.datagram(now, engine.target().TS_Addr, engine.target().Port, b));
}

void ChainHarness::serial(const bm::Bytes& b) { apply(engine.serialReply(now, b)); }

std::vector<long> ChainHarness::sendTimes(const std::string& tag) const
{
    std::vector<long> t;
    for (const auto& s : sent)
        if (tag.empty() || s.tag == tag) t.push_back(s.atMs);
    return t;
}

bm::Bytes writeEcho(const std::string& request, bool extended)
{
    bm::Bytes b = bm::textToBytes(request);
    if (extended) {
        // Bytes 2 and 3 are the register address: a request starting 11 06 01 DC gets 01 DC 7E E7
        // appended. The request needs at least four bytes.
        b.push_back(b[2]);
        b.push_back(b[3]);
        b.push_back(0x7E);
        b.push_back(0xE7);
    }
    return b;
}

}  // namespace bmtest
