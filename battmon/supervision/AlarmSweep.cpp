#include "supervision/AlarmSweep.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "protocol/AlarmKinds.h"
#include "protocol/DeviceStamp.h"
#include "registry/Records.h"
#include "supervision/AlarmView.h"

namespace bm {

namespace {
// Builds the event in place (a temporary alternative moved into the variant trips GCC's
// may-be-uninitialized analysis in optimised builds).
template <class E, class V, class... A>
void put(std::vector<V>& to, A&&... args)
{
#if defined(__clang__) && __clang_major__ < 16
    // Clang before 16 cannot build an aggregate from parentheses (the fuzz build uses clang 14).
    to.emplace_back(E{std::forward<A>(args)...});
#else
    to.emplace_back(std::in_place_type<E>, std::forward<A>(args)...);
#endif
}

template <class E, class... A>
void emitEvent(SweepOutput& out, A&&... args)
{
    put<E>(out.events, std::forward<A>(args)...);
}
}  // namespace

std::string describe(const SweepEvent& e)
{
    struct V {
        std::string operator()(const sweep::Status& s) const { return "Status " + s.text; }
        std::string operator()(const sweep::AlarmQueued& a) const { return "Alarm " + a.text; }
        std::string operator()(const sweep::Collected& c) const { return "Collected " + std::to_string(c.index); }
        std::string operator()(const sweep::Ended& x) const
        {
            return std::string("Ended ") + (x.success ? "success" : "failure") + " " + std::to_string(x.unlinkedCount);
        }
        std::string operator()(const sweep::Logged& l) const { return "Logged " + l.text; }
    };
    return std::visit(V{}, e);
}

std::string describe(const SweepChange& c)
{
    struct V {
        std::string operator()(const sweep::AlarmWordRead& w) const
        {
            char word[8];
            std::snprintf(word, sizeof word, "0x%04X", w.word);
            std::string line = "Word " + std::to_string(w.index) + " " + word + ":";
            for (const auto& t : w.texts) line += " " + t;
            return line;
        }
        std::string operator()(const sweep::LinkChecked& l) const
        {
            return "Link " + std::to_string(l.index) + (l.linked ? " linked" : " unlinked");
        }
    };
    return std::visit(V{}, c);
}

struct AlarmSweep::Lane {
    Lane(ExchangeOptions o, std::string k, int i) : exchange(std::move(o)), key(std::move(k)), index(i) {}
    int current() const { return order[pos]; }

    ExchangeEngine exchange;
    std::string key;          // "" for the sequential lane
    int index;
    std::vector<int> order;   // its entries, in file order
    std::size_t pos = 0;      // the entry being asked
    const TRegProfile* profile = nullptr;  // of the entry being asked
    bool running = false;
    bool paused = false;
    bool used = false;        // has had entries: its link may be open
    bool beginning = false;   // beginEntry's loop is running
    bool beginAgain = false;  // an entry was given up inside it: begin the next
    // Why the entry being asked could not be reached, when its link failed; logged if it is
    // given up. A link failure arrives while linkFailure holds the link's own account.
    std::string entryProblem;
    std::optional<std::string> linkFailure;
    // The sender ("address:port") of a datagram from the asked station's address but another
    // port, which is no answer: a unit configured to reply from the wrong port looks silent.
    std::string strayFrom;
};

struct AlarmSweep::Held {
    std::vector<SweepChange> changes;
    std::vector<SweepEvent> events;
    bool done = false;  // the entry's turn is over
};

AlarmSweep::AlarmSweep(ExchangeOptions options) : options_(std::move(options)) { laneFor(""); }

AlarmSweep::~AlarmSweep() = default;

AlarmSweep::Lane& AlarmSweep::laneFor(const std::string& key)
{
    for (auto& l : lanes_)
        if (l->key == key) return *l;
    const int index = static_cast<int>(lanes_.size());
    auto& lane = *lanes_.emplace_back(std::make_unique<Lane>(options_, key, index));
    lane.exchange.setResolver([this, index](const std::string& name) {
        return resolver_ ? resolver_(index, name) : std::string();
    });
    return lane;
}

const std::string& AlarmSweep::laneKey(int lane) const { return lanes_.at(static_cast<std::size_t>(lane))->key; }

const std::vector<int>& AlarmSweep::laneEntries(int lane) const { return lanes_.at(static_cast<std::size_t>(lane))->order; }

const ExchangeEngine& AlarmSweep::exchange(int lane) const { return lanes_.at(static_cast<std::size_t>(lane))->exchange; }

void AlarmSweep::setResolver(LaneResolver r) { resolver_ = std::move(r); }

std::optional<Millis> AlarmSweep::nextDeadline() const
{
    std::optional<Millis> best;
    for (const auto& l : lanes_)
        if (auto d = l->exchange.nextDeadline(); d && (!best || *d < *best)) best = d;
    return best;
}

void AlarmSweep::load(std::vector<TBatGroupRecord> records, const RaisedLookup& lastRaised)
{
    std::map<std::pair<int, int>, int> before;
    for (const auto& e : entries_) ++before[{e.Rec.TS_ID, e.Rec.BatGroupID}];
    entries_ = reloadEntries(std::move(entries_), std::move(records));
    for (auto& l : lanes_) l->order.clear();
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        auto& lane = laneFor(parallel_ ? linkKeyOf(targetOf(entries_[static_cast<std::size_t>(i)].Rec)) : std::string());
        lane.order.push_back(i);
        lane.used = true;
    }
    if (!lastRaised) return;
    // Only groups new to the list: the others carry their own state from sweep to sweep.
    for (auto& e : entries_) {
        if (before[{e.Rec.TS_ID, e.Rec.BatGroupID}]-- > 0) continue;
        if (auto raised = lastRaised(e.Rec.TS_ID, e.Rec.BatGroupID))
            for (int i = 0; i < 16; ++i)
                if (bitProducesText(i)) e.LastBits[static_cast<std::size_t>(i)] = TestBit(*raised, i);
    }
}

