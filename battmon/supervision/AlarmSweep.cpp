#include "supervision/AlarmSweep.h"

#include <cstdio>
#include <map>

#include "protocol/AlarmKinds.h"
#include "protocol/DeviceStamp.h"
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

AlarmSweep::AlarmSweep(ExchangeOptions options) : exchange_(std::move(options)) {}

void AlarmSweep::load(std::vector<TBatGroupRecord> records, const RaisedLookup& lastRaised)
{
    std::map<std::pair<int, int>, int> before;
    for (const auto& e : entries_) ++before[{e.Rec.TS_ID, e.Rec.BatGroupID}];
    entries_ = reloadEntries(std::move(entries_), std::move(records));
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
    pollIndex_ = 0;
    pollCount_ = 1;
    unlinkedCount_ = 0;
    beginEntry(0, out, now);
    return out;
}

void AlarmSweep::beginEntry(int index, SweepOutput& out, Millis now)
{
    // Giving an entry up begins the next one: a file of many groups that cannot even be asked
    // (a damaged file) would nest one call per group. Inside this loop a give-up only asks for
    // another turn.
    if (beginning_) {
        beginAgain_ = true;
        return;
    }
    beginning_ = true;
    beginOne(index, out, now);
    while (beginAgain_) {
        beginAgain_ = false;
        beginOne(pollIndex_, out, now);
    }
    beginning_ = false;
}

void AlarmSweep::beginOne(int index, SweepOutput& out, Millis now)
{
    const auto& rec = entries_[static_cast<std::size_t>(index)].Rec;
    entryProblem_.clear();
    strayFrom_.clear();
    profile_ = profileFor(rec.EquiType);
    if (!profile_) {
        // A damaged or hand-made group file: the interactive windows show the box, the
        // unattended sweep logs it, lists the group and goes on.
        entryProblem_ = "Equipment type is unknown,EquiType=" + std::to_string(rec.EquiType);
        giveUpEntry(out, now);
        return;
    }
    exchange_.setTarget(targetOf(rec));
    startRead("AlarmState", profile_->AlarmStateAddr, 1, out, now);
}

void AlarmSweep::startRead(const char* tag, int addr, int count, SweepOutput& out, Millis now)
{
    const auto& t = exchange_.target();
    std::string request;
    try {
        request = readRequestFor(t, addr, count);
    } catch (const FrameLayoutError& e) {
        // No frame can carry this unit or group number; the group is unreachable as configured.
        entryProblem_ = e.what();
        giveUpEntry(out, now);
        return;
    }
    absorb(exchange_.start(now, std::move(request), tag), out, now);
}

SweepOutput AlarmSweep::timeout(Millis now)
{
    SweepOutput out;
    absorb(exchange_.timeout(now), out, now);
    return out;
}

SweepOutput AlarmSweep::linkOpened(Millis now)
{
    SweepOutput out;
    absorb(exchange_.linkOpened(now), out, now);
    return out;
}

SweepOutput AlarmSweep::linkFailed(Millis now, const std::string& reason)
{
    SweepOutput out;
    linkFailure_ = reason;
    absorb(exchange_.linkFailed(now), out, now);
    linkFailure_.reset();
    return out;
}

SweepOutput AlarmSweep::serialLost(Millis now, const std::string& reason)
{
    SweepOutput out;
    linkFailure_ = reason;
    absorb(exchange_.serialLost(now), out, now);
    linkFailure_.reset();
    return out;
}

SweepOutput AlarmSweep::datagram(Millis now, std::string_view peerAddr, int peerPort, ByteView bytes)
{
    SweepOutput out;
    const LinkTarget& to = exchange_.sentTo();
    if (running_ && exchange_.requestPending() && !to.PeerAddr.empty() && !isSerialLink(to) && peerPort != to.Port &&
        dottedQuad(peerAddr).value_or("") == to.PeerAddr)
        strayFrom_ = to.PeerAddr + ":" + std::to_string(peerPort);
    absorb(exchange_.datagram(now, peerAddr, peerPort, bytes), out, now);
    return out;
}

SweepOutput AlarmSweep::serialReply(Millis now, ByteView bytes)
{
    SweepOutput out;
    absorb(exchange_.serialReply(now, bytes), out, now);
    return out;
}

SweepOutput AlarmSweep::release(Millis now)
{
    SweepOutput out;
    running_ = false;
    absorb(exchange_.close(now), out, now);
    return out;
}

void AlarmSweep::absorb(Actions in, SweepOutput& out, Millis now)
{
    for (auto& a : in) {
        if (auto* good = std::get_if<act::GoodReply>(&a)) {
            const act::GoodReply r = std::move(*good);
            out.link.push_back(std::move(a));
            onGoodReply(r, out, now);
        } else if (std::holds_alternative<act::GaveUp>(a)) {
            out.link.push_back(std::move(a));
            onGaveUp(out, now);
        } else if (auto* tick = std::get_if<act::LinkTick>(&a)) {
            emitEvent<sweep::Status>(out, tick->replied ? "连接成功" : "正在连接...");
            out.link.push_back(std::move(a));
        } else if (std::holds_alternative<act::Resending>(a)) {
            emitEvent<sweep::Status>(out, "连接失败,再次连接");
            out.link.push_back(std::move(a));
        } else if (std::holds_alternative<act::Failed>(a)) {
            // Noise, a wrong equipment type or forged datagrams: this group is given up for the
            // sweep like a silent one, and the others are still supervised.
            out.link.push_back(std::move(a));
            if (running_) {
                entryProblem_ = exchange_.options().retryFailure.text;
                giveUpEntry(out, now);
            }
        } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
            // No box waits inside the sweep; a link failure is logged when its group is given up.
            if (linkFailure_)
                entryProblem_ = m->notice.text + (linkFailure_->empty() ? "" : " (" + *linkFailure_ + ")");
        } else {
            out.link.push_back(std::move(a));
        }
    }
}

