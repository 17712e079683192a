/*
 * Runs a sweep in one thread with no real waiting. Whatever the sweep returns goes through
 * apply(), which records changes and events, then carries out the link actions and feeds the
 * outcome of an open straight back into the sweep. Transmits become pending replies; runSweep()
 * moves the clock to the next reply or deadline and hands those over. Call load(), then start(),
 * then runSweep(); single groups can be changed through sim() before or between sweeps.
 */
#include "SweepHarness.h"

#include "protocol/uConst.h"

namespace bmtest {

namespace {

// pos and n count hex characters, not bytes: the slave is at 0-1, the address at 4-7 and the word
// count at 8-11.
int hexAt(const std::string& s, std::size_t pos, std::size_t n) { return std::stoi(s.substr(pos, n), nullptr, 16); }

}  // namespace

bm::TBatGroupRecord Group(int tsId, const std::string& tsName, int groupId, const std::string& groupName, int type,
                          const std::string& addr, int unit)
{
    bm::TBatGroupRecord g;
    g.TS_ID = tsId;
    g.TS_Name = tsName;
    g.TS_Addr = addr;
    g.Port = 4002;
    g.BPS = 9600;
    g.CTRLM_Addr = unit;
    g.EquiType = static_cast<std::uint8_t>(type);
    g.BatGroupID = groupId;
    g.BatGroupName = groupName;
    return g;
}

SweepHarness::SweepHarness() : sweep(bm::ExchangeOptionsFor(bm::ExchangeWindow::MainForm)) {}

SimGroup& SweepHarness::sim(const bm::TBatGroupRecord& g)
{
    // Unit 1 with group 2 gives 1 * 16 + 2 = 18, so the key ends in "/18". The first use creates a
    // group with default values.
    return sims[g.TS_Addr + "/" + std::to_string(g.CTRLM_Addr * 16 + g.BatGroupID)];
}

void SweepHarness::load(const std::vector<bm::TBatGroupRecord>& groups, const bm::RaisedLookup& lastRaised)
{
    // A group without an entry here would never answer. One already set up through sim() keeps its
    // state.
    for (const auto& g : groups) sim(g);
    sweep.load(groups, lastRaised);
}

void SweepHarness::start()
{
    // Cleared first, because the output of start() may already hold Ended.
    finished_ = false;
    apply(sweep.start(now));
}

void SweepHarness::apply(const bm::SweepOutput& out)
{
    for (const auto& c : out.changes) {
        changes.push_back(bm::describe(c));
        if (auto* w = std::get_if<bm::sweep::AlarmWordRead>(&c); w && textSink)
            for (const auto& text : w->texts) textSink(text);
    }
    for (const auto& e : out.events) {
        events.push_back({static_cast<long>(now.count()), bm::describe(e)});
        if (std::holds_alternative<bm::sweep::Ended>(e)) finished_ = true;
    }
    // apply() calls itself when a link opens or fails, so that nested output is worked off
    // completely before the next action of this one.
    for (const auto& [lane, a] : out.link) {
        if (auto* o = std::get_if<bm::act::OpenLink>(&a)) {
            ++opens;
            auto bad = unopenable.find(o->target.TS_Addr);
            apply(bad == unopenable.end() ? sweep.linkOpened(lane, now) : sweep.linkFailed(lane, now, bad->second));
        } else if (auto* t = std::get_if<bm::act::Transmit>(&a)) {
            sent.push_back({static_cast<long>(now.count()), t->request});
            sentLanes.push_back(lane);
            const auto& req = t->request;
            const int slave = hexAt(req, 0, 2);
            const int addr = hexAt(req, 4, 4);
            const int count = hexAt(req, 8, 4);
            auto it = sims.find(t->target.TS_Addr + "/" + std::to_string(slave));
            // The request is already in sent; without a reply, only the sweep's own deadline moves
            // it on.
            if (it == sims.end() || it->second.silent) continue;
            const auto profile = bm::profileOf(t->target.EquiType);
            std::vector<std::uint16_t> words;
            if (addr == profile->AlarmStateAddr && count == 1)
                words = {it->second.alarmWord};
            else if (addr == profile->PollTimeAddr && count == 6)
                words = it->second.collect;
            else
                continue;  // a request for an address this group does not serve stays unanswered
            const bool plain = !bm::isSerialLink(t->target) && bm::usesPlainReadOverUdp(t->target.EquiType);
            auto bytes = plain ? plainReadReply(slave, words) : extendedReadReply(slave, addr, words);
            // XOR with a nonzero value always changes the byte, whatever it was.
            if (it->second.badCrc) bytes[bytes.size() - (plain ? 1 : 5)] ^= 0x5A;
            // deliverDue() looks only at the front, so replies must be queued in order of their
            // due time. Lowering replyDelayMs while some are pending would break that.
            replies_.push_back({static_cast<long>(now.count()) + replyDelayMs, lane, t->target, std::move(bytes)});
        } else if (std::holds_alternative<bm::act::CloseLink>(a)) {
            closedLanes.push_back(lane);
        } else if (auto* m = std::get_if<bm::act::ShowMessage>(&a)) {
            messages.push_back({static_cast<long>(now.count()), m->notice.caption + "|" + m->notice.text});
        }
    }
}

void SweepHarness::deliverDue()
{
    while (!replies_.empty() && replies_.front().atMs <= now.count()) {
        // Taken off the queue before apply(), which may append further replies.
        auto p = std::move(replies_.front());
        replies_.pop_front();
        apply(bm::isSerialLink(p.from) ? sweep.serialReply(p.lane, now, p.bytes)
                                       : sweep.datagram(p.lane, now, p.from.TS_Addr, p.from.Port, p.bytes));
    }
}

void SweepHarness::runSweep(long limitMs)
{
    const long end = static_cast<long>(now.count()) + limitMs;
    while (!finished_ && now.count() < end) {
        long next = end;
        if (auto d = sweep.nextDeadline()) next = std::min<long>(next, static_cast<long>(d->count()));
        if (!replies_.empty()) next = std::min(next, replies_.front().atMs);
        // A deadline already past must not turn the clock back. With a deadline at 500 and a reply
        // at 20, the clock goes to 20 first.
        now = bm::Millis(std::max<long>(next, static_cast<long>(now.count())));
        deliverDue();
        // The deadline is read again because a reply just delivered may have moved it; at equal
        // times the reply wins over the timeout.
        if (auto d = sweep.nextDeadline(); d && *d <= now) apply(sweep.timeout(now));
    }
}

// Take events.size() before a second sweep and pass it here to get that sweep's alarms alone; the
// "Alarm " prefix is cut off.
std::vector<std::string> SweepHarness::alarmsSince(std::size_t firstEvent) const
{
    std::vector<std::string> out;
    for (std::size_t i = firstEvent; i < events.size(); ++i)
        if (events[i].text.rfind("Alarm ", 0) == 0) out.push_back(events[i].text.substr(6));
    return out;
}

std::vector<std::string> SweepHarness::statuses() const
{
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.text.rfind("Status ", 0) == 0) out.push_back(e.text.substr(7));
    return out;
}

}  // namespace bmtest
