/*
 * Reads a group's log newest first until it meets a record already kept, then decodes what it
 * read, oldest first, for the store. start() builds a walk with that stop test and a
 * LogConversation over it; onAction() passes the driver's actions through until a Finished step,
 * where conclude() fixes the result, the error, the records and the loss estimate. Before start()
 * and after the result is set, onAction() yields no steps.
 */
#include "collect/CollectConversation.h"

#include <algorithm>
#include <cmath>

#include "history/HistoryReader.h"
#include "history/HistoryRecord.h"
#include "records/LogRecords.h"

namespace bm::collect {

QDateTime logRecordTime(LogKind kind, int equipmentType, std::span<const std::uint16_t> words)
{
    if (isMeasurementLog(kind)) {
        const auto r = decodeHistoryRecord(kind, words);
        if (!r) return {};
        return stampDateTime(r->stamp).value_or(QDateTime());
    }
    // The record is decoded as a log of one row by the function conclude() uses for the whole
    // walk, so the stop test and the stored records go by the same times.
    const auto timed = timedLogRecords(kind, equipmentType, LogRows{std::vector<std::uint16_t>(words.begin(), words.end())});
    return timed.empty() ? QDateTime() : timed.front().time;
}

bool isKeptAlready(LogKind kind, const QDateTime& recordTime, const QDateTime& newestKept)
{
    if (!recordTime.isValid() || !newestKept.isValid()) return false;
    // With 10:00:05 as the newest kept time, an alarm of 10:00:05 is read again, while a
    // measurement of 10:00:05 ends the walk.
    if (kind == LogKind::Event || kind == LogKind::Alarm) return recordTime < newestKept;
    return recordTime <= newestKept;
}

// Example: records read at 12:00, 13:00 and 14:00 with 08:00 the newest kept give gaps of 3600 s
// and a span of 14400 s, so 4 - 1 = 3 are lost, those of 09:00, 10:00 and 11:00.
int estimateLost(std::vector<QDateTime> timesRead, const QDateTime& newestKept)
{
    std::erase_if(timesRead, [](const QDateTime& t) { return !t.isValid(); });
    if (timesRead.size() < 2 || !newestKept.isValid()) return 1;
    std::sort(timesRead.begin(), timesRead.end());
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < timesRead.size(); ++i) gaps.push_back(timesRead[i - 1].secsTo(timesRead[i]));
    // Only the middle element has to be in place, so no full sort is needed. With an even count
    // the upper middle is taken: gaps of 60 and 600 give 600.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    const qint64 gap = gaps[gaps.size() / 2];
    // The median is 0 when more than half of the gaps are 0, as with events within one second; it
    // could not be divided by.
    if (gap <= 0) return 1;
    // The lost ones lie strictly between the newest kept record and the oldest one read.
    const double span = static_cast<double>(newestKept.secsTo(timesRead.front()));
    const double n = std::round(span / static_cast<double>(gap)) - 1;
    // The oldest record read follows the newest kept one at the usual spacing: the ring turned
    // over exactly onto what was kept, and nothing is lost.
    return n < 1 ? 0 : n > 1e9 ? 1000000000 : static_cast<int>(n);
}

std::string lostText(int lost, std::size_t recordsRead)
{
    if (recordsRead < 2) return "records lost before collection";
    return std::to_string(lost) + " records lost before collection";
}

// The walk exists from here on so that recordsRead() and walk() work before start(). It is built
// from area_ and points_, which therefore have to be declared before it. The target is held by
// reference and must outlive the conversation.
CollectConversation::CollectConversation(const LinkTarget& target, const TBatGroupRecord& group, LogKind kind,
                                         const TRegProfile& profile, QDateTime newestKept)
    : target_(target), group_(group), kind_(kind), area_(logAreaOf(profile, kind)),
      points_(historyPointsRead(kind, group)), newestKept_(std::move(newestKept)),
      walk_(std::make_unique<LogWalk>(area_, points_))
{
}

CollectConversation::~CollectConversation() = default;

Steps CollectConversation::start()
{
    walk_ = std::make_unique<LogWalk>(area_, points_);
    const int type = group_.EquiType;
    // The stop test captures copies, so it does not reach back into this object.
    walk_->readNewestFirst([kind = kind_, type, kept = newestKept_](std::span<const std::uint16_t> words) {
        return isKeptAlready(kind, logRecordTime(kind, type, words), kept);
    });
    log_ = std::make_unique<LogConversation>(target_, *walk_);
    log_->stopCommWhenEmpty = historyOptionsFor(kind_).stopCommWhenEmpty;
    result_.reset();
    error_.clear();
    lastNotice_.clear();
    records_.clear();
    lost_ = 0;
    lostText_.clear();
    return log_->start();
}

std::size_t CollectConversation::recordsRead() const { return walk_->RecWords.size(); }

Steps CollectConversation::onAction(const Action& a)
{
    if (!log_ || result_) return {};
    // The last text shown or notified is remembered because the result code carries no reason;
    // conclude() uses it as the error.
    if (auto* m = std::get_if<act::ShowMessage>(&a)) lastNotice_ = m->notice.text;
    Steps out = log_->onAction(a);
    for (const Step& s : out)
        if (auto* n = std::get_if<step::Notify>(&s)) lastNotice_ = n->notice.text;
    if (!out.empty())
        if (auto* f = std::get_if<step::Finished>(&out.back())) conclude(static_cast<Result>(f->result));
    return out;
}

// Only Complete goes past the switch. The other results return early and leave the records empty
// and the loss at 0, as start() set them.
void CollectConversation::conclude(Result r)
{
    result_ = r;
    switch (r) {
    case Result::Complete: break;
    case Result::Empty: return;
    case Result::BadAddress: error_ = lastNotice_.empty() ? "bad record address" : lastNotice_; return;
    case Result::Error: error_ = log_->error(); return;
    case Result::Failed: error_ = lastNotice_.empty() ? "no good reply" : lastNotice_; return;
    case Result::GaveUp: error_ = lastNotice_.empty() ? "no reply" : lastNotice_; return;
    }
    // The walk read newest first: the store wants them in ring order.
    LogRows rows(walk_->RecWords.rbegin(), walk_->RecWords.rend());
    std::vector<TimedRecordJson> timed;
    if (isMeasurementLog(kind_)) {
        for (auto& t : timedRecordsOf(decodeHistoryRecords(kind_, rows))) timed.push_back({t.time, t.record, t.stamp});
    } else {
        timed = timedLogRecords(kind_, group_.EquiType, rows);
    }
    records_.reserve(timed.size());
    for (auto& t : timed) records_.push_back({t.time, t.record, t.stamp});

    // Records can have been overwritten only if the walk ran to the oldest one without meeting a
    // kept one. If the oldest read is not later than the newest kept, as when events of that
    // second are read again, there is no gap to estimate.
    if (walk_->reachedOldest() && newestKept_.isValid()) {
        std::vector<QDateTime> times;
        for (const auto& t : timed)
            if (t.time.isValid()) times.push_back(t.time);
        const auto oldest = std::min_element(times.begin(), times.end());
        if (oldest != times.end() && *oldest > newestKept_) {
            lost_ = estimateLost(times, newestKept_);
            if (lost_ > 0) lostText_ = collect::lostText(lost_, times.size());
        }
    }
}

}  // namespace bm::collect
