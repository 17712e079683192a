/*
 * Answers request bytes for the simulated groups and keeps the time they live in. A request is
 * parsed, matched to its group, and the group is brought up to the present simulated time before
 * it is read or written; the faults active at that time then alter the finished reply. Real
 * milliseconds come in from the caller, and scaling and manual steps turn them into simulated
 * ones. Serial input has to be cut into whole requests by the framer first, since handle takes one
 * request at a time.
 */
#include "Station.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace bsim {

Station::Station(const Scenario& scenario, ClockSeconds clockStart)
    : clockStart_(clockStart), timeScale_(scenario.timeScale)
{
    // The key packs both numbers, so unit 2, group 3 is 35; find must build it the same way. A
    // later entry with the same key replaces the earlier one.
    for (const GroupConfig& g : scenario.groups)
        groups_[g.unit * 16 + g.group] = std::make_unique<SimGroup>(g, clockStart, scenario.grow);
}

SimGroup* Station::find(int unit, int group)
{
    const auto it = groups_.find(unit * 16 + group);
    return it == groups_.end() ? nullptr : it->second.get();
}

std::int64_t Station::simMs(std::int64_t realMs) const
{
    // At a scale of 60, 1500 real ms count as 90000. At scale 0 only the steps remain, which makes
    // the clock stand still between them.
    return static_cast<std::int64_t>(std::llround(static_cast<double>(realMs) * timeScale_)) + steppedMs_;
}

// A negative step counts as 0, so simulated time cannot run backwards.
void Station::advanceClock(std::int64_t seconds) { steppedMs_ += std::max<std::int64_t>(seconds, 0) * 1000; }

std::optional<std::int64_t> parseAdvance(std::string_view line)
{
    constexpr std::int64_t kMaxStep = 10 * 366 * kDay;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    constexpr std::string_view kWord = "advance";
    if (!line.starts_with(kWord)) return std::nullopt;
    line.remove_prefix(kWord.size());
    // Requires a blank after the word, so "advance5" and a bare "advance" are refused.
    if (line.empty() || !blank(line.front())) return std::nullopt;
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
    // The number must reach the end of the line: "advance 60" gives 60, while "advance 60s" and
    // "advance 1.5" give nullopt.
    if (ec != std::errc() || end != line.data() + line.size() || seconds < 0 || seconds > kMaxStep) return std::nullopt;
    return seconds;
}

Exchange Station::handle(std::span<const std::uint8_t> bytes, Link link, std::int64_t realMs)
{
    Exchange ex;
    ex.request = parseRequest(bytes);
    if (!ex.request) {
        ex.note = "not a request (" + std::to_string(bytes.size()) + " bytes)";
        return ex;
    }
    const Request& req = *ex.request;
    SimGroup* g = find(req.unit(), req.group());
    if (!g) {
        ex.note = "no group " + std::to_string(req.unit()) + "." + std::to_string(req.group());
        return ex;
    }
    const std::int64_t now = simMs(realMs);
    g->advanceTo(now);
    // Fault times are compared with simulated time. If several faults of one kind are active, the
    // first in the configuration wins.
    const auto active = [&](FaultKind k) -> const Fault* {
        for (const Fault& f : g->config().faults)
            if (f.kind == k && f.activeAt(now)) return &f;
        return nullptr;
    };
    // Parameter 0 silences everything, any other value only reads. Returning here also means that
    // a silenced write never reaches the group.
    if (const Fault* f = active(FaultKind::Silent); f && (f->param == 0 || req.function == kRead)) {
        ex.note = "silent";
        return ex;
    }

    const int type = g->config().type;
    ReplyFrame frame;
    if (req.function == kRead) {
        const Form form = link == Link::Serial ? Form::Plain : udpReadForm(type);
        if (req.countOrValue == 0 || req.countOrValue > kMaxReadCount) {
            frame = exceptionReply(req, 0x03, form);
            ex.note = "count outside 1..125";
        } else {
            frame = readReply(req, g->read(req.addr, req.countOrValue, now), form);
        }
    } else {
        g->write(req.addr, req.countOrValue, now);
        frame = writeEcho(req, link == Link::Serial ? Form::Plain : udpWriteForm(type));
    }

    std::vector<std::string> notes;
    // The counter is asked only while the fault is active. With parameter 3, the replies whose
    // count divides by 3 are damaged.
    if (const Fault* f = active(FaultKind::BadCrc); f && g->nextBadCrcCount() % f->param == 0) {
        frame.bytes[frame.crcAt] ^= 0xFF;
        notes.push_back("bad crc");
    }
    // Comes after the CRC damage, because crcAt may lie beyond the end of a shortened frame. At
    // least one byte stays: 8 bytes less 3 leave 5, 8 less 20 leave 1.
    if (const Fault* f = active(FaultKind::Short)) {
        const std::size_t keep = frame.bytes.size() > static_cast<std::size_t>(f->param)
                                     ? frame.bytes.size() - static_cast<std::size_t>(f->param) : 1;
        frame.bytes.resize(keep);
        notes.push_back("short");
    }
    Outgoing out;
    out.bytes = frame.bytes;
    if (const Fault* f = active(FaultKind::Delay)) {
        out.delayMs = f->param;
        notes.push_back("delay " + std::to_string(f->param) + " ms");
    }
    if (active(FaultKind::WrongPort) && link == Link::Udp) {
        out.otherPort = true;
        notes.push_back("from another port");
    }
    ex.replies.push_back(out);
    if (active(FaultKind::Duplicate)) {
        // Copied once the other faults are in, so the twin carries them too. On the serial line a
        // delay of 200 ms becomes 350 for the twin.
        Outgoing twin = out;
        if (link == Link::Serial) twin.delayMs += kSerialDuplicateGapMs;
        ex.replies.push_back(twin);
        notes.push_back("duplicate");
    }
    for (std::size_t i = 0; i < notes.size(); ++i) ex.note += (i ? ", " : "") + notes[i];
    return ex;
}

std::vector<Bytes> SerialFramer::feed(std::span<const std::uint8_t> bytes, std::int64_t ms)
{
    // A gap of exactly kSerialGapMs still continues the frame. The dropped bytes count as skipped.
    if (!buf_.empty() && ms - lastMs_ > kSerialGapMs) {
        skipped_ += buf_.size();
        buf_.clear();
    }
    lastMs_ = ms;
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> frames;
    std::size_t at = 0;
    // One stray byte before a request costs a single step: the check fails at 0, succeeds at 1,
    // and the search goes on at 9. Fewer than kRequestSize bytes stay in buf_ for the next call.
    while (buf_.size() - at >= kRequestSize) {
        const std::span<const std::uint8_t> candidate(buf_.data() + at, kRequestSize);
        if (parseRequest(candidate)) {
            frames.emplace_back(candidate.begin(), candidate.end());
            at += kRequestSize;
        } else {
            ++at;
            ++skipped_;
        }
    }
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

}  // namespace bsim
