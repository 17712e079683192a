/*
 * Translates the chain's steps into the steps a conversation runner carries out, and passes the
 * runner's signals on.
 */
#include "batterytest/TestRunner.h"

namespace bm {

Steps TestConversation::begin(const TestSend& s) { return {step::Progress{}, step::Send{s.request, s.tag, s.delayMs}}; }

Steps TestConversation::start() { return begin(chain_.begin()); }

Steps TestConversation::startCancel() { return begin(chain_.beginCancel()); }

Steps TestConversation::cancel() { return steps(chain_.cancel()); }

Steps TestConversation::steps(const TestStep& s)
{
    // Order matters to the receiver: box, then request or end, then progress. A request wins over
    // end, so End goes out only when nothing is sent.
    Steps out;
    if (s.notice) out.push_back(step::Notify{*s.notice});
    if (s.send)
        out.push_back(step::Send{s.send->request, s.send->tag, s.send->delayMs});
    else if (s.end)
        out.push_back(step::End{true});
    if (s.changed) out.push_back(step::Progress{});
    return out;
}

TestRunner::TestRunner(ExchangeDriver& driver, TestChain& chain, QObject* parent)
    : QObject(parent), conversation_(chain), runner_(driver, conversation_)
{
    // runner_ was built on conversation_, which must therefore stay declared before it.
    connect(&runner_, &ConversationRunner::acted, this, &TestRunner::acted);
    connect(&runner_, &ConversationRunner::progressed, this, &TestRunner::changed);
}

}  // namespace bm