SweepOutput AlarmSweep::start(Millis now)
{
    SweepOutput out;
    if (entries_.empty()) return out;
    running_ = true;
    unlinkedCount_ = 0;
    released_ = 0;
    held_.assign(entries_.size(), Held{});
    std::vector<Lane*> starting;
    for (auto& l : lanes_) {
        if (l->order.empty()) {
            // Its groups went from the file, or the sweep changed its mode: nothing of it stays open.
            if (l->used) absorb(*l, l->exchange.close(now), out, now);
            l->used = false;
            l->running = false;
            continue;
        }
        l->pos = 0;
        l->running = !l->paused;
        if (l->running) starting.push_back(l.get());
    }
    for (auto& l : lanes_)
        if (!l->order.empty() && l->paused) stopLane(*l, out, now);
    // In file order of their first groups, so the sequential sweep's first request goes first.
    std::sort(starting.begin(), starting.end(), [](const Lane* a, const Lane* b) { return a->order[0] < b->order[0]; });
    for (Lane* l : starting)
        if (l->running) beginEntry(*l, out, now);
    endSweepIfDone(out, now);
    return out;
}

void AlarmSweep::beginEntry(Lane& lane, SweepOutput& out, Millis now)
{
    // Giving an entry up begins the next one: a file of many groups that cannot even be asked
    // (a damaged file) would nest one call per group. Inside this loop a give-up only asks for
    // another turn.
    if (lane.beginning) {
        lane.beginAgain = true;
        return;
    }
    lane.beginning = true;
    beginOne(lane, out, now);
    while (lane.beginAgain) {
        lane.beginAgain = false;
        beginOne(lane, out, now);
    }
    lane.beginning = false;
}

void AlarmSweep::beginOne(Lane& lane, SweepOutput& out, Millis now)
{
    const auto& rec = entries_[static_cast<std::size_t>(lane.current())].Rec;
    lane.entryProblem.clear();
    lane.strayFrom.clear();
    lane.profile = profileFor(rec.EquiType);
    if (!lane.profile) {
        // A damaged or hand-made group file: the interactive windows show the box, the
        // unattended sweep logs it, lists the group and goes on.
        lane.entryProblem = "Equipment type is unknown,EquiType=" + std::to_string(rec.EquiType);
        giveUpEntry(lane, out, now);
        return;
    }
    lane.exchange.setTarget(targetOf(rec));
    startRead(lane, "AlarmState", lane.profile->AlarmStateAddr, 1, out, now);
}

void AlarmSweep::startRead(Lane& lane, const char* tag, int addr, int count, SweepOutput& out, Millis now)
{
    const auto& t = lane.exchange.target();
    std::string request;
    try {
        request = readRequestFor(t, addr, count);
    } catch (const FrameLayoutError& e) {
        // No frame can carry this unit or group number; the group is unreachable as configured.
        lane.entryProblem = e.what();
        giveUpEntry(lane, out, now);
        return;
    }
    absorb(lane, lane.exchange.start(now, std::move(request), tag), out, now);
}

