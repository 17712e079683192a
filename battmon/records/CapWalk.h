#pragma once
// Reading the first two big records of the capacity log, one request at a time: the log head,
// a big record's head, then its samples in the type's layout. The walk yields the next request
// and keeps the words; the window's link sends and validates.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/CapRecord.h"

namespace bm {

inline constexpr const char* kTagGrandRecHead = "GrandRecHead";
inline constexpr const char* kRecSelPrior = "PriorBigRecord";  // the first page
inline constexpr const char* kRecSelNext = "NextBigRecord";    // the second page

// The reading state, as the capacity windows name it.
struct TNSSendState {
    std::string RecSel = kRecSelPrior;
    std::string ReqTag;
    std::int32_t BigRecNo = 1;
    std::int32_t SubNo = 1;  // row-wise: sample being read; column-wise: quantity block
    std::int32_t BigRecAddr = 0;
    std::int32_t SubAddr = 0;
};

enum class CapOutcome {
    Next,        // send `request`
    Empty,       // "无可显示的记录": the log or the big record holds nothing
    OutOfRange,  // "记录条数越界": more samples than the record can hold
    BadAddress,  // an address failed its slot check; takeSaid() ends with its message
    PageReady,   // `page` has been read in full
    Ignored,     // nothing pending under that tag
};

struct CapStep {
    CapOutcome outcome = CapOutcome::Ignored;
    LogRequest request;
    int page = 0;
};

class CapRecordWalk {
public:
    CapRecordWalk(const CapLayout& layout, std::int32_t batCount);

    // Read the two-word log head ("LogStartAddr").
    LogRequest headRequest();
    // A good reply's data words for the pending request.
    CapStep onReply(std::string_view tag, std::span<const std::uint16_t> words);
    // What the walk had to say since it was last asked (comm-log lines, boxes), in order: it
    // comes before anything else of the step it was said in.
    AddrRemarks takeSaid() { return std::exchange(said_, {}); }
    // The first "下一页": the second big record's head. Ignored once it has been asked for.
    CapStep readSecond();
    // "上一页": the state points at the first big record again; nothing is sent. Reads of the
    // second record still under way go on into the second page. The address line of the first
    // big record's check is said.
    void backToFirst();

    std::uint16_t startAddr() const { return LogHeadWords[0]; }
    std::uint16_t bigRecordCount() const { return LogHeadWords[1]; }
    // Page 0 or 1 once read in full.
    const std::optional<CapRecord>& record(int page) const;
    // The head of a page as soon as it has come (also when its count is refused).
    const std::optional<CapRecordHead>& head(int page) const;
    bool pending() const { return pending_; }
    const CapLayout& layout() const { return layout_; }
    std::int32_t cells() const { return capCells(layout_, batCount_); }

    TNSSendState State;
    std::uint16_t LogHeadWords[2] = {0, 0};

private:
    CapStep onLogHead(std::span<const std::uint16_t> words);
    CapStep onBigHead(std::span<const std::uint16_t> words);
    CapStep onBody(std::span<const std::uint16_t> words);
    CapStep locateBig(std::int32_t k);  // BigRecAddr of big record k, checked; the head request
    CapStep sendRead();                  // the next read of the plan
    bool checkSample(std::int32_t j);    // row-wise: SubAddr of sample j, checked
    CapStep stop(CapOutcome outcome);
    CapStep ask(LogRequest request);

    CapLayout layout_;
    std::int32_t batCount_ = 0;
    AddrRemarks said_;  // what this call's handling has to say so far
    int page_ = 0;  // the page the pending reads fill
    bool pending_ = false;
    bool headSeen_ = false;
    bool secondAsked_ = false;
    std::vector<CapRead> plan_;
    std::size_t next_ = 0;
    std::optional<CapSampleTable> table_;
    std::array<std::optional<CapRecordHead>, 2> heads_;
    std::array<std::optional<CapRecord>, 2> records_;
};

}  // namespace bm
