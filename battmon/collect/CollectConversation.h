#pragma once
// One collection of one group's log, without any I/O: the log head, then the records newest first
// down to the first one already kept (by record time), decoded as the store keeps them. Its cost
// is the new records plus two requests. A ring that turned over since the newest kept record is
// read whole and the records lost in between are estimated.
//
// The capacity log has its own two-page walk: it is collected by CollectRun with that walk.
#include <QDateTime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/Conversation.h"
#include "protocol/LogReader.h"
#include "registry/Records.h"
#include "store/HistoryStore.h"

namespace bm::collect {

// The moment a record's words name; invalid when they name no date (or are too short).
QDateTime logRecordTime(LogKind kind, int equipmentType, std::span<const std::uint16_t> words);

// Whether a record of this time is kept already, given the newest kept time (invalid: none).
// Measurement and month records: at or before it. Events and alarms come several a second:
// strictly before it, so the records of the newest kept second are read again (the store keeps
// each once). A record without a date never is.
bool isKeptAlready(LogKind kind, const QDateTime& recordTime, const QDateTime& newestKept);

// Records lost between the newest kept one and the oldest one read, from the spacing of the
// records read (their times in any order): the median gap between neighbours. 0 when the oldest
// read follows the newest kept at that spacing (a ring that turned over just onto it); 1 when
// fewer than two dated records were read, so there is no spacing to tell.
int estimateLost(std::vector<QDateTime> timesRead, const QDateTime& newestKept);
// "<n> records lost before collection"; without a number when fewer than 2 records were read.
std::string lostText(int lost, std::size_t recordsRead);

class CollectConversation : public Conversation {
public:
    using Result = LogConversation::Result;

    // kind: not the capacity log (it has no LogKind). newestKept: the newest kept record's time,
    // invalid when nothing is kept yet.
    CollectConversation(const LinkTarget& target, const TBatGroupRecord& group, LogKind kind,
                        const TRegProfile& profile, QDateTime newestKept);
    ~CollectConversation() override;

    Steps start();
    Steps onAction(const Action& a) override;

    bool finished() const { return result_.has_value(); }
    std::optional<Result> result() const { return result_; }
    // Complete or Empty.
    bool succeeded() const { return result_ == Result::Complete || result_ == Result::Empty; }
    // What went wrong, for the status table (a failed read, a bad address, an error).
    const std::string& error() const { return error_; }

    // The new records, oldest first, as the store keeps them (records without a date under their
    // stamp).
    const std::vector<store::StoredRecord>& records() const { return records_; }
    // The records read before the walk ended, the kept one it ended at not counted.
    std::size_t recordsRead() const;
    // Records were overwritten before they were read: the estimate and its text (0 and empty
    // when none were).
    int lost() const { return lost_; }
    const std::string& lostText() const { return lostText_; }

    LogKind kind() const { return kind_; }
    const LogWalk& walk() const { return *walk_; }

private:
    void conclude(Result r);

    const LinkTarget& target_;
    TBatGroupRecord group_;
    LogKind kind_;
    TLogArea area_;
    std::optional<std::int32_t> points_;
    QDateTime newestKept_;
    std::unique_ptr<LogWalk> walk_;
    std::unique_ptr<LogConversation> log_;
    std::optional<Result> result_;
    std::string error_;
    std::string lastNotice_;
    std::vector<store::StoredRecord> records_;
    int lost_ = 0;
    std::string lostText_;
};

}  // namespace bm::collect
