/*
 * Walks a device log one record at a time and names the next request without sending anything. The
 * head reply sets the record count; after that each address is computed and checked by locate(),
 * requested by partRequest(), stored in RecWords and closed by recordDone(), which moves on.
 * Records with points are read in as many chunks as they need, others whole or in two parts.
 * Replies whose tag does not fit the current state are ignored.
 */
#include "protocol/LogWalk.h"

#include <algorithm>

#include "platform/OperationLogs.h"  // only whether the comm log is on
#include "protocol/Frames.h"

namespace bm {

bool operator==(const LogRequest& a, const LogRequest& b)
{
    return a.addr == b.addr && a.count == b.count && a.tag == b.tag;
}

LogWalk::LogWalk(const TLogArea& area, std::optional<std::int32_t> points) : area_(area), points_(points)
{
    // With points, a record is its header plus one register per point; otherwise it is the
    // profile's record length. Negative widths become 0, since the width later sizes a vector.
    width_ = points_ ? area_.HeaderLen + std::max<std::int32_t>(0, *points_) : area_.RecLen;
    if (width_ < 0) width_ = 0;
    if (points_) {
        // Rounds up: with a read limit of 100, a width of 250 gives 3 chunks and LastChunk 2, and
        // a width of 200 gives 2 chunks and LastChunk 1.
        const std::int32_t chunks = (width_ + kMaxReadCount - 1) / kMaxReadCount;
        LastChunk = std::max<std::int32_t>(0, chunks - 1);
    }
    split_ = !points_ && width_ > kMaxReadCount;
}

LogRequest LogWalk::headRequest() const { return {area_.HeadAddr, 2, kTagLogStartAddr}; }

// Setting this test also reverses the walk's direction, so it has to be set before the head reply
// arrives.
void LogWalk::readNewestFirst(KeptTest alreadyKept) { kept_ = std::move(alreadyKept); }

WalkStep LogWalk::onReply(std::string_view tag, std::span<const std::uint16_t> words)
{
    if (finished_) return {};
    // A repeated head reply is ignored, since taking it again would restart the walk at record 1.
    if (tag == kTagLogStartAddr) return headSeen_ ? WalkStep{} : onHead(words);
    if (!headSeen_ || RecNo > recordCount()) return {};
    if (tag == kTagCompleteRec) {
        if (points_) {
            // Chunk n begins n full reads into the record, so the parts join without gaps.
            store(kMaxReadCount * ChunkNo, words);
            if (ChunkNo < LastChunk) {
                ++ChunkNo;
                return {WalkOutcome::Next, partRequest(kTagCompleteRec)};
            }
            return recordDone();
        }
        if (split_) return {};
        store(0, words);
        return recordDone();
    }
    if (points_ || !split_) return {};
    if (tag == kTagPartialRec1) {
        store(0, words);
        return {WalkOutcome::Next, partRequest(kTagPartialRec2)};
    }
    if (tag == kTagPartialRec2) {
        store(kMaxReadCount, words);
        return recordDone();
    }
    return {};
}

WalkStep LogWalk::onHead(std::span<const std::uint16_t> words)
{
    // A short head reply leaves headSeen_ unset, so a later complete one is still accepted.
    if (words.size() < 2) return {};
    headSeen_ = true;
    LogHeadWords[0] = words[0];
    LogHeadWords[1] = words[1];
    recordCount_ = words[1];
    if (area_.Capacity > 0 && recordCount_ > area_.Capacity) {
        // A ring cannot hold more than its slots: the rest would be the same slots read again
        // (65535 requests for a 50-slot log).
        if (commLogEnabled())
            said_.push_back("Log head at " + Hex4(area_.HeadAddr) + " claims " + std::to_string(recordCount_) +
                            " records, the ring holds " + std::to_string(area_.Capacity) + ": reading " +
                            std::to_string(area_.Capacity));
        recordCount_ = area_.Capacity;
    }
    if (recordCount() == 0) {
        finished_ = true;
        return {WalkOutcome::Empty, {}};
    }
    RecNo = 1;
    if (!locate(RecNo)) return {WalkOutcome::BadAddress, {}};
    ChunkNo = 0;
    return {WalkOutcome::Next, partRequest(split_ ? kTagPartialRec1 : kTagCompleteRec)};
}

WalkStep LogWalk::recordDone()
{
    // The test gets the record just stored, which is dropped again on a match so that RecWords
    // holds only new records. In newest-first order a match means the rest can be skipped.
    if (kept_ && !RecWords.empty() && kept_(RecWords.back())) {
        // Everything older is kept already.
        RecWords.pop_back();
        finished_ = true;
        return {WalkOutcome::Complete, {}};
    }
    // Reached only when the oldest record was read without meeting one already kept; must be
    // checked before RecNo advances.
    if (kept_ && RecNo == recordCount()) reachedOldest_ = true;
    ++RecNo;
    ChunkNo = 0;
    // The next address is checked even after the last record, so a bad one is always reported.
    if (!locate(RecNo)) return {WalkOutcome::BadAddress, {}};
    if (recordCount() < RecNo) {
        finished_ = true;
        return {WalkOutcome::Complete, {}};
    }
    return {WalkOutcome::Next, partRequest(split_ ? kTagPartialRec1 : kTagCompleteRec)};
}

bool LogWalk::locate(std::int32_t k)
{
    // Newest first: the walk's k-th record is the ring's (count - k + 1)-th from its oldest.
    const std::int32_t slot = kept_ ? std::max<std::int32_t>(1, recordCount() - k + 1) : k;
    // Newest first with 3 records, k = 1, 2, 3 gives slots 3, 2, 1; the extra check at k = 4 is
    // held at slot 1 instead of going to 0.
    CurRecAddr = RingRecAddr(startAddr(), area_.base(), slot, area_.RecLen, area_.Capacity, &said_);
    if (CheckAddrRange(CurRecAddr, area_.base(), area_.RecLen, area_.Capacity, &said_)) return true;
    finished_ = true;
    said_.push_back(badRecAddrNotice(CurRecAddr));
    return false;
}

LogRequest LogWalk::partRequest(std::string_view tag) const
{
    if (points_) {
        const std::int32_t rest = width_ % kMaxReadCount;
        // With a limit of 100, width 250 is read as 100, 100 and 50. An exact multiple leaves
        // remainder 0, so the last chunk is then a full read; a width of 0 gives a count of 0.
        const std::int32_t count = ChunkNo < LastChunk ? kMaxReadCount : (rest != 0 ? rest : std::min(width_, kMaxReadCount));
        return {CurRecAddr + kMaxReadCount * ChunkNo, count, std::string(tag)};
    }
    if (!split_) return {CurRecAddr, width_, std::string(tag)};
    if (tag == kTagPartialRec1) return {CurRecAddr, kMaxReadCount, std::string(tag)};
    return {CurRecAddr + kMaxReadCount, width_ - kMaxReadCount, std::string(tag)};
}

void LogWalk::store(std::int32_t from, std::span<const std::uint16_t> words)
{
    const auto row = static_cast<std::size_t>(RecNo - 1);
    // The first part of a record creates its row at full width filled with zeros, so registers a
    // short reply did not bring read as 0.
    if (RecWords.size() <= row) RecWords.resize(row + 1, std::vector<std::uint16_t>(static_cast<std::size_t>(width_), 0));
    auto& r = RecWords[row];
    if (from < 0 || static_cast<std::size_t>(from) >= r.size()) return;
    // Words beyond the end of the row are dropped.
    const std::size_t n = std::min(words.size(), r.size() - static_cast<std::size_t>(from));
    std::copy_n(words.begin(), n, r.begin() + from);
}

std::vector<std::uint16_t> replyWords(ByteView reply)
{
    std::vector<std::uint16_t> w;
    if (reply.size() < 3) return w;
    std::size_t n = reply[2] / 2;
    // Byte 2 is the data length in bytes. If it claims more than arrived, the count is cut to fit:
    // a claim of 10 in an 8-byte reply gives (8 - 3) / 2 = 2 words, which keeps replyWord() inside
    // the buffer.
    if (reply.size() < 3 + 2 * n) n = (reply.size() - 3) / 2;
    w.reserve(n);
    for (std::size_t i = 0; i < n; ++i) w.push_back(replyWord(reply, i));
    return w;
}

}  // namespace bm
