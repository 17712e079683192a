// The capacity-discharge log read from a device that says anything: its head, the big records'
// heads and sample counts, and the sample bodies in both layouts; then, of every page read, the
// texts of its first samples and, for a small record, its JSON read back.
#include <array>
#include <optional>

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "protocol/Frames.h"
#include "records/CapRecord.h"
#include "records/CapText.h"
#include "records/CapWalk.h"

namespace {
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};

void checkBuildable(const bm::LogRequest& r)
{
    if (r.count < 1 || r.count > 125 || r.addr < 0 || r.addr > 0xFFFF) bmfuzz::finding();
    bm::readRequest(1, 1, r.addr, r.count);
}

void show(const bm::CapRecord& record, bool columnWise)
{
    bm::capHeadLabelTexts(record.head, columnWise);
    // A few samples' texts and a small record's JSON: every sample is made alike, and a record
    // of a thousand samples of 600 cells, most of them never read, would be most of a run's cost.
    for (std::size_t j = 0; j < record.samples.size() && j < 4; ++j) {
        bm::capSampleRowTexts(j, record.samples[j]);
        bm::capCellRowTexts(record.samples[j]);
    }
    std::size_t values = 0;
    for (const auto& s : record.samples) values += 4 + s.cells.size();
    if (values > 256) return;
    const auto back = bm::capRecordFromJson(bm::capRecordJson(record));
    if (!back || !(*back == record)) bmfuzz::finding();
}
}  // namespace

BATTMON_FUZZ_TARGET(CapRecords)
{
    using namespace bm;
    bmfuzz::Quiet();
    bmfuzz::FuzzInput in(data, size);
    // Each family's layout is made once: building it is a register profile's worth of work.
    static const auto layouts = [] {
        std::array<std::optional<CapLayout>, std::size(kTypes)> l;
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = capLayoutOf(kTypes[i]);
        return l;
    }();
    const auto& layout = layouts[static_cast<std::size_t>(in.pick(7))];
    if (!layout) return 0;
    const std::int32_t batCount = in.word() % 600;
    CapRecordWalk walk(*layout, batCount);
    LogRequest request = walk.headRequest();
    checkBuildable(request);
    int steps = 0;
    while (!in.empty() && ++steps < 20000) {
        std::string tag = request.tag;
        if (in.byte() == 0xFF) tag = in.text(24);
        const auto words = in.words(static_cast<std::size_t>(request.count));
        CapStep step = walk.onReply(tag, words);
        if (step.outcome == CapOutcome::PageReady && step.page == 0 && (in.byte() & 1)) step = walk.readSecond();
        if (step.outcome == CapOutcome::Ignored) continue;
        if (step.outcome != CapOutcome::Next) break;
        request = step.request;
        checkBuildable(request);
    }
    for (int page = 0; page <= 1; ++page)
        if (const auto& record = walk.record(page)) show(*record, layout->columnWise);
    return 0;
}
