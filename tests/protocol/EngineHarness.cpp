/*
 * Hands the current fake time to the engine with each call and passes the returned actions to
 * apply, which may call the engine again with the outcome of an open or a send. Among these
 * methods, step and advanceTo are the ones that move the clock.
 */
#include "EngineHarness.h"

#include <variant>

#include "platform/OperationLogs.h"

namespace bmtest {

EngineHarness::EngineHarness(bm::ExchangeOptions options, bm::LinkTarget target) : engine(std::move(options), std::move(target)) {}

// The answer to an open or a failed send goes back at once, and its actions are applied before the
// rest of this list, so the trace runs depth first.
void EngineHarness::apply(const bm::Actions& actions)
{
    for (const auto& a : actions) {
        trace.push_back(std::to_string(now.count()) + " " + bm::describe(a));
        if (std::holds_alternative<bm::act::OpenLink>(a)) {
            ++opens;
            apply(openFails ? engine.linkFailed(now) : engine.linkOpened(now));
        } else if (auto* t = std::get_if<bm::act::Transmit>(&a)) {
            sent.push_back({static_cast<long>(now.count()), t->request});
            if (sendFails) apply(engine.linkFailed(now));
        } else if (auto* line = std::get_if<bm::act::CommLog>(&a)) {
            if (bm::commLogEnabled()) bm::WriteCommLog(line->text);
        } else if (auto* m = std::get_if<bm::act::ShowMessage>(&a)) {
            messages.push_back(m->notice.caption + "|" + m->notice.text);
        } else if (auto* g = std::get_if<bm::act::GoodReply>(&a)) {
            if (onGood) onGood(*g);
        }
    }
}

void EngineHarness::start(const std::string& request, const std::string& tag, std::optional<int> delay)
{
    apply(engine.start(now, request, tag, delay));
}

bool EngineHarness::step()
{
    const auto d = engine.nextDeadline();
    if (!d) return false;
    // A deadline already past is handled at the present time; the clock does not run back.
    if (*d > now) now = *d;
    apply(engine.timeout(now));
    return true;
}

void EngineHarness::advanceTo(long t)
{
    // The bound ends the loop even if the engine keeps setting deadlines at or before t. A
    // deadline exactly at t is still handled.
    for (int guard = 0; guard < 100000; ++guard) {
        const auto d = engine.nextDeadline();
        if (!d || d->count() > t) break;
        if (*d > now) now = *d;
        apply(engine.timeout(now));
    }
    if (bm::Millis(t) > now) now = bm::Millis(t);
}

void EngineHarness::datagram(const bm::Bytes& b, const std::string& addr, int port)
{
    apply(engine.datagram(now, addr, port, b));
}

void EngineHarness::serial(const bm::Bytes& b) { apply(engine.serialReply(now, b)); }

std::vector<std::string> EngineHarness::actionsNamed(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& line : trace) {
        const auto sp = line.find(' ');
        if (line.compare(sp + 1, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

}  // namespace bmtest