SweepOutput AlarmSweep::timeout(Millis now)
{
    SweepOutput out;
    for (auto& l : lanes_)
        if (auto d = l->exchange.nextDeadline(); d && *d <= now) absorb(*l, l->exchange.timeout(now), out, now);
    return out;
}

SweepOutput AlarmSweep::timeout(int lane, Millis now)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    absorb(l, l.exchange.timeout(now), out, now);
    return out;
}

SweepOutput AlarmSweep::linkOpened(int lane, Millis now)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    absorb(l, l.exchange.linkOpened(now), out, now);
    return out;
}

SweepOutput AlarmSweep::linkFailed(int lane, Millis now, const std::string& reason)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    l.linkFailure = reason;
    absorb(l, l.exchange.linkFailed(now), out, now);
    l.linkFailure.reset();
    return out;
}

SweepOutput AlarmSweep::serialLost(int lane, Millis now, const std::string& reason)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    l.linkFailure = reason;
    absorb(l, l.exchange.serialLost(now), out, now);
    l.linkFailure.reset();
    return out;
}

SweepOutput AlarmSweep::datagram(int lane, Millis now, std::string_view peerAddr, int peerPort, ByteView bytes)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    const LinkTarget& to = l.exchange.sentTo();
    if (l.running && l.exchange.requestPending() && !to.PeerAddr.empty() && !isSerialLink(to) && peerPort != to.Port &&
        dottedQuad(peerAddr).value_or("") == to.PeerAddr)
        l.strayFrom = to.PeerAddr + ":" + std::to_string(peerPort);
    absorb(l, l.exchange.datagram(now, peerAddr, peerPort, bytes), out, now);
    return out;
}

SweepOutput AlarmSweep::serialReply(int lane, Millis now, ByteView bytes)
{
    SweepOutput out;
    auto& l = *lanes_.at(static_cast<std::size_t>(lane));
    absorb(l, l.exchange.serialReply(now, bytes), out, now);
    return out;
}

SweepOutput AlarmSweep::release(Millis now)
{
    SweepOutput out;
    running_ = false;
    for (auto& l : lanes_) {
        l->running = false;
        absorb(*l, l->exchange.close(now), out, now);
    }
    // What waited for a group before it is handed out: a stop loses no alarm text.
    for (auto& h : held_) h.done = true;
    if (!held_.empty()) entryDone(std::min(released_, static_cast<int>(held_.size()) - 1), out);
    return out;
}

SweepOutput AlarmSweep::pauseLinks(const std::vector<std::string>& keys, Millis now)
{
    SweepOutput out;
    for (auto& l : lanes_) {
        const bool pause = !l->key.empty() && std::find(keys.begin(), keys.end(), l->key) != keys.end();
        if (pause == l->paused) continue;
        l->paused = pause;
        if (!pause) continue;  // its groups are asked again at the next sweep
        if (l->running)
            stopLane(*l, out, now);
        else if (l->used)
            absorb(*l, l->exchange.close(now), out, now);  // a serial port kept open between sweeps, too
    }
    endSweepIfDone(out, now);
    return out;
}

SweepOutput AlarmSweep::closeIdleSerialPorts(Millis now)
{
    SweepOutput out;
    for (auto& l : lanes_)
        if (!l->running && l->exchange.serialOpen()) absorb(*l, l->exchange.close(now), out, now);
    return out;
}

void AlarmSweep::stopLane(Lane& lane, SweepOutput& out, Millis now)
{
    const bool wasRunning = lane.running;
    lane.running = false;
    if (wasRunning) absorb(lane, lane.exchange.close(now), out, now);
    for (std::size_t i = wasRunning ? lane.pos : 0; i < lane.order.size(); ++i) {
        const int index = lane.order[i];
        if (held_[static_cast<std::size_t>(index)].done) continue;
        entries_[static_cast<std::size_t>(index)].Paused = true;
        entryDone(index, out);
    }
}

