#pragma once
// One walk over a device log: the log head first, then every stored record from the start
// address forward around the ring, one request at a time. The walk yields the next request
// and keeps the record words; a history window adds only its decoding and grids.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/Frames.h"
#include "protocol/LogAddressing.h"
#include "protocol/uConst.h"

namespace bm {

inline constexpr const char* kTagLogStartAddr = "LogStartAddr";
inline constexpr const char* kTagCompleteRec = "CompleteRec";
inline constexpr const char* kTagPartialRec1 = "PartialRec_1";
inline constexpr const char* kTagPartialRec2 = "PartialRec_2";
inline constexpr std::int32_t kMaxReadCount = 125;  // registers of one read

struct LogRequest {
    std::int32_t addr = 0;
    std::int32_t count = 0;
    std::string tag;
};
bool operator==(const LogRequest& a, const LogRequest& b);

enum class WalkOutcome {
    Next,        // send `request`
    Empty,       // the head says 0 records
    Complete,    // every record is in RecWords
    BadAddress,  // a computed address failed the slot check; takeSaid() ends with its message
    Ignored,     // a reply the walk has no use for (unknown tag, or after the end)
};

struct WalkStep {
    WalkOutcome outcome = WalkOutcome::Ignored;
    LogRequest request;  // for Next
};

class LogWalk {
public:
    // points: the measuring points read per record of a cell-type log (the record is read as
    // HeaderLen + points registers in 125-register chunks); nullopt for logs read whole.
    LogWalk(const TLogArea& area, std::optional<std::int32_t> points);

    // A collection reads only what is new: the newest record first, then older ones, and ends at
    // the first record `alreadyKept` recognises (not taken) or after the oldest. Call before the
    // head's reply. RecWords then hold the new records, newest first.
    using KeptTest = std::function<bool(std::span<const std::uint16_t> record)>;
    void readNewestFirst(KeptTest alreadyKept);
    // The walk read the ring down to its oldest record without meeting a kept one: whatever lay
    // between the newest kept record and that oldest one was overwritten before it was read.
    bool reachedOldest() const { return reachedOldest_; }

    // Read 2 registers at HeadAddr, tag "LogStartAddr".
    LogRequest headRequest() const;
    // A good reply's data words for the pending request, routed by its tag.
    WalkStep onReply(std::string_view tag, std::span<const std::uint16_t> words);
    // What the walk had to say since it was last asked (comm-log lines, boxes), in order: it
    // comes before anything else of the step it was said in.
    AddrRemarks takeSaid() { return std::exchange(said_, {}); }

    const TLogArea& area() const { return area_; }
    bool cellType() const { return points_.has_value(); }
    std::int32_t recordWidth() const { return width_; }  // registers read per record
    std::uint16_t startAddr() const { return LogHeadWords[0]; }
    // The records the walk reads: the head's count, but never more than the ring holds.
    std::int32_t recordCount() const { return recordCount_; }
    bool finished() const { return finished_; }

    // The reading state, named as the windows name it. LogHeadWords hold the head as read.
    std::uint16_t LogHeadWords[2] = {0, 0};
    std::int32_t RecNo = 1;
    std::int32_t CurRecAddr = 0;
    std::int32_t ChunkNo = 0;
    std::int32_t LastChunk = 0;
    // One row per record read so far, in walk order; each row has recordWidth() words.
    std::vector<std::vector<std::uint16_t>> RecWords;

private:
    WalkStep onHead(std::span<const std::uint16_t> words);
    WalkStep recordDone();
    bool locate(std::int32_t k);  // CurRecAddr for the k-th record of the walk, checked
    LogRequest partRequest(std::string_view tag) const;
    void store(std::int32_t from, std::span<const std::uint16_t> words);

    TLogArea area_;
    std::optional<std::int32_t> points_;
    AddrRemarks said_;  // what this reply's handling has to say so far
    std::int32_t width_ = 0;
    bool split_ = false;  // whole records longer than one read: "PartialRec_1" + "PartialRec_2"
    bool headSeen_ = false;
    KeptTest kept_;             // set: newest first, ending at a kept record
    bool reachedOldest_ = false;
    bool finished_ = false;
    std::int32_t recordCount_ = 0;
};

// The data words of a good read reply (its byte count says how many), never past its end.
std::vector<std::uint16_t> replyWords(ByteView reply);

}  // namespace bm