void AlarmSweep::onGoodReply(const act::GoodReply& r, SweepOutput& out, Millis now)
{
    const int n = static_cast<int>(entries_.size());
    if (!running_ || pollCount_ > n) return;
    if (r.tag == "AlarmState") {
        takeAlarmWord(pollIndex_, replyWord(r.reply, 0), out);
        startRead("CollectTime", profile_->PollTimeAddr, 6, out, now);
    } else if (r.tag == "CollectTime") {
        // The grid shows the voltage collect time with one blank: "yy-mm-dd hh:nn:ss".
        const DeviceStamp collected = stampOfWords(replyWord(r.reply, 0), replyWord(r.reply, 1), replyWord(r.reply, 2));
        takeCollected(pollIndex_, stampText(collected, StampGap::One), out);
        ++pollIndex_;
        if (pollCount_ < n) {
            ++pollCount_;
            beginEntry(pollIndex_, out, now);
        } else {
            endSweep(true, out, now);
        }
    }
}

void AlarmSweep::onGaveUp(SweepOutput& out, Millis now)
{
    if (!running_) return;
    if (entryProblem_.empty()) entryProblem_ = silenceText();
    giveUpEntry(out, now);
}

std::string AlarmSweep::silenceText() const
{
    const LinkTarget& to = exchange_.sentTo();
    std::string where;
    if (isSerialLink(to))
        where = "no reply on " + to.TS_Addr + " at " + std::to_string(to.BPS) + " baud";
    else if (!strayFrom_.empty())
        where = "the replies came from " + strayFrom_ + ", not from port " + std::to_string(to.Port);
    else
        where = "no reply from " + (to.PeerAddr.empty() ? to.TS_Addr : to.PeerAddr) + ":" + std::to_string(to.Port);
    return "连接超时 (" + where + ")";
}

void AlarmSweep::logEntry(const std::string& why, SweepOutput& out) const
{
    const auto& rec = entries_[static_cast<std::size_t>(pollIndex_)].Rec;
    emitEvent<sweep::Logged>(out, rec.TS_Name + "-" + rec.BatGroupName + " " + why);
}

void AlarmSweep::giveUpEntry(SweepOutput& out, Millis now)
{
    const int n = static_cast<int>(entries_.size());
    markUnlinked(pollIndex_, out);
    if (!entryProblem_.empty()) logEntry(entryProblem_, out);
    entryProblem_.clear();
    if (pollIndex_ < n - 1) {
        emitEvent<sweep::Status>(out, "连接失败,连接下一条");
        ++pollIndex_;
        ++pollCount_;
        beginEntry(pollIndex_, out, now);
        return;
    }
    for (const auto& x : entries_)
        if (!x.Linked) ++unlinkedCount_;
    endSweep(false, out, now);
    exchange_.stopLinkCheck();
    emitEvent<sweep::Status>(out, "连接失败");
}

void AlarmSweep::takeAlarmWord(int index, std::uint16_t word, SweepOutput& out)
{
    auto& e = entries_[static_cast<std::size_t>(index)];
    e.AlarmWord = word;
    auto changes = alarmChanges(e, word);
    std::vector<std::string> texts;
    for (const auto& c : changes) texts.push_back(c.text);
    put<sweep::AlarmWordRead>(out.changes, index, word, std::move(texts));
    for (auto& c : changes) emitEvent<sweep::AlarmQueued>(out, std::move(c.text), index, c.bit, c.raised);
}

void AlarmSweep::takeCollected(int index, std::string collectTime, SweepOutput& out)
{
    auto& e = entries_[static_cast<std::size_t>(index)];
    e.CollectTime = std::move(collectTime);
    e.Linked = true;
    put<sweep::LinkChecked>(out.changes, index, true);
    emitEvent<sweep::Collected>(out, index);
}

void AlarmSweep::markUnlinked(int index, SweepOutput& out)
{
    entries_[static_cast<std::size_t>(index)].Linked = false;
    put<sweep::LinkChecked>(out.changes, index, false);
}

SweepOutput AlarmSweep::takePublished(const PublishedLookup& stateOf)
{
    SweepOutput out;
    const int n = static_cast<int>(entries_.size());
    if (n == 0 || running_) return out;
    running_ = true;
    unlinkedCount_ = 0;
    for (int i = 0; i < n; ++i) {
        pollIndex_ = i;
        pollCount_ = i + 1;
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
    }
    const bool success = entries_.back().Linked;
    if (!success)
        for (const auto& x : entries_)
            if (!x.Linked) ++unlinkedCount_;
    running_ = false;
    emitEvent<sweep::Ended>(out, success, unlinkedCount_);
    return out;
}

void AlarmSweep::endSweep(bool success, SweepOutput& out, Millis now)
{
    running_ = false;
    absorb(exchange_.end(now, false), out, now);
    emitEvent<sweep::Ended>(out, success, unlinkedCount_);
}

}  // namespace bm
