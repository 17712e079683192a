#pragma once
// The fixed chain of reads that makes one real-time reading, without any I/O: it names the next
// request (address, count, tag), takes the data words of each good reply, decodes them into a
// RealtimeReading and says what became known. The exchange cycle (retries, silence, the link)
// is run around it by RealtimeReader or any other driver.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/uConst.h"
#include "realtime/RealtimeReading.h"

namespace bm {

// Request tags, as the exchange cycle carries them.
inline constexpr const char* kTagCollectTime = "CollectTime";
inline constexpr const char* kTagCollectTimeRst = "CollectTimeRst";
inline constexpr const char* kTagBatGroup = "BatGroup";
inline constexpr const char* kTagReadStat = "ReadStat";
inline constexpr const char* kTagRCap = "RCap";
inline constexpr const char* kTagRCapState = "RCapState";
inline constexpr const char* kTagTemperature = "Temperature";
inline constexpr const char* kTagTmprState = "TmprState";
inline constexpr const char* kTagInterCell = "InterCell";
inline constexpr const char* kTagInterState = "InterState";
inline constexpr const char* kTagVolLimits = "SingleVolMax_Min";
inline constexpr const char* kTagSingleVolState = "SingleVolState";
inline constexpr const char* kTagSingleRstState = "SingleRstState";
inline constexpr const char* kTagSingleVol = "SingleVol";
inline constexpr const char* kTagSingleRst = "SingleRst";
inline constexpr const char* kTagGroupVI = "GroupVOLCurrent";
inline constexpr const char* kTagGroupVIRecord = "GroupVOLCurrentRecord";

struct ChainRequest {
    std::int32_t addr = 0;
    std::int32_t count = 0;
    std::string tag;
    bool operator==(const ChainRequest&) const = default;
};

// What a decoded reply made known, in the order the window reacts to it.
enum class ChainEvent {
    VoltageTimeKnown,      // collect-time words 0-2
    ResistanceTimeKnown,   // collect-time words 3-5
    GroupRowComplete,      // group block and its column alarm word
    CapacitiesDone,        // last capacity page decoded
    CapacityBitmapReady,   // capacity bitmap read or derived
    TemperaturesDone,      // last temperature page decoded
    TieBarsDone,           // last tie-bar page decoded
    TmprTieBarComplete,    // the temperature/tie-bar grid and its bitmaps are complete
    VoltagesDone,          // last cell-voltage page decoded
    ResistancesDone,       // last cell-resistance page decoded
    ReadingComplete,
};

enum class ChainOutcome {
    Next,      // send `request`
    Complete,  // the reading is complete
    Fault,     // a block could not be decoded: the chain stops silently, the lists keep what they had
    Ignored,   // a reply the chain has no use for (unknown tag, after the end)
};

struct ChainStep {
    ChainOutcome outcome = ChainOutcome::Ignored;
    ChainRequest request;             // for Next
    std::vector<ChainEvent> events;   // what became known with this reply
};

// The progress window of one reading: 0 .. 10 at the start; every reply steps it, every resend
// after a bad reply and every trend request raises the maximum.
struct ReadingProgress {
    int position = 0;
    int maximum = 10;
    bool visible = false;
};

class RealtimeChain {
public:
    RealtimeChain(const TRegProfile& profile, int equipmentType, RealtimeCounts counts);

    // Empties the reading and names the first request ("CollectTime").
    ChainRequest start();
    // A good reply's data words for the pending request, routed by its tag.
    ChainStep onReply(std::string_view tag, std::span<const std::uint16_t> words);

    const RealtimeReading& reading() const { return reading_; }
    const ReadingProgress& progress() const { return progress_; }
    // The exchange cycle reports these: every reply (good or bad), every resend after a bad reply.
    void replyArrived();
    void resending();
    void hideProgress() { progress_.visible = false; }
    bool finished() const { return finished_; }

    // The reading state, named as the window names it.
    std::int32_t PageNo = 0;          // p
    std::int32_t LastPage = 0;        // P
    std::int32_t CapBytesFirstPage = 0;
    std::uint16_t NewestTrendAddr = 0;
    std::int32_t TrendRead = 0;       // k

private:
    enum class Step;
    ChainStep decode(Step s, std::span<const std::uint16_t> words);
    ChainStep advance(Step after, std::vector<ChainEvent> events);
    ChainStep begin(Step s, std::vector<ChainEvent> events);
    bool taken(Step s) const;
    ChainRequest pageRequest(std::int32_t addr, std::int32_t n, const char* tag) const;
    ChainRequest capacityRequest() const;
    bool storePage(std::vector<std::uint16_t>& list, std::span<const std::uint16_t> words) const;
    bool storeCapacities(std::span<const std::uint16_t> words);
    ChainStep onCollectTime(std::span<const std::uint16_t> words);
    ChainStep onGroupBlock(std::span<const std::uint16_t> words);
    ChainStep onPage(Step s, std::span<const std::uint16_t> words);
    ChainStep onCapacities(std::span<const std::uint16_t> words);
    ChainStep onBitmap(Step s, StateBitmap& bitmap, std::span<const std::uint16_t> words,
                       std::optional<ChainEvent> event);
    ChainStep onTrendHead(std::span<const std::uint16_t> words);
    ChainStep onTrendRecord(std::span<const std::uint16_t> words);
    ChainRequest trendRequest(std::uint16_t addr);
    void deriveBitmap(StateBitmap& bitmap, std::uint16_t stateBits);
    ChainStep complete(std::vector<ChainEvent> events);
    ChainStep fault();

    TRegProfile profile_;
    RealtimeReading reading_;
    ReadingProgress progress_;
    Step step_{};
    std::string pendingTag_;
    bool finished_ = false;
    std::uint16_t trendCount_ = 0;  // n of the trend head
    std::int32_t trendOldest_ = 0;  // e
};

}  // namespace bm