void AlarmSweep::absorb(Lane& lane, Actions in, SweepOutput& out, Millis now)
{
    for (auto& a : in) {
        if (auto* good = std::get_if<act::GoodReply>(&a)) {
            const act::GoodReply r = std::move(*good);
            out.link.push_back({lane.index, std::move(a)});
            onGoodReply(lane, r, out, now);
        } else if (std::holds_alternative<act::GaveUp>(a)) {
            out.link.push_back({lane.index, std::move(a)});
            onGaveUp(lane, out, now);
        } else if (auto* tick = std::get_if<act::LinkTick>(&a)) {
            emitEvent<sweep::Status>(out, tick->replied ? "连接成功" : "正在连接...");
            out.link.push_back({lane.index, std::move(a)});
        } else if (std::holds_alternative<act::Resending>(a)) {
            emitEvent<sweep::Status>(out, "连接失败,再次连接");
            out.link.push_back({lane.index, std::move(a)});
        } else if (std::holds_alternative<act::Failed>(a)) {
            // Noise, a wrong equipment type or forged datagrams: this group is given up for the
            // sweep like a silent one, and the others are still supervised.
            out.link.push_back({lane.index, std::move(a)});
            if (lane.running) {
                lane.entryProblem = lane.exchange.options().retryFailure.text;
                giveUpEntry(lane, out, now);
            }
        } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
            // No box waits inside the sweep; a link failure is logged when its group is given up.
            if (lane.linkFailure)
                lane.entryProblem = m->notice.text + (lane.linkFailure->empty() ? "" : " (" + *lane.linkFailure + ")");
        } else {
            out.link.push_back({lane.index, std::move(a)});
        }
    }
}

void AlarmSweep::onGoodReply(Lane& lane, const act::GoodReply& r, SweepOutput& out, Millis now)
{
    if (!lane.running || lane.pos >= lane.order.size()) return;
    const int index = lane.current();
    if (r.tag == "AlarmState") {
        takeAlarmWord(index, replyWord(r.reply, 0), out);
        startRead(lane, "CollectTime", lane.profile->PollTimeAddr, 6, out, now);
    } else if (r.tag == "CollectTime") {
        // The grid shows the voltage collect time with one blank: "yy-mm-dd hh:nn:ss".
        const DeviceStamp collected = stampOfWords(replyWord(r.reply, 0), replyWord(r.reply, 1), replyWord(r.reply, 2));
        takeCollected(index, stampText(collected, StampGap::One), out);
        entryDone(index, out);
        nextEntry(lane, true, out, now);
    }
}

void AlarmSweep::onGaveUp(Lane& lane, SweepOutput& out, Millis now)
{
    if (!lane.running) return;
    if (lane.entryProblem.empty()) lane.entryProblem = silenceText(lane);
    giveUpEntry(lane, out, now);
}

std::string AlarmSweep::silenceText(const Lane& lane) const
{
    const LinkTarget& to = lane.exchange.sentTo();
    std::string where;
    if (isSerialLink(to))
        where = "no reply on " + to.TS_Addr + " at " + std::to_string(to.BPS) + " baud";
    else if (!lane.strayFrom.empty())
        where = "the replies came from " + lane.strayFrom + ", not from port " + std::to_string(to.Port);
    else
        where = "no reply from " + (to.PeerAddr.empty() ? to.TS_Addr : to.PeerAddr) + ":" + std::to_string(to.Port);
    return "连接超时 (" + where + ")";
}

void AlarmSweep::logEntry(int index, const std::string& why, SweepOutput& out)
{
    const auto& rec = entries_[static_cast<std::size_t>(index)].Rec;
    emitFor<sweep::Logged>(index, out, rec.TS_Name + "-" + rec.BatGroupName + " " + why);
}

void AlarmSweep::giveUpEntry(Lane& lane, SweepOutput& out, Millis now)
{
    const int index = lane.current();
    markUnlinked(index, out);
    if (!lane.entryProblem.empty()) logEntry(index, lane.entryProblem, out);
    lane.entryProblem.clear();
    entryDone(index, out);
    if (lane.pos + 1 < lane.order.size()) emitEvent<sweep::Status>(out, "连接失败,连接下一条");
    nextEntry(lane, false, out, now);
}

void AlarmSweep::nextEntry(Lane& lane, bool answered, SweepOutput& out, Millis now)
{
    if (lane.pos + 1 < lane.order.size()) {
        ++lane.pos;
        beginEntry(lane, out, now);
        return;
    }
    lane.running = false;
    absorb(lane, lane.exchange.end(now, false), out, now);
    // A lane whose last group was silent stops watching the silence. Between sweeps the watch only
    // tells the status panel the link is fine: as after a sequential sweep, only the lane of the
    // file's last group keeps telling it (when that group answered), and the others go quiet.
    const bool holdsLastGroup = lane.order.back() + 1 == static_cast<int>(entries_.size());
    if (!answered || !holdsLastGroup) lane.exchange.stopLinkCheck();
    endSweepIfDone(out, now);
}

void AlarmSweep::endSweepIfDone(SweepOutput& out, Millis now)
{
    (void)now;
    if (!running_) return;
    for (const auto& l : lanes_)
        if (l->running) return;
    running_ = false;
    // The sweep succeeds when its last group answered, as in file order one after the other; a
    // paused group is neither.
    bool success = true;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (!it->Paused) {
            success = it->Linked;
            break;
        }
    if (!success)
        for (const auto& x : entries_)
            if (!x.Linked && !x.Paused) ++unlinkedCount_;
    emitEvent<sweep::Ended>(out, success, unlinkedCount_);
    if (!success) emitEvent<sweep::Status>(out, "连接失败");
}

template <class E, class... A>
void AlarmSweep::emitFor(int index, SweepOutput& out, A&&... args)
{
    put<E>(index == released_ ? out.events : held_[static_cast<std::size_t>(index)].events, std::forward<A>(args)...);
}

template <class C, class... A>
void AlarmSweep::changeFor(int index, SweepOutput& out, A&&... args)
{
    put<C>(index == released_ ? out.changes : held_[static_cast<std::size_t>(index)].changes, std::forward<A>(args)...);
}

void AlarmSweep::entryDone(int index, SweepOutput& out)
{
    held_[static_cast<std::size_t>(index)].done = true;
    const int n = static_cast<int>(held_.size());
    auto flush = [&out](Held& h) {
        for (auto& c : h.changes) out.changes.push_back(std::move(c));
        for (auto& e : h.events) out.events.push_back(std::move(e));
        h.changes.clear();
        h.events.clear();
    };
    while (released_ < n && held_[static_cast<std::size_t>(released_)].done) {
        flush(held_[static_cast<std::size_t>(released_)]);
        ++released_;
    }
    // The next in file order is asked now: what it said so far goes out, the rest as it comes.
    if (released_ < n) flush(held_[static_cast<std::size_t>(released_)]);
}

void AlarmSweep::takeAlarmWord(int index, std::uint16_t word, SweepOutput& out)
{
    auto& e = entries_[static_cast<std::size_t>(index)];
    e.AlarmWord = word;
    auto changes = alarmChanges(e, word);
    std::vector<std::string> texts;
    for (const auto& c : changes) texts.push_back(c.text);
    e.Paused = false;
    changeFor<sweep::AlarmWordRead>(index, out, index, word, std::move(texts));
    for (auto& c : changes) emitFor<sweep::AlarmQueued>(index, out, std::move(c.text), index, c.bit, c.raised);
}

void AlarmSweep::takeCollected(int index, std::string collectTime, SweepOutput& out)
{
    auto& e = entries_[static_cast<std::size_t>(index)];
    e.CollectTime = std::move(collectTime);
    e.Linked = true;
    e.Paused = false;
    changeFor<sweep::LinkChecked>(index, out, index, true);
    emitFor<sweep::Collected>(index, out, index);
}

void AlarmSweep::markUnlinked(int index, SweepOutput& out)
{
    auto& e = entries_[static_cast<std::size_t>(index)];
    e.Linked = false;
    e.Paused = false;
    changeFor<sweep::LinkChecked>(index, out, index, false);
}

SweepOutput AlarmSweep::takePublished(const PublishedLookup& stateOf)
{
    SweepOutput out;
    const int n = static_cast<int>(entries_.size());
    if (n == 0 || running_) return out;
    running_ = true;
    unlinkedCount_ = 0;
    released_ = 0;
    held_.assign(entries_.size(), Held{});
    for (int i = 0; i < n; ++i) {
        auto& e = entries_[static_cast<std::size_t>(i)];
        // Like a group that stops answering, one whose state is not current keeps the alarm word
        // and collect time it last had.
        auto st = stateOf ? stateOf(e) : std::nullopt;
        if (st && st->linked) {
            takeAlarmWord(i, st->alarmWord, out);
            takeCollected(i, std::move(st->collectTime), out);
        } else {
            markUnlinked(i, out);
        }
        entryDone(i, out);
    }
    const bool success = entries_.back().Linked;
    if (!success)
        for (const auto& x : entries_)
            if (!x.Linked) ++unlinkedCount_;
    running_ = false;
    emitEvent<sweep::Ended>(out, success, unlinkedCount_);
    return out;
}

}  // namespace bm
